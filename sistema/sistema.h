// The system calls of the host layer: the one place where the program and
// almacen-datos call the system.
//
// Every call goes through a table of named entries, one per system call,
// each holding the function called now. The entries start as the system's
// own; a test may replace one (Reemplazar, or the typed field of `tabla`)
// to watch or fail its calls inside the process. Above the table sit small
// wrappers, one for each use: they retry a call interrupted by a signal
// where that is right and continue partial transfers where the callers
// expect it. The table is plain function pointers, so a signal handler may
// call through it.
//
// Every wrapper returns what the call returns, with errno set on failure.
//
// SQLite's calls come through the table too: its Unix VFS is given the
// table's calls (historia/llamadas_sqlite.h). On Windows the console's own
// calls (its handles, modes, input events and cells, the control handler)
// go through a second table of the same kind, typed in Windows' terms
// (windows/consola/llamadas_consola.h), and the print command's (its job,
// pipe, process and waits) through a third
// (windows/sistema/llamadas_procesos.h). The only calls either command
// makes outside the tables are these, made inside libraries that take no
// replacement for them, or on Windows where noted:
// - the C library's own files: the locale's data (setlocale), the time
//   zone's (read inside localtime_r), the message catalogues
//   (bindtextdomain, dgettext),
//   the user-name lookup (getpwuid_r and the name service behind it);
// - SQLite's flushes (fdatasync), its process number (getpid) and its
//   sleeps between the tries of a lock, which its VFS does not offer to
//   replace;
// - memory (malloc's and SQLite's mmap, munmap, brk, madvise), the
//   dynamic loader, the process's exit;
// - almacen-datos' standard output and error, written through the C++
//   library's streams;
// - on Windows: the print command's pipe once made non-blocking (its
//   writer thread, the thread's copy of the handle and its writes:
//   tubo_windows.cpp) and the C runtime's descriptor of it; the SHA-256
//   (BCrypt); the locale of Windows' settings; GetLastError and the
//   pseudo handles of GetCurrentProcess and GetCurrentThread.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "sistema/tabla_de_llamadas.h"

