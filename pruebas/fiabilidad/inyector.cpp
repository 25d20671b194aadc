// A test-only library that the tests load into the program with
// LD_PRELOAD. It stands between the program and the system calls on its
// files and devices: it can write down every call, make one chosen call
// fail or hold the program at it, and report the program's peak memory,
// as these environment variables say:
//
//   FALLO_TRAZA=FILE    writes down every call it sees, one line each:
//                       "seq kind class creating fd flags path"
//   FALLO_TIPO=KIND     makes the FALLO_VEZ-th call of that kind (counted
//   FALLO_VEZ=K         from 1; only calls on FALLO_CLASE when that is set)
//   FALLO_CLASE=CLASS   fail with FALLO_ERRNO: ENOSPC, EIO, EACCES, EMFILE
//   FALLO_ERRNO=ERROR   or a number; CORTO makes a write take half its bytes
//   FALLO_PAUSA=FILE    instead of failing the chosen call, creates FILE with
//                       the program's process number in it and holds the
//                       program there until FILE is removed
//   FALLO_INFORME=FILE  appends "kind class k seq path" when the chosen call
//                       is reached
//   FALLO_MEMORIA=FILE  writes the program's peak resident memory in KiB
//                       when it ends (its own, which the parent cannot tell
//                       apart from what the process held before its exec)
//
// Kinds: open (also the creation of a temporary file), read (also pread), write, lseek,
// fstat, fsync, rename, close, flock, link. Classes: almacen (the
// stock file and its temporary file), pedidos, clientes, aprovisi (and its
// temporary file), impresora (the path in LPT1), directorio (a directory
// opened for a flush), copia (the backup of the stock file), cerrojo (the run's lock file),
// historia (the history's files), terminal (standard input, /dev/tty, and standard output or error
// when they are a terminal), informe (standard output or error otherwise), otro.
//
// It never allocates and keeps its state in fixed tables: the program is
// single-threaded, and the library must not disturb what it observes.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Tipo { kOpen, kRead, kWrite, kLseek, kFstat, kFsync, kRename, kClose, kFlock, kLink, kTipos };
const char* const kNombresTipo[kTipos] = {"open",  "read",   "write", "lseek", "fstat",
                                          "fsync", "rename", "close", "flock", "link"};

enum Clase {
  kAlmacen,
  kPedidos,
  kClientes,
  kAprovisi,
  kImpresora,
  kDirectorio,
  kTerminal,
  kInforme,
  kCopia,
  kCerrojo,
  kHistoria,
  kOtro,
  kClases,
  kCualquiera = kClases
};
const char* const kNombresClase[kClases] = {"almacen",   "pedidos",    "clientes", "aprovisi",
                                            "impresora", "directorio", "terminal", "informe",
                                            "copia",     "cerrojo",    "historia", "otro"};

// What the library knows of each descriptor the program opened.
constexpr int kMaxDescriptores = 1024;
constexpr int kLargoRuta = 160;
struct Descriptor {
  bool conocido;
  Clase clase;
  int banderas;
  char ruta[kLargoRuta];
};
Descriptor descriptores[kMaxDescriptores];

struct Configuracion {
  bool leida = false;
  const char* traza = nullptr;
  const char* informe = nullptr;
  const char* pausa = nullptr;
  int tipo = -1;
  int clase = kCualquiera;
  unsigned long vez = 0;
  int error = 0;
  bool corto = false;
};
Configuracion C;

unsigned long secuencia = 0;       // every call seen
unsigned long cuenta_elegida = 0;  // calls that match the choice
int fd_traza = -1;

// The real functions, found on first use (not at load time, when the
// sanitizer runtime may not be ready yet).
template <typename F>
F Real(F& f, const char* nombre) {
  if (f == nullptr) f = reinterpret_cast<F>(dlsym(RTLD_NEXT, nombre));
  return f;
}

using FnOpenat = int (*)(int, const char*, int, ...);
using FnRead = ssize_t (*)(int, void*, size_t);
using FnPread = ssize_t (*)(int, void*, size_t, off_t);
using FnWrite = ssize_t (*)(int, const void*, size_t);
using FnLseek = off_t (*)(int, off_t, int);
using FnFstat = int (*)(int, struct stat*);
using FnFd = int (*)(int);
using FnRename = int (*)(const char*, const char*);
using FnFlock = int (*)(int, int);
using FnMkostemp = int (*)(char*, int);
using FnLink = int (*)(const char*, const char*);
using FnFsetxattr = int (*)(int, const char*, const void*, size_t, int);

