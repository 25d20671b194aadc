#include "pruebas/fuzz/entorno.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

#include "consola/consola.h"
#include "sistema/en_proceso.h"
#include "sistema/fallo.h"

namespace fuzz {
namespace {

// The harness itself could not do its part: not a finding, a broken setup.
[[noreturn]] void Averia(const char* que) {
  std::fprintf(stderr, "fuzz: %s: %s\n", que, std::strerror(errno));
  std::abort();
}

void EscribirTodo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Averia("write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Removes every entry of the directory.
void Vaciar(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) Averia("opendir");
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) < 0 && errno != ENOENT)
      ::unlinkat(::dirfd(d), e->d_name, AT_REMOVEDIR);
  }
  ::closedir(d);
}

std::string directorio;

void Borrar() {
  if (directorio.empty()) return;
  Vaciar(directorio);
  ::rmdir(directorio.c_str());
}

// Without a controlling terminal, a run whose standard output is not a
// terminal draws nowhere, as in a batch job, instead of on the terminal
// the fuzzer was started from.
void SoltarTerminalDeControl() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  // A session leader would hang up its whole session; it keeps the terminal.
  if (::getsid(0) != ::getpid()) ::ioctl(fd, TIOCNOTTY);
  ::close(fd);
}

// The pseudo-terminal for runs whose screen is a terminal. A thread reads
// what the program draws on it, so that a write never blocks, and hands it
// to the run's terminal emulator. After a run the harness writes kMarca,
// a byte the program never sends (not UTF-8, not ASCII), and waits for the
// thread to meet it: then the emulator has seen everything.
constexpr char kMarca = '\xFF';

struct Pty {
  int maestro = -1;
  int esclavo = -1;
  termios inicial{};
  std::mutex cerrojo;
  std::condition_variable aviso;
  VTerm* vt = nullptr;
  std::string pendiente;  // the start of a character cut by a read
  bool marca_vista = false;
  // For the report when the output stops arriving.
  std::atomic<int> fin_lectura{0};  // errno + 1 of the read that ended it
  std::atomic<bool> en_emulador{false};
  std::atomic<long> leidos{0};
};

// libvterm misreads a UTF-8 character whose bytes come in two writes, so
// the bytes of a character cut at the end of a read wait for the rest.
std::size_t FinDeCaracteres(std::string_view s) {
  for (std::size_t atras = 1; atras <= 3 && atras <= s.size(); ++atras) {
    const auto b = static_cast<unsigned char>(s[s.size() - atras]);
    if (b < 0xC0) continue;  // ASCII or a continuation byte
    const std::size_t largo = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return largo > atras ? s.size() - atras : s.size();
  }
  return s.size();
}

void Emular(Pty& p, std::string_view bytes, bool todo) {
  if (!p.vt) return;
  p.pendiente.append(bytes);
  const std::size_t fin = todo ? p.pendiente.size() : FinDeCaracteres(p.pendiente);
  vterm_input_write(p.vt, p.pendiente.data(), fin);
  p.pendiente.erase(0, fin);
}

void Leer(Pty& p) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(p.maestro, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      p.fin_lectura = n < 0 ? errno + 1 : 1;
      return;
    }
    p.leidos += n;
    std::lock_guard<std::mutex> l(p.cerrojo);
    p.en_emulador = true;
    std::string_view resto(buf, static_cast<std::size_t>(n));
    for (;;) {
      const std::size_t marca = resto.find(kMarca);
      Emular(p, resto.substr(0, marca), marca != std::string_view::npos);
      if (marca == std::string_view::npos) break;
      p.marca_vista = true;
      p.aviso.notify_all();
      resto.remove_prefix(marca + 1);
    }
    p.en_emulador = false;
  }
}

Pty& AbrirPty() {
  Pty& p = *new Pty;  // lives as long as its thread: to the end
  p.maestro = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.maestro < 0 || ::grantpt(p.maestro) < 0 || ::unlockpt(p.maestro) < 0)
    Averia("posix_openpt");
  const char* nombre = ::ptsname(p.maestro);
  if (!nombre) Averia("ptsname");
  p.esclavo = ::open(nombre, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.esclavo < 0 || ::tcgetattr(p.esclavo, &p.inicial) < 0) Averia("pty");
  std::thread(Leer, std::ref(p)).detach();
  return p;
}