namespace sistema {

using ManejadorDeSenal = void (*)(int);

// The entries: name, result, argument types. Calls with a variable
// argument list have a fixed one here.
#define ALMACEN_LLAMADAS(X)                                          \
  X(open, int, const char*, int, mode_t)                             \
  X(openat, int, int, const char*, int, mode_t)                      \
  X(read, ssize_t, int, void*, std::size_t)                          \
  X(pread, ssize_t, int, void*, std::size_t, off_t)                  \
  X(write, ssize_t, int, const void*, std::size_t)                   \
  X(close, int, int)                                                 \
  X(lseek, off_t, int, off_t, int)                                   \
  X(fstat, int, int, struct stat*)                                   \
  X(stat, int, const char*, struct stat*)                            \
  X(fstatat, int, int, const char*, struct stat*, int)               \
  X(fsync, int, int)                                                 \
  X(rename, int, const char*, const char*)                           \
  X(renameat2, int, int, const char*, int, const char*, unsigned)    \
  X(link, int, const char*, const char*)                             \
  X(fsetxattr, int, int, const char*, const void*, std::size_t, int) \
  X(getxattr, ssize_t, const char*, const char*, void*, std::size_t) \
  X(listxattr, ssize_t, const char*, char*, std::size_t)             \
  X(unlink, int, const char*)                                        \
  X(unlinkat, int, int, const char*, int)                            \
  X(flock, int, int, int)                                            \
  X(fcntl, int, int, int, long)                                      \
  X(ioctl, int, int, unsigned long, void*)                           \
  X(poll, int, struct pollfd*, nfds_t, int)                          \
  X(isatty, int, int)                                                \
  X(tcgetattr, int, int, struct termios*)                            \
  X(tcsetattr, int, int, int, const struct termios*)                 \
  X(mkostemp, int, char*, int)                                       \
  X(fchown, int, int, uid_t, gid_t)                                  \
  X(fchmod, int, int, mode_t)                                        \
  X(umask, mode_t, mode_t)                                           \
  X(geteuid, uid_t)                                                  \
  X(getpid, pid_t)                                                   \
  X(clock_gettime, int, clockid_t, struct timespec*)                 \
  X(faccessat, int, int, const char*, int, int)                      \
  X(readlink, ssize_t, const char*, char*, std::size_t)              \
  X(realpath, char*, const char*, char*)                             \
  X(fdopendir, DIR*, int)                                            \
  X(readdir, struct dirent*, DIR*)                                   \
  X(closedir, int, DIR*)                                             \
  X(dup2, int, int, int)                                             \
  X(pipe2, int, int*, int)                                           \
  X(fork, pid_t)                                                     \
  X(setpgid, int, pid_t, pid_t)                                      \
  X(execv, int, const char*, char* const*)                           \
  X(waitpid, pid_t, pid_t, int*, int)                                \
  X(kill, int, pid_t, int)                                           \
  X(raise, int, int)                                                 \
  X(sigaction, int, int, const struct sigaction*, struct sigaction*) \
  X(sigprocmask, int, int, const sigset_t*, sigset_t*)               \
  X(signal, ManejadorDeSenal, int, ManejadorDeSenal)                 \
  X(statfs, int, const char*, struct statfs*)                        \
  X(mkdir, int, const char*, mode_t)                                 \
  X(pwrite, ssize_t, int, const void*, std::size_t, off_t)           \
  X(ftruncate, int, int, off_t)                                      \
  X(getcwd, char*, char*, std::size_t)                               \
  X(rmdir, int, const char*)                                         \
  X(mmap, void*, void*, std::size_t, int, int, int, off_t)           \
  X(munmap, int, void*, std::size_t)                                 \
  X(mremap, void*, void*, std::size_t, std::size_t, int, void*)      \
  X(getpagesize, int)                                                \
  X(copy_file_range, ssize_t, int, off_t*, int, off_t*, std::size_t, unsigned) \
  X(localtime_r, struct tm*, const time_t*, struct tm*)                        \
  X(mktime, time_t, struct tm*)

// The table: one typed field per entry, named as the call.
struct Tabla {
#define ALMACEN_CAMPO(nombre, R, ...) R (*nombre)(__VA_ARGS__);
  ALMACEN_LLAMADAS(ALMACEN_CAMPO)
#undef ALMACEN_CAMPO
};

// The functions called now.
extern Tabla tabla;
// The system's own, as the table starts.
extern const Tabla kOriginales;

// The entries by name, in the order of the table.
ALMACEN_ENTRADAS_DE_TABLA(ALMACEN_LLAMADAS)

// The entries whose wrappers retry a call that a signal interrupted
// (EINTR); every other wrapper hands EINTR to its caller. A wrapper names
// its entry when it retries, and the retry does not compile for an entry
// missing here, so the list is the wrappers' own.
inline constexpr Entrada kReintentadas[] = {
    Entrada::open,           Entrada::openat,    Entrada::read,   Entrada::pread,
    Entrada::write,          Entrada::fsync,     Entrada::flock,  Entrada::fcntl,
    Entrada::dup2,           Entrada::waitpid,   Entrada::link,   Entrada::fsetxattr,
    Entrada::getxattr,       Entrada::listxattr, Entrada::statfs, Entrada::mkdir,
    Entrada::copy_file_range, Entrada::pwrite, Entrada::ftruncate};
constexpr bool SeReintenta(Entrada e) {
  for (Entrada r : kReintentadas)
    if (r == e) return true;
  return false;
}

// Any entry's function, as Reemplazar takes and gives it; it must be of
// the entry's own type once cast back.
using Generica = void (*)();

// Puts `nueva` in the entry named `nombre` (nullptr: the system's own) and
// returns the function that was there; nullptr when no entry has that name.
Generica Reemplazar(std::string_view nombre, Generica nueva);
// Puts the system's own function back in every entry.
void RestaurarTodas();

// The wrappers.

// open, closed on exec; retried when interrupted.
int Abrir(const char* ruta, int banderas, mode_t modo = 0);
// openat, likewise.
int AbrirEn(int dir, const char* nombre, int banderas, mode_t modo = 0);
// One read call (retried only when interrupted).
ssize_t Leer(int fd, void* datos, std::size_t cuantos);
// One read call, not retried: a signal that interrupts it returns EINTR,
// so the caller sees the signal at once.
ssize_t LeerInterrumpible(int fd, void* datos, std::size_t cuantos);
// One pread call from offset `desde` (retried only when interrupted).
ssize_t LeerEn(int fd, void* datos, std::size_t cuantos, off_t desde);
// One write call (retried only when interrupted): a short count is the
// caller's to judge.
ssize_t EscribirUnaVez(int fd, const void* datos, std::size_t cuantos);
// Writes everything, continuing partial writes: for terminals, pipes and
// devices, where a partial write is no failure. Returns 0 or -1.
int EscribirTodo(int fd, const void* datos, std::size_t cuantos);
// close, never retried.
int CerrarDescriptor(int fd);
// lseek.
off_t Posicionar(int fd, off_t desplazamiento, int desde);
// fstat, stat and fstatat.
int DatosDe(int fd, struct stat* st);
int DatosDeRuta(const char* ruta, struct stat* st);
int DatosEn(int dir, const char* nombre, struct stat* st, int banderas);
// Flushes a file or a directory to disk (fsync, retried when interrupted).
int Sincronizar(int fd);
// rename, unlink, unlinkat.
int Renombrar(const char* de, const char* a);
int Borrar(const char* ruta);
int BorrarEn(int dir, const char* nombre, int banderas);
// flock, retried when interrupted.
int Bloquear(int fd, int operacion);
// fcntl with an integer argument (or none), retried when interrupted.
int Controlar(int fd, int orden, long argumento = 0);
// ioctl with a pointer argument.
int ControlarDispositivo(int fd, unsigned long peticion, void* argumento);
// poll, not retried: an interrupting signal is the caller's to see.
int Sondear(struct pollfd* fds, nfds_t cuantos, int espera_ms);
// isatty.
bool EsTerminal(int fd);
// tcgetattr and tcsetattr. The latter is not retried: in the background
// the terminal stops the process there, and the caller decides whether to
// make it again.
int LeerAjustes(int fd, struct termios* t);
int PonerAjustes(int fd, int cuando, const struct termios* t);
// Creates a new file from a template ending in XXXXXX, which it fills in;
// opened for reading and writing, closed on exec.
int CrearTemporal(char* plantilla);
// fchown, fchmod.
int CambiarDueno(int fd, uid_t dueno, gid_t grupo);
int CambiarPermisos(int fd, mode_t modo);
// umask, geteuid.
mode_t CambiarMascara(mode_t mascara);
uid_t UsuarioEfectivo();
// getpid.
pid_t Proceso();
// clock_gettime: the wall clock's seconds since 1970, and a monotonic
// count of nanoseconds.
std::int64_t Ahora();
std::uint64_t Nanosegundos();
// faccessat.
int Acceso(int dir, const char* ruta, int modo, int banderas);
// readlink and realpath.
ssize_t LeerEnlace(const char* ruta, char* destino, std::size_t cabida);
char* RutaReal(const char* ruta, char* destino);
// A directory opened for listing (open, then fdopendir); on failure the
// descriptor is closed again and errno says why. Its entries are named
// relative to dirfd() of the result. readdir, closedir (which closes the
// descriptor too).
DIR* AbrirDirectorio(const char* ruta);
struct dirent* LeerDirectorio(DIR* dir);
int CerrarDirectorio(DIR* dir);
// dup2, retried when interrupted.
int Duplicar(int viejo, int nuevo);
// pipe2.
int CrearTubo(int (&extremos)[2], int banderas);
// fork.
pid_t Bifurcar();
// setpgid: puts process `proceso` (0: this one) in the process group
// `grupo` (0: a new one of its own number).
int PonerGrupo(pid_t proceso, pid_t grupo);
// execv of `ruta` with the arguments given (at most 15); returns only on
// failure. Allocates nothing: it is called between fork and exec.
int Ejecutar(const char* ruta, std::initializer_list<const char*> argumentos);
// waitpid, retried when interrupted.
pid_t EsperarHijo(pid_t hijo, int* estado, int opciones);
// kill, raise, sigaction, sigprocmask, signal.
int EnviarSenal(pid_t destino, int senal);
int ElevarSenal(int senal);
int AccionDeSenal(int senal, const struct sigaction* nueva, struct sigaction* vieja);
int MascaraDeSenales(int como, const sigset_t* nueva, sigset_t* vieja);
ManejadorDeSenal PonerManejador(int senal, ManejadorDeSenal manejador);
// link, retried when interrupted: a second name for a file (a hard link);
// fails with EEXIST when the new name is taken.
int Enlazar(const char* existente, const char* nuevo);
// renameat2 with RENAME_EXCHANGE: exchanges two names in one step; EINVAL
// where the file system cannot.
int IntercambiarNombres(const char* a, const char* b);
// fsetxattr on an open file and getxattr from a path (links followed),
// retried when interrupted; the read returns the value's length.
int PonerAtributo(int fd, const char* nombre, const void* valor, std::size_t largo);
ssize_t LeerAtributo(const char* ruta, const char* nombre, void* valor, std::size_t largo);
// listxattr from a path (links followed), retried when interrupted: the
// names of the file's extended attributes, each ended by a NUL.
ssize_t ListarAtributos(const char* ruta, char* lista, std::size_t largo);
// statfs: what kind of file system holds a path.
int DatosDeSistemaDeFicheros(const char* ruta, struct statfs* fs);
// mkdir, retried when interrupted.
int CrearDirectorio(const char* ruta, mode_t modo);
// copy_file_range from the current offset of `origen` to that of
// `destino`, up to `cuantos` bytes, retried when interrupted: the bytes
// copied, 0 at the end.
ssize_t CopiarRango(int origen, int destino, std::size_t cuantos);
// The same from offset `*desde` of `origen` (advanced by what was
// copied), its position left alone.
ssize_t CopiarRangoDesde(int origen, off_t* desde, int destino, std::size_t cuantos);

// pwrite, one call from offset `desde` (retried only when interrupted).
ssize_t EscribirEn(int fd, const void* datos, std::size_t cuantos, off_t desde);
// ftruncate, retried when interrupted.
int Truncar(int fd, off_t largo);
// getcwd.
char* DirectorioActual(char* destino, std::size_t cabida);
// rmdir.
int BorrarDirectorio(const char* ruta);
// mmap, munmap and mremap (`nueva` is the new address, read only with
// MREMAP_FIXED); a failed map returns MAP_FAILED.
void* Proyectar(void* donde, std::size_t largo, int proteccion, int banderas, int fd,
                off_t desde);
int QuitarProyeccion(void* donde, std::size_t largo);
void* Reproyectar(void* viejo, std::size_t largo, std::size_t nuevo_largo, int banderas,
                  void* nueva);
// getpagesize.
int TamanoDePagina();

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later can become its standard input,
// output or error (and receive a report meant for the screen). Called
// first thing by both commands. Returns -1 when a closed one could not be
// filled.
int TaparDescriptoresEstandar();

// ---- almacen-datos ----
// localtime_r and mktime (the last entries of the table): a time in the
// local time zone and back, which they may read from the system's files;
// nullptr or -1 when it cannot be had.
struct tm* HoraDesglosada(time_t segundos, struct tm* tm);
time_t HoraDeFecha(struct tm* tm);

}  // namespace sistema