FnOpenat real_openat;
FnRead real_read;
FnPread real_pread;
FnWrite real_write;
FnLseek real_lseek;
FnFstat real_fstat;
FnFd real_fsync, real_fdatasync, real_close;
FnRename real_rename;
FnFlock real_flock;
FnMkostemp real_mkostemp;
FnLink real_link;
FnFsetxattr real_fsetxattr;

int AbrirReal(const char* ruta, int banderas, mode_t modo = 0) {
  return Real(real_openat, "openat")(AT_FDCWD, ruta, banderas, modo);
}

void EscribirReal(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t r = Real(real_write, "write")(fd, s, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    s += r;
    n -= static_cast<size_t>(r);
  }
}

// Appends a line to a file, opened and closed around it, keeping errno.
void AnadirLinea(const char* ruta, const char* linea) {
  const int e = errno;
  const int fd = AbrirReal(ruta, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    EscribirReal(fd, linea, std::strlen(linea));
    Real(real_close, "close")(fd);
  }
  errno = e;
}

int ErrorDeNombre(const char* s) {
  static const struct {
    const char* nombre;
    int numero;
  } kErrores[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EACCES", EACCES}, {"EMFILE", EMFILE},
                  {"EPERM", EPERM},   {"EROFS", EROFS}, {"EDQUOT", EDQUOT}, {"EBADF", EBADF}};
  for (const auto& e : kErrores)
    if (std::strcmp(s, e.nombre) == 0) return e.numero;
  return std::atoi(s);
}

void LeerConfiguracion() {
  if (C.leida) return;
  C.leida = true;
  C.traza = std::getenv("FALLO_TRAZA");
  C.informe = std::getenv("FALLO_INFORME");
  C.pausa = std::getenv("FALLO_PAUSA");
  if (const char* t = std::getenv("FALLO_TIPO"))
    for (int i = 0; i < kTipos; ++i)
      if (std::strcmp(t, kNombresTipo[i]) == 0) C.tipo = i;
  if (const char* c = std::getenv("FALLO_CLASE"))
    for (int i = 0; i < kClases; ++i)
      if (std::strcmp(c, kNombresClase[i]) == 0) C.clase = i;
  if (const char* v = std::getenv("FALLO_VEZ")) C.vez = std::strtoul(v, nullptr, 10);
  if (const char* e = std::getenv("FALLO_ERRNO")) {
    if (std::strcmp(e, "CORTO") == 0)
      C.corto = true;
    else
      C.error = ErrorDeNombre(e);
  }
}

bool Empieza(const char* s, const char* prefijo) {
  return std::strncmp(s, prefijo, std::strlen(prefijo)) == 0;
}

Clase ClaseDeRuta(const char* ruta, int banderas) {
  if (ruta == nullptr) return kOtro;
  const char* barra = std::strrchr(ruta, '/');
  const char* base = barra ? barra + 1 : ruta;
  // The history beside the stock: its database, log and index, and the
  // folder of kept files (the folder itself too).
  if (Empieza(base, ".Almacen.historia") || std::strstr(ruta, ".Almacen.copias") != nullptr)
    return kHistoria;
  if ((banderas & O_DIRECTORY) && (banderas & O_TMPFILE) != O_TMPFILE) return kDirectorio;
  if (std::strcmp(base, "Almacen.dat") == 0 || Empieza(base, ".Almacen.dat.nuevo-"))
    return kAlmacen;
  // The backup of the stock file the write-back keeps, and its link.
  if (std::strcmp(base, "Almacen.bak") == 0 || Empieza(base, ".Almacen.bak.nuevo-")) return kCopia;
  if (std::strcmp(base, "Pedidos.dat") == 0) return kPedidos;
  if (std::strcmp(base, "Clientes.dat") == 0) return kClientes;
  if (std::strcmp(base, "Aprovisi.dat") == 0 || Empieza(base, ".Aprovisi.dat.nuevo-"))
    return kAprovisi;
  if (std::strcmp(base, ".Almacen.dat.cerrojo") == 0) return kCerrojo;
  if (const char* lpt = std::getenv("LPT1"); lpt && std::strcmp(lpt, ruta) == 0) return kImpresora;
  if (std::strcmp(ruta, "/dev/tty") == 0) return kTerminal;
  return kOtro;
}