Pty& Pseudoterminal() {
  static Pty& p = AbrirPty();
  return p;
}

// A new emulator for the run, of the size the terminal reports; one that
// reports none stands for an 80 x 25 terminal.
void NuevoEmulador(Pty& p, const Opciones& o) {
  const bool con_tamano = o.filas > 0 && o.columnas > 0;
  std::lock_guard<std::mutex> l(p.cerrojo);
  p.vt = vterm_new(con_tamano ? o.filas : Pantalla::kFilas,
                   con_tamano ? o.columnas : Pantalla::kColumnas);
  vterm_set_utf8(p.vt, o.utf8 ? 1 : 0);
  vterm_screen_reset(vterm_obtain_screen(p.vt), 1);
  p.pendiente.clear();
  p.marca_vista = false;
}

// Waits until the emulator has seen all the run wrote, takes what it shows
// and drops it.
Vista LoQueMuestra(Pty& p) {
  const auto informe = [&p](const char* que) {
    int pendientes = -1;
    ::ioctl(p.maestro, FIONREAD, &pendientes);
    std::fprintf(stderr,
                 "fuzz: %s (reader %s, errno %d, in emulator %d, %ld bytes read,"
                 " %d waiting)\n",
                 que, p.fin_lectura ? "ended" : "running", p.fin_lectura - 1,
                 static_cast<int>(p.en_emulador), p.leidos.load(), pendientes);
    std::abort();
  };
  // libFuzzer's timer interrupts waits here: they are taken up again.
  for (int intento = 0;; ++intento) {
    pollfd espera{p.esclavo, POLLOUT, 0};
    const int n = ::poll(&espera, 1, 1000);
    if (n == 1) break;
    if ((n < 0 && errno != EINTR) || intento == 20) informe("the terminal takes no more output");
  }
  while (::write(p.esclavo, &kMarca, 1) != 1)
    if (errno != EINTR) informe("the terminal refuses output");
  std::unique_lock<std::mutex> l(p.cerrojo);
  if (!p.aviso.wait_for(l, std::chrono::seconds(20), [&p] { return p.marca_vista; }))
    informe("the terminal's output did not arrive");
  Vista v;
  vterm_get_size(p.vt, &v.filas, &v.columnas);
  VTermScreen* pantalla = vterm_obtain_screen(p.vt);
  for (int f = 0; f < v.filas; ++f) {
    for (int c = 0; c < v.columnas; ++c) {
      VTermScreenCell celda{};
      vterm_screen_get_cell(pantalla, VTermPos{f, c}, &celda);
      v.celdas.push_back(celda.chars[0] == 0 ? U' ' : celda.chars[0]);
    }
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(p.vt), &pos);
  v.fila = pos.row + 1;
  v.columna = pos.col + 1;
  vterm_free(p.vt);
  p.vt = nullptr;
  return v;
}

bool MismosAjustes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

std::vector<int> Descriptores() {
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) Averia("/proc/self/fd");
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != ::dirfd(d)) fds.push_back(fd);
  }
  ::closedir(d);
  std::sort(fds.begin(), fds.end());
  return fds;
}

