// The wrappers of the table of calls (sistema.h), the same on every
// system: each calls its entry, retrying or continuing where sistema.h
// says. The entries themselves, and the few wrappers whose meaning is the
// system's own, are in sistema.cpp (Linux) and
// windows/sistema/sistema_windows.cpp (Windows).
#include <fcntl.h>

#include <cerrno>
#include <iterator>

#include "sistema/sistema.h"

namespace sistema {
namespace {

// Calls `llamada`, a call of entry E, again while it fails with EINTR.
template <Entrada E, typename F>
auto Reintentando(F llamada) {
  // Checked at compile time, so a wrapper that retries an entry SeReintenta does not accept fails
  // to build. The reverse is not checked: EscribirTodo and LeerInterrumpible call their entries
  // directly.
  static_assert(SeReintenta(E), "an entry whose call is retried belongs in kReintentadas");
  decltype(llamada()) r;
  do {
    // errno counts only after a negative result, as a call that succeeds may leave an old EINTR
    // there.
    r = llamada();
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

Generica Reemplazar(std::string_view nombre, Generica nueva) {
  ALMACEN_REEMPLAZAR_EN_TABLA(ALMACEN_LLAMADAS)
}

// Copies the whole table back, so it undoes every replacement at once, however many were made.
void RestaurarTodas() { tabla = kOriginales; }

// O_CLOEXEC is added whatever the caller asks, so the descriptor does not pass to a program
// started with Ejecutar unless it is duplicated or the flag is cleared.
int Abrir(const char* ruta, int banderas, mode_t modo) {
  return Reintentando<Entrada::open>([&] { return tabla.open(ruta, banderas | O_CLOEXEC, modo); });
}

int AbrirEn(int dir, const char* nombre, int banderas, mode_t modo) {
  return Reintentando<Entrada::openat>(
      [&] { return tabla.openat(dir, nombre, banderas | O_CLOEXEC, modo); });
}

ssize_t Leer(int fd, void* datos, std::size_t cuantos) {
  return Reintentando<Entrada::read>([&] { return tabla.read(fd, datos, cuantos); });
}

// The same entry as Leer without the retry: a signal that interrupts the read comes back as -1
// with EINTR, so the caller can act on it.
ssize_t LeerInterrumpible(int fd, void* datos, std::size_t cuantos) {
  return tabla.read(fd, datos, cuantos);
}

ssize_t LeerEn(int fd, void* datos, std::size_t cuantos, off_t desde) {
  return Reintentando<Entrada::pread>([&] { return tabla.pread(fd, datos, cuantos, desde); });
}

// The retry covers EINTR only. A short write is returned as it is, and the rest is the caller's to
// send.
ssize_t EscribirUnaVez(int fd, const void* datos, std::size_t cuantos) {
  return Reintentando<Entrada::write>([&] { return tabla.write(fd, datos, cuantos); });
}

// Returns 0 or -1, not a count: after a failure, part of the data may already be written. With
// `cuantos` 0 it makes no call. Of 10 bytes, if the first write takes 6, the next starts at the
// seventh with 4 left.
int EscribirTodo(int fd, const void* datos, std::size_t cuantos) {
  auto p = static_cast<const char*>(datos);
  while (cuantos > 0) {
    const ssize_t n = tabla.write(fd, p, cuantos);
    if (n < 0) {
      // Nothing was taken, so the same bytes are offered again with `p` and `cuantos` unmoved.
      if (errno == EINTR) continue;
      return -1;
    }
    // A write that takes nothing would repeat this loop forever. It sets no errno of its own, so
    // EIO gives the caller a reason.
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    p += n;
    cuantos -= static_cast<std::size_t>(n);
  }
  return 0;
}

int CerrarDescriptor(int fd) {
  // A close that is interrupted has still released the descriptor on
  // Linux; retrying could close someone else's.
  const int r = tabla.close(fd);
  // Only EINTR becomes success; another error, such as EIO, still reaches the caller.
  if (r < 0 && errno == EINTR) return 0;
  return r;
}

off_t Posicionar(int fd, off_t desplazamiento, int desde) {
  return tabla.lseek(fd, desplazamiento, desde);
}

int DatosDe(int fd, struct stat* st) { return tabla.fstat(fd, st); }
int DatosDeRuta(const char* ruta, struct stat* st) { return tabla.stat(ruta, st); }
int DatosEn(int dir, const char* nombre, struct stat* st, int banderas) {
  return tabla.fstatat(dir, nombre, st, banderas);
}

int Sincronizar(int fd) {
  return Reintentando<Entrada::fsync>([&] { return tabla.fsync(fd); });
}

int Renombrar(const char* de, const char* a) { return tabla.rename(de, a); }
int Borrar(const char* ruta) { return tabla.unlink(ruta); }
int BorrarEn(int dir, const char* nombre, int banderas) {
  return tabla.unlinkat(dir, nombre, banderas);
}

// With LOCK_NB, a lock held elsewhere fails with EWOULDBLOCK, which is not retried and comes back
// at once. Without it, a signal does not end the wait.
int Bloquear(int fd, int operacion) {
  return Reintentando<Entrada::flock>([&] { return tabla.flock(fd, operacion); });
}

int Controlar(int fd, int orden, long argumento) {
  return Reintentando<Entrada::fcntl>([&] { return tabla.fcntl(fd, orden, argumento); });
}

int ControlarDispositivo(int fd, unsigned long peticion, void* argumento) {
  return tabla.ioctl(fd, peticion, argumento);
}

// Not retried: a second call would start `espera_ms` from the beginning, so the caller sees EINTR
// and decides.
int Sondear(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  return tabla.poll(fds, cuantos, espera_ms);
}

bool EsTerminal(int fd) { return tabla.isatty(fd) == 1; }

int LeerAjustes(int fd, struct termios* t) { return tabla.tcgetattr(fd, t); }
int PonerAjustes(int fd, int cuando, const struct termios* t) {
  return tabla.tcsetattr(fd, cuando, t);
}

// `plantilla` must be writable and end in XXXXXX, as the name chosen is written over it.
int CrearTemporal(char* plantilla) { return tabla.mkostemp(plantilla, O_CLOEXEC); }

int CambiarDueno(int fd, uid_t dueno, gid_t grupo) { return tabla.fchown(fd, dueno, grupo); }
int CambiarPermisos(int fd, mode_t modo) { return tabla.fchmod(fd, modo); }
mode_t CambiarMascara(mode_t mascara) { return tabla.umask(mascara); }
uid_t UsuarioEfectivo() { return tabla.geteuid(); }
pid_t Proceso() { return tabla.getpid(); }

// Whole seconds since the epoch, the fraction dropped; 0 also stands for a clock that failed.
std::int64_t Ahora() {
  timespec t{};
  if (tabla.clock_gettime(CLOCK_REALTIME, &t) != 0) return 0;
  return static_cast<std::int64_t>(t.tv_sec);
}

std::uint64_t Nanosegundos() {
  timespec t{};
  if (tabla.clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
  // The seconds are widened before the product, so it is done in 64 bits: 2 s and 5 ns give
  // 2000000005. Only differences between two readings mean anything.
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

int Acceso(int dir, const char* ruta, int modo, int banderas) {
  return tabla.faccessat(dir, ruta, modo, banderas);
}

// readlink adds no final zero, and a result equal to `cabida` may be a cut path.
ssize_t LeerEnlace(const char* ruta, char* destino, std::size_t cabida) {
  return tabla.readlink(ruta, destino, cabida);
}
char* RutaReal(const char* ruta, char* destino) { return tabla.realpath(ruta, destino); }

// Goes through Abrir to get its retry and O_CLOEXEC. On success the descriptor belongs to the DIR,
// and CerrarDirectorio releases both.
DIR* AbrirDirectorio(const char* ruta) {
  const int fd = Abrir(ruta, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  DIR* dir = tabla.fdopendir(fd);
  if (dir == nullptr) {
    // Kept because the close may overwrite errno, and the caller needs the reason fdopendir
    // failed.
    const int error = errno;
    CerrarDescriptor(fd);
    errno = error;
  }
  return dir;
}
// Null means either the end or a failure; only an errno set to 0 before the call tells them apart.
struct dirent* LeerDirectorio(DIR* dir) {
  return tabla.readdir(dir);
}
int CerrarDirectorio(DIR* dir) { return tabla.closedir(dir); }

// The copy does not inherit O_CLOEXEC, so it stays open across an exec; when both numbers are
// equal nothing changes.
int Duplicar(int viejo, int nuevo) {
  return Reintentando<Entrada::dup2>([&] { return tabla.dup2(viejo, nuevo); });
}

// Unlike Abrir, adds no O_CLOEXEC: a caller that wants it passes it in `banderas`.
int CrearTubo(int (&extremos)[2], int banderas) { return tabla.pipe2(extremos, banderas); }

pid_t Bifurcar() { return tabla.fork(); }

int PonerGrupo(pid_t proceso, pid_t grupo) { return tabla.setpgid(proceso, grupo); }

int Ejecutar(const char* ruta, std::initializer_list<const char*> argumentos) {
  char* argv[16];
  // One of the 16 slots is for the closing null, so 15 arguments fit, the program's name included,
  // and 16 fail with E2BIG.
  if (argumentos.size() >= std::size(argv)) {
    errno = E2BIG;
    return -1;
  }
  std::size_t i = 0;
  for (const char* a : argumentos) argv[i++] = const_cast<char*>(a);
  argv[i] = nullptr;
  // Returns only on failure; on success the new program replaces this one and keeps its
  // environment.
  return tabla.execv(ruta, argv);
}

// With WNOHANG, a child still running gives 0, which is not retried.
pid_t EsperarHijo(pid_t hijo, int* estado, int opciones) {
  return Reintentando<Entrada::waitpid>([&] { return tabla.waitpid(hijo, estado, opciones); });
}

int EnviarSenal(pid_t destino, int senal) { return tabla.kill(destino, senal); }
int ElevarSenal(int senal) { return tabla.raise(senal); }
int AccionDeSenal(int senal, const struct sigaction* nueva, struct sigaction* vieja) {
  return tabla.sigaction(senal, nueva, vieja);
}
int MascaraDeSenales(int como, const sigset_t* nueva, sigset_t* vieja) {
  return tabla.sigprocmask(como, nueva, vieja);
}
ManejadorDeSenal PonerManejador(int senal, ManejadorDeSenal manejador) {
  return tabla.signal(senal, manejador);
}

int Enlazar(const char* existente, const char* nuevo) {
  return Reintentando<Entrada::link>([&] { return tabla.link(existente, nuevo); });
}

int PonerAtributo(int fd, const char* nombre, const void* valor, std::size_t largo) {
  return Reintentando<Entrada::fsetxattr>(
      [&] { return tabla.fsetxattr(fd, nombre, valor, largo, 0); });
}

ssize_t LeerAtributo(const char* ruta, const char* nombre, void* valor, std::size_t largo) {
  return Reintentando<Entrada::getxattr>(
      [&] { return tabla.getxattr(ruta, nombre, valor, largo); });
}

ssize_t ListarAtributos(const char* ruta, char* lista, std::size_t largo) {
  return Reintentando<Entrada::listxattr>([&] { return tabla.listxattr(ruta, lista, largo); });
}

int DatosDeSistemaDeFicheros(const char* ruta, struct statfs* fs) {
  return Reintentando<Entrada::statfs>([&] { return tabla.statfs(ruta, fs); });
}

int CrearDirectorio(const char* ruta, mode_t modo) {
  return Reintentando<Entrada::mkdir>([&] { return tabla.mkdir(ruta, modo); });
}

// Null offsets make both descriptors' own positions be used and moved. It may copy fewer bytes
// than asked, and 0 means the source has ended.
ssize_t CopiarRango(int origen, int destino, std::size_t cuantos) {
  return Reintentando<Entrada::copy_file_range>(
      [&] { return tabla.copy_file_range(origen, nullptr, destino, nullptr, cuantos, 0); });
}

// Reads from `*desde` and advances it, leaving the position of `origen` alone; that of `destino`
// still moves.
ssize_t CopiarRangoDesde(int origen, off_t* desde, int destino, std::size_t cuantos) {
  return Reintentando<Entrada::copy_file_range>(
      [&] { return tabla.copy_file_range(origen, desde, destino, nullptr, cuantos, 0); });
}

ssize_t EscribirEn(int fd, const void* datos, std::size_t cuantos, off_t desde) {
  return Reintentando<Entrada::pwrite>([&] { return tabla.pwrite(fd, datos, cuantos, desde); });
}

int Truncar(int fd, off_t largo) {
  return Reintentando<Entrada::ftruncate>([&] { return tabla.ftruncate(fd, largo); });
}

char* DirectorioActual(char* destino, std::size_t cabida) { return tabla.getcwd(destino, cabida); }
int BorrarDirectorio(const char* ruta) { return tabla.rmdir(ruta); }

// Failure is MAP_FAILED, not null.
void* Proyectar(void* donde, std::size_t largo, int proteccion, int banderas, int fd, off_t desde) {
  return tabla.mmap(donde, largo, proteccion, banderas, fd, desde);
}
int QuitarProyeccion(void* donde, std::size_t largo) { return tabla.munmap(donde, largo); }
void* Reproyectar(void* viejo, std::size_t largo, std::size_t nuevo_largo, int banderas,
                  void* nueva) {
  return tabla.mremap(viejo, largo, nuevo_largo, banderas, nueva);
}
int TamanoDePagina() { return tabla.getpagesize(); }

// ---- almacen-datos ----

struct tm* HoraDesglosada(time_t segundos, struct tm* tm) {
  // `segundos` is a copy, so its address is good for the call, and the result goes into the
  // caller's `tm` rather than a shared buffer.
  return tabla.localtime_r(&segundos, tm);
}

// mktime also normalises the fields of `tm` in place, and its -1 for failure is a valid time too.
time_t HoraDeFecha(struct tm* tm) { return tabla.mktime(tm); }

}  // namespace sistema