Descriptor* DescriptorDe(int fd) {
  if (fd < 0 || fd >= kMaxDescriptores) return nullptr;
  Descriptor& d = descriptores[fd];
  if (!d.conocido && fd <= 2) {
    // The standard descriptors: keys come from standard input; output is
    // the terminal's when it is one, else the place of the report.
    d.conocido = true;
    d.clase = (fd == 0 || isatty(fd)) ? kTerminal : kInforme;
    d.banderas = fd == 0 ? O_RDONLY : O_WRONLY;
    std::snprintf(d.ruta, sizeof d.ruta, "<%d>", fd);
  }
  return d.conocido ? &d : nullptr;
}

void Recordar(int fd, Clase clase, int banderas, const char* ruta) {
  if (fd < 0 || fd >= kMaxDescriptores) return;
  Descriptor& d = descriptores[fd];
  d.conocido = true;
  d.clase = clase;
  d.banderas = banderas;
  std::snprintf(d.ruta, sizeof d.ruta, "%s", ruta ? ruta : "?");
}

void Olvidar(int fd) {
  if (fd >= 0 && fd < kMaxDescriptores) descriptores[fd].conocido = false;
}

void Pausar() {
  const int e = errno;
  // Written whole under another name first, so that the file is never
  // seen without its number.
  char temporal[kLargoRuta + 16];
  std::snprintf(temporal, sizeof temporal, "%s.pid", C.pausa);
  const int fd = AbrirReal(temporal, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char pid[24];
    const int n = std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
    EscribirReal(fd, pid, static_cast<size_t>(n));
    Real(real_close, "close")(fd);
  }
  Real(real_rename, "rename")(temporal, C.pausa);
  struct stat st {};
  // A signal ends the wait only if the program's handler ends the program.
  while (stat(C.pausa, &st) == 0) {
    const timespec t{0, 2 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  errno = e;
}

enum Accion { kSeguir, kFallar, kCorto };

// Called before every call the library stands in for. Returns what to do;
// for kFallar errno holds the error.
Accion Ante(Tipo tipo, Clase clase, bool creando, int fd, int banderas, const char* ruta) {
  LeerConfiguracion();
  ++secuencia;
  if (C.traza) {
    const int e = errno;
    if (fd_traza < 0) {
      const int fd0 = AbrirReal(C.traza, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      // Out of the way of the descriptors the program uses.
      fd_traza = fd0 >= 0 ? fcntl(fd0, F_DUPFD_CLOEXEC, 900) : -1;
      if (fd0 >= 0) Real(real_close, "close")(fd0);
    }
    if (fd_traza >= 0) {
      char linea[kLargoRuta + 96];
      const int n = std::snprintf(linea, sizeof linea, "%lu %s %s %d %d %d %s\n", secuencia,
                                  kNombresTipo[tipo], kNombresClase[clase], creando ? 1 : 0, fd,
                                  banderas, ruta ? ruta : "?");
      if (n > 0)
        EscribirReal(fd_traza, linea, std::min<size_t>(static_cast<size_t>(n), sizeof linea - 1));
    }
    errno = e;
  }
  if (C.tipo != static_cast<int>(tipo) || (C.clase != kCualquiera && C.clase != clase))
    return kSeguir;
  if (++cuenta_elegida != C.vez) return kSeguir;
  if (C.informe) {
    char linea[kLargoRuta + 96];
    std::snprintf(linea, sizeof linea, "%s %s %lu %lu %s\n", kNombresTipo[tipo],
                  kNombresClase[clase], cuenta_elegida, secuencia, ruta ? ruta : "?");
    AnadirLinea(C.informe, linea);
  }
  if (C.pausa) {
    Pausar();
    return kSeguir;
  }
  if (C.corto) return tipo == kWrite ? kCorto : kSeguir;
  errno = C.error;
  return kFallar;
}

Accion AnteDescriptor(Tipo tipo, int fd) {
  const Descriptor* d = DescriptorDe(fd);
  return Ante(tipo, d ? d->clase : kOtro, false, fd, d ? d->banderas : -1, d ? d->ruta : "?");
}

int Abrir(int dirfd, const char* ruta, int banderas, mode_t modo) {
  const Clase clase = ClaseDeRuta(ruta, banderas);
  if (Ante(kOpen, clase, (banderas & O_CREAT) != 0, -1, banderas, ruta) == kFallar) return -1;
  const int fd = Real(real_openat, "openat")(dirfd, ruta, banderas, modo);
  if (fd >= 0) Recordar(fd, clase, banderas, ruta);
  return fd;
}

mode_t ModoDe(int banderas, va_list ap) {
  return ((banderas & O_CREAT) || (banderas & O_TMPFILE) == O_TMPFILE)
             ? static_cast<mode_t>(va_arg(ap, int))
             : 0;
}

int CrearTemporal(char* plantilla, int banderas) {
  const Clase clase = ClaseDeRuta(plantilla, 0);
  if (Ante(kOpen, clase, true, -1, O_RDWR | O_CREAT | O_EXCL | banderas, plantilla) == kFallar)
    return -1;
  const int fd = Real(real_mkostemp, "mkostemp")(plantilla, banderas);
  if (fd >= 0) Recordar(fd, clase, O_RDWR | O_CREAT | O_EXCL | banderas, plantilla);
  return fd;
}

// At the end of the program: the peak resident memory of the program
// itself, from /proc/self/status.
__attribute__((destructor)) void InformarDeMemoria() {
  const char* destino = std::getenv("FALLO_MEMORIA");
  if (destino == nullptr) return;
  const int fd = AbrirReal("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char estado[8192];
  ssize_t n = 0, r;
  while (n < static_cast<ssize_t>(sizeof estado) - 1 &&
         (r = Real(real_read, "read")(fd, estado + n, sizeof estado - 1 - static_cast<size_t>(n))) >
             0)
    n += r;
  Real(real_close, "close")(fd);
  estado[n] = '\0';
  const char* linea = std::strstr(estado, "VmHWM:");
  if (linea == nullptr) return;
  char texto[64];
  std::snprintf(texto, sizeof texto, "%ld\n", std::strtol(linea + 6, nullptr, 10));
  AnadirLinea(destino, texto);
}

}  // namespace

extern "C" {

int open(const char* ruta, int banderas, ...) {
  va_list ap;
  va_start(ap, banderas);
  const mode_t modo = ModoDe(banderas, ap);
  va_end(ap);
  return Abrir(AT_FDCWD, ruta, banderas, modo);
}

int open64(const char* ruta, int banderas, ...) {
  va_list ap;
  va_start(ap, banderas);
  const mode_t modo = ModoDe(banderas, ap);
  va_end(ap);
  return Abrir(AT_FDCWD, ruta, banderas, modo);
}

int openat(int dirfd, const char* ruta, int banderas, ...) {
  va_list ap;
  va_start(ap, banderas);
  const mode_t modo = ModoDe(banderas, ap);
  va_end(ap);
  return Abrir(dirfd, ruta, banderas, modo);
}

int openat64(int dirfd, const char* ruta, int banderas, ...) {
  va_list ap;
  va_start(ap, banderas);
  const mode_t modo = ModoDe(banderas, ap);
  va_end(ap);
  return Abrir(dirfd, ruta, banderas, modo);
}

// The forms a fortified build calls.
int __open_2(const char* ruta, int banderas) { return Abrir(AT_FDCWD, ruta, banderas, 0); }
int __open64_2(const char* ruta, int banderas) { return Abrir(AT_FDCWD, ruta, banderas, 0); }
int __openat_2(int dirfd, const char* ruta, int banderas) {
  return Abrir(dirfd, ruta, banderas, 0);
}
int __openat64_2(int dirfd, const char* ruta, int banderas) {
  return Abrir(dirfd, ruta, banderas, 0);
}

int mkostemp(char* plantilla, int banderas) { return CrearTemporal(plantilla, banderas); }
int mkostemp64(char* plantilla, int banderas) { return CrearTemporal(plantilla, banderas); }
int mkstemp(char* plantilla) { return CrearTemporal(plantilla, 0); }
int mkstemp64(char* plantilla) { return CrearTemporal(plantilla, 0); }

ssize_t read(int fd, void* datos, size_t n) {
  if (AnteDescriptor(kRead, fd) == kFallar) return -1;
  return Real(real_read, "read")(fd, datos, n);
}

ssize_t __read_chk(int fd, void* datos, size_t n, size_t) {
  if (AnteDescriptor(kRead, fd) == kFallar) return -1;
  return Real(real_read, "read")(fd, datos, n);
}

// A read at a place (the client lookup) is a read too.
ssize_t pread(int fd, void* datos, size_t n, off_t desde) {
  if (AnteDescriptor(kRead, fd) == kFallar) return -1;
  return Real(real_pread, "pread")(fd, datos, n, desde);
}

ssize_t pread64(int fd, void* datos, size_t n, off_t desde) {
  if (AnteDescriptor(kRead, fd) == kFallar) return -1;
  return Real(real_pread, "pread")(fd, datos, n, desde);
}

ssize_t __pread_chk(int fd, void* datos, size_t n, off_t desde, size_t) {
  if (AnteDescriptor(kRead, fd) == kFallar) return -1;
  return Real(real_pread, "pread")(fd, datos, n, desde);
}

ssize_t __pread64_chk(int fd, void* datos, size_t n, off_t desde, size_t) {
  if (AnteDescriptor(kRead, fd) == kFallar) return -1;
  return Real(real_pread, "pread")(fd, datos, n, desde);
}

ssize_t write(int fd, const void* datos, size_t n) {
  switch (AnteDescriptor(kWrite, fd)) {
    case kFallar:
      return -1;
    case kCorto:
      if (n >= 2) return Real(real_write, "write")(fd, datos, n / 2);
      [[fallthrough]];
    default:
      return Real(real_write, "write")(fd, datos, n);
  }
}

off_t lseek(int fd, off_t desplazamiento, int desde) noexcept {
  if (AnteDescriptor(kLseek, fd) == kFallar) return -1;
  return Real(real_lseek, "lseek")(fd, desplazamiento, desde);
}

off64_t lseek64(int fd, off64_t desplazamiento, int desde) noexcept {
  if (AnteDescriptor(kLseek, fd) == kFallar) return -1;
  return Real(real_lseek, "lseek")(fd, desplazamiento, desde);
}

int fstat(int fd, struct stat* st) noexcept {
  if (AnteDescriptor(kFstat, fd) == kFallar) return -1;
  return Real(real_fstat, "fstat")(fd, st);
}

int fstat64(int fd, struct stat64* st) noexcept {
  if (AnteDescriptor(kFstat, fd) == kFallar) return -1;
  return Real(real_fstat, "fstat")(fd, reinterpret_cast<struct stat*>(st));
}

int fsync(int fd) {
  if (AnteDescriptor(kFsync, fd) == kFallar) return -1;
  return Real(real_fsync, "fsync")(fd);
}

int fdatasync(int fd) {
  if (AnteDescriptor(kFsync, fd) == kFallar) return -1;
  return Real(real_fdatasync, "fdatasync")(fd);
}

int rename(const char* viejo, const char* nuevo) noexcept {
  if (Ante(kRename, ClaseDeRuta(nuevo, 0), false, -1, 0, nuevo) == kFallar) return -1;
  return Real(real_rename, "rename")(viejo, nuevo);
}

// Hard links: the backup of the stock file.
int link(const char* viejo, const char* nuevo) noexcept {
  if (Ante(kLink, ClaseDeRuta(nuevo, 0), true, -1, 0, nuevo) == kFallar) return -1;
  return Real(real_link, "link")(viejo, nuevo);
}

// With FALLO_SIN_ATRIBUTOS the file system keeps no extended attributes,
// as on a file system mounted without them.
int fsetxattr(int fd, const char* nombre, const void* valor, size_t largo, int banderas) noexcept {
  if (std::getenv("FALLO_SIN_ATRIBUTOS") != nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  return Real(real_fsetxattr, "fsetxattr")(fd, nombre, valor, largo, banderas);
}

// A failed close still releases the descriptor, as on Linux.
int close(int fd) {
  const Accion a = AnteDescriptor(kClose, fd);
  const int e = errno;
  const int r = Real(real_close, "close")(fd);
  if (r == 0 || errno != EBADF) Olvidar(fd);
  if (a == kFallar) {
    errno = e;
    return -1;
  }
  return r;
}

int flock(int fd, int operacion) noexcept {
  if (AnteDescriptor(kFlock, fd) == kFallar) return -1;
  return Real(real_flock, "flock")(fd, operacion);
}

// A duplicate of a descriptor (the lock on the stock file is one) belongs
// to the same class as the original.
using FnFcntl = int (*)(int, int, ...);
FnFcntl real_fcntl, real_fcntl64;

static int Fcntl(FnFcntl& real, const char* nombre, int fd, int orden, va_list ap) {
  void* arg = va_arg(ap, void*);
  const int r = Real(real, nombre)(fd, orden, arg);
  if (r >= 0 && (orden == F_DUPFD || orden == F_DUPFD_CLOEXEC))
    if (const Descriptor* d = DescriptorDe(fd)) Recordar(r, d->clase, d->banderas, d->ruta);
  return r;
}

int fcntl(int fd, int orden, ...) {
  va_list ap;
  va_start(ap, orden);
  const int r = Fcntl(real_fcntl, "fcntl", fd, orden, ap);
  va_end(ap);
  return r;
}

int fcntl64(int fd, int orden, ...) {
  va_list ap;
  va_start(ap, orden);
  const int r = Fcntl(real_fcntl64, "fcntl64", fd, orden, ap);
  va_end(ap);
  return r;
}

}  // extern "C"