// An environment variable for the run, put back after it.
class Variable {
 public:
  Variable(const char* nombre, const std::string& valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) antes_ = v;
    ::setenv(nombre, valor.c_str(), 1);
  }
  ~Variable() {
    if (antes_)
      ::setenv(nombre_, antes_->c_str(), 1);
    else
      ::unsetenv(nombre_);
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

// The signals the program takes over; their handlers are put back after.
constexpr int kSenales[] = {SIGINT,  SIGTERM, SIGHUP,  SIGWINCH, SIGPIPE, SIGCONT,
                            SIGTSTP, SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM, SIGVTALRM,
                            SIGPROF, SIGPWR,  SIGXFSZ, SIGCHLD};

std::string RutaDeImpresora(Impresora i) {
  switch (i) {
    case Impresora::Fichero:
      return Directorio() + "/impresora.txt";
    case Impresora::Ausente:
      return Directorio() + "/no-existe/lpt";
    case Impresora::Llena:
      return "/dev/full";
    case Impresora::Directorio:
      return Directorio();
  }
  return {};
}

// The watch on the host layer's table during a run: every entry counts
// its calls, the one chosen fails at its turn, and what goes to standard
// output is kept.
struct Vigilancia {
  FalloDeLlamada fallo;
  Resultado* resultado = nullptr;
};
Vigilancia vigilancia;

// What a call that fails returns.
template <typename R>
R ValorDeFallo(sistema::Entrada e) {
  if constexpr (std::is_same_v<R, sistema::ManejadorDeSenal>) {
    return SIG_ERR;
  } else if constexpr (std::is_same_v<R, void*>) {
    return MAP_FAILED;  // mmap, mremap
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return e == sistema::Entrada::isatty ? R{0} : R(-1);
  }
}

// libFuzzer's timer rings with SIGALRM in this very process: a run here
// leaves that handler in place rather than end itself on the next ring.
bool EsDelTemporizador(int senal, const struct sigaction* nueva, struct sigaction*) {
  return senal == SIGALRM && nueva != nullptr;
}

template <auto Campo, sistema::Entrada E, typename F = decltype(sistema::kOriginales.*Campo)>
struct Vigia;
template <auto Campo, sistema::Entrada E, typename R, typename... A>
struct Vigia<Campo, E, R (*const&)(A...)> {
  static R Llamar(A... a) {
    const auto original = sistema::kOriginales.*Campo;
    const auto i = static_cast<std::size_t>(E);
    Resultado& r = *vigilancia.resultado;
    if (++r.llamadas[i] == vigilancia.fallo.vez && i == vigilancia.fallo.llamada) {
      r.fallo_hecho = true;
      if constexpr (E == sistema::Entrada::close || E == sistema::Entrada::closedir) original(a...);
      errno = vigilancia.fallo.error;
      return ValorDeFallo<R>(E);
    }
    if constexpr (E == sistema::Entrada::sigaction)
      if (EsDelTemporizador(a...)) return 0;
    const R hecho = original(a...);
    if constexpr (E == sistema::Entrada::write) Guardar(hecho, a...);
    return hecho;
  }
  static void Guardar(ssize_t hecho, int fd, const void* datos, std::size_t) {
    if (fd == STDOUT_FILENO && hecho > 0)
      vigilancia.resultado->salida.append(static_cast<const char*>(datos),
                                          static_cast<std::size_t>(hecho));
  }
};

void Vigilar(const FalloDeLlamada& fallo, Resultado& r) {
  vigilancia.fallo = fallo;
  vigilancia.resultado = &r;
#define ALMACEN_VIGIAR(nombre, ...) \
  sistema::tabla.nombre = Vigia<&sistema::Tabla::nombre, sistema::Entrada::nombre>::Llamar;
  ALMACEN_LLAMADAS(ALMACEN_VIGIAR)
#undef ALMACEN_VIGIAR
}

void DejarDeVigilar() {
  sistema::RestaurarTodas();
  vigilancia = {};
}

}  // namespace

void Exigir(bool cumple, const char* promesa) {
  if (cumple) return;
  std::fprintf(stderr, "fuzz: broken promise: %s\n", promesa);
  std::abort();
}

const std::string& Directorio() {
  if (directorio.empty()) {
    SoltarTerminalDeControl();
    // A memory file system makes the write-back's flushes cheap. The
    // directory is removed at exit; ALMACEN_FUZZ_TMP names a place whose
    // owner removes what a crashed run leaves.
    const char* base = std::getenv("ALMACEN_FUZZ_TMP");
    if (!base || ::access(base, W_OK | X_OK) != 0) base = "/dev/shm";
    if (::access(base, W_OK | X_OK) != 0) {
      base = std::getenv("TMPDIR");
      if (!base || ::access(base, W_OK | X_OK) != 0) base = "/tmp";
    }
    std::string plantilla = std::string(base) + "/almacen-fuzz-XXXXXX";
    if (!::mkdtemp(plantilla.data())) Averia("mkdtemp");
    directorio = plantilla;
    std::atexit(Borrar);
  }
  return directorio;
}

void EscribirFichero(const std::string& nombre, std::string_view bytes) {
  const std::string ruta = Directorio() + "/" + nombre;
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Averia("open");
  EscribirTodo(fd, bytes);
  ::close(fd);
}

std::optional<std::string> LeerFichero(const std::string& nombre) {
  const std::string ruta = Directorio() + "/" + nombre;
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string s;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Averia("read");
    if (n == 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

std::vector<std::string> Nombres() {
  std::vector<std::string> nombres;
  DIR* d = ::opendir(Directorio().c_str());
  if (!d) Averia("opendir");
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      nombres.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

void Preparar() { Vaciar(Directorio()); }

Resultado Ejecutar(const Opciones& o, const std::function<int()>& cuerpo) {
  en_proceso::Activar();
  const std::string& dir = Directorio();
  if (o.terminal) Pseudoterminal();
  std::fflush(nullptr);  // nothing of ours may land in the run's output
  const std::vector<int> antes = Descriptores();

  const int teclas = ::memfd_create("teclas", MFD_CLOEXEC);
  if (teclas < 0) Averia("memfd_create");
  EscribirTodo(teclas, o.teclas);
  ::lseek(teclas, 0, SEEK_SET);

  int salida;
  if (o.terminal) {
    Pty& p = Pseudoterminal();
    NuevoEmulador(p, o);
    salida = p.esclavo;
    ::tcsetattr(p.esclavo, TCSANOW, &p.inicial);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.filas);
    ws.ws_col = static_cast<unsigned short>(o.columnas);
    ::ioctl(p.maestro, TIOCSWINSZ, &ws);
  } else {
    salida = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (salida < 0) Averia("/dev/null");
  }
  if (o.impresora == Impresora::Fichero) EscribirFichero("impresora.txt", {});

  const int entrada_guardada = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int salida_guardada = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (entrada_guardada < 0 || salida_guardada < 0 || cwd < 0) Averia("dup");
  ::dup2(teclas, STDIN_FILENO);
  ::dup2(salida, STDOUT_FILENO);
  ::close(teclas);
  if (!o.terminal) ::close(salida);

  struct sigaction senales[std::size(kSenales)];
  for (std::size_t i = 0; i < std::size(kSenales); ++i)
    ::sigaction(kSenales[i], nullptr, &senales[i]);

  Resultado r;
  {
    Variable impresora("LPT1", RutaDeImpresora(o.impresora));
    Variable juego("LC_ALL", o.utf8 ? "C.UTF-8" : "C");
    if (::chdir(dir.c_str()) < 0) Averia("chdir");
    Vigilar(o.fallo, r);
    try {
      r.codigo = cuerpo();
    } catch (const en_proceso::FinDelPrograma& fin) {
      r.codigo = fin.codigo;
    }
    DejarDeVigilar();
    r.modelo = ModeloDePantalla();
    en_proceso::Reiniciar();
    if (::fchdir(cwd) < 0) Averia("fchdir");
  }

  for (std::size_t i = 0; i < std::size(kSenales); ++i)
    ::sigaction(kSenales[i], &senales[i], nullptr);
  ::dup2(entrada_guardada, STDIN_FILENO);
  ::dup2(salida_guardada, STDOUT_FILENO);
  ::close(entrada_guardada);
  ::close(salida_guardada);
  ::close(cwd);

  if (o.terminal) {
    termios ahora{};
    ::tcgetattr(Pseudoterminal().esclavo, &ahora);
    r.terminal_restaurado = MismosAjustes(ahora, Pseudoterminal().inicial);
    r.vista = LoQueMuestra(Pseudoterminal());
  }
  const std::vector<int> despues = Descriptores();
  r.descriptores_cerrados =
      std::includes(antes.begin(), antes.end(), despues.begin(), despues.end());
  return r;
}

}  // namespace fuzz
