/*
 * Hands SQLite's "unix" VFS a set of wrappers, so that its file, memory map and user calls go to
 * the functions of sistema instead of straight to the system. Each wrapper has the type SQLite
 * calls it with and passes the arguments on; one list pairs SQLite's names with them. One function
 * loads the library and installs the list; the other asks the VFS which function it holds now
 * under a name and compares it with the list. The replacement holds for the whole process, not for
 * one connection.
 */
#include "historia/llamadas_sqlite.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstddef>
#include <iterator>
#include <string>

#include "historia/biblioteca_sqlite.h"
#include "sistema/sistema.h"

namespace historia {
namespace {

// Each with the exact type SQLite calls it with.
int Open(const char* ruta, int banderas, int modo) {
  // SQLite calls "open" with three fixed arguments, so the mode is there even when no file is
  // created and no va_list is needed.
  return sistema::Abrir(ruta, banderas, static_cast<mode_t>(modo));
}
int Close(int fd) { return sistema::CerrarDescriptor(fd); }
// AT_FDCWD makes a relative path count from the working directory, as in plain access.
int Access(const char* ruta, int modo) { return sistema::Acceso(AT_FDCWD, ruta, modo, 0); }
char* Getcwd(char* destino, std::size_t cabida) {
  return sistema::DirectorioActual(destino, cabida);
}
int Stat(const char* ruta, struct stat* st) { return sistema::DatosDeRuta(ruta, st); }
int Fstat(int fd, struct stat* st) { return sistema::DatosDe(fd, st); }
int Ftruncate(int fd, off_t largo) { return sistema::Truncar(fd, largo); }
// SQLite's requests take an integer or a pointer (a lock's struct flock),
// or nothing: the argument is taken as the system's own fcntl takes it.
int Fcntl(int fd, int orden, ...) {
  va_list resto;
  va_start(resto, orden);
  void* argumento = va_arg(resto, void*);
  va_end(resto);
  // A long is as wide as a pointer on Linux, so the address of a struct flock survives the
  // conversion.
  return sistema::Controlar(fd, orden, reinterpret_cast<long>(argumento));
}
ssize_t Read(int fd, void* datos, std::size_t cuantos) { return sistema::Leer(fd, datos, cuantos); }
ssize_t Pread(int fd, void* datos, std::size_t cuantos, off_t desde) {
  return sistema::LeerEn(fd, datos, cuantos, desde);
}
ssize_t Write(int fd, const void* datos, std::size_t cuantos) {
  // The count goes back as it is: SQLite itself goes on after a short write.
  return sistema::EscribirUnaVez(fd, datos, cuantos);
}
ssize_t Pwrite(int fd, const void* datos, std::size_t cuantos, off_t desde) {
  return sistema::EscribirEn(fd, datos, cuantos, desde);
}
int Fchmod(int fd, mode_t modo) { return sistema::CambiarPermisos(fd, modo); }
int Unlink(const char* ruta) { return sistema::Borrar(ruta); }
int Mkdir(const char* ruta, mode_t modo) { return sistema::CrearDirectorio(ruta, modo); }
int Rmdir(const char* ruta) { return sistema::BorrarDirectorio(ruta); }
int Fchown(int fd, uid_t dueno, gid_t grupo) { return sistema::CambiarDueno(fd, dueno, grupo); }
uid_t Geteuid() { return sistema::UsuarioEfectivo(); }
void* Mmap(void* donde, std::size_t largo, int proteccion, int banderas, int fd, off_t desde) {
  return sistema::Proyectar(donde, largo, proteccion, banderas, fd, desde);
}
int Munmap(void* donde, std::size_t largo) { return sistema::QuitarProyeccion(donde, largo); }
void* Mremap(void* viejo, std::size_t largo, std::size_t nuevo_largo, int banderas, ...) {
  void* nueva = nullptr;
  // The fifth argument is passed only with MREMAP_FIXED; reading it without that flag would be
  // undefined, so nueva stays null.
  if (banderas & MREMAP_FIXED) {
    va_list resto;
    va_start(resto, banderas);
    nueva = va_arg(resto, void*);
    va_end(resto);
  }
  return sistema::Reproyectar(viejo, largo, nuevo_largo, banderas, nueva);
}
int Getpagesize() { return sistema::TamanoDePagina(); }
ssize_t Readlink(const char* ruta, char* destino, std::size_t cabida) {
  return sistema::LeerEnlace(ruta, destino, cabida);
}
int Lstat(const char* ruta, struct stat* st) {
  // Without AT_SYMLINK_NOFOLLOW this would describe a link's target, and SQLite could not tell
  // that a path is a link to be resolved.
  return sistema::DatosEn(AT_FDCWD, ruta, st, AT_SYMLINK_NOFOLLOW);
}

struct Llamada {
  const char* nombre;
  sqlite3_syscall_ptr funcion;
};
// SQLite casts the pointer back to its own type for that name before calling, so a wrapper whose
// signature differs would compile here and be undefined when called.
template <typename F>
constexpr sqlite3_syscall_ptr Generica(F* f) {
  return reinterpret_cast<sqlite3_syscall_ptr>(f);
}
// The names SQLite gives its calls. Where it has a 32-bit and a 64-bit
// offset form, both are given the table's (off_t is 64 bits here).
const Llamada kLlamadas[] = {
    {"open", Generica(Open)},           {"close", Generica(Close)},
    {"access", Generica(Access)},       {"getcwd", Generica(Getcwd)},
    {"stat", Generica(Stat)},           {"fstat", Generica(Fstat)},
    {"ftruncate", Generica(Ftruncate)}, {"fcntl", Generica(Fcntl)},
    {"read", Generica(Read)},           {"pread", Generica(Pread)},
    {"pread64", Generica(Pread)},       {"write", Generica(Write)},
    {"pwrite", Generica(Pwrite)},       {"pwrite64", Generica(Pwrite)},
    {"fchmod", Generica(Fchmod)},       {"unlink", Generica(Unlink)},
    {"mkdir", Generica(Mkdir)},         {"rmdir", Generica(Rmdir)},
    {"fchown", Generica(Fchown)},       {"geteuid", Generica(Geteuid)},
    {"mmap", Generica(Mmap)},           {"munmap", Generica(Munmap)},
    {"mremap", Generica(Mremap)},       {"getpagesize", Generica(Getpagesize)},
    {"readlink", Generica(Readlink)},   {"lstat", Generica(Lstat)},
};
static_assert(sizeof(off_t) == 8, "pread64 and pwrite64 take the table's pread and pwrite");

// SQLite's own functions made of the calls above: opening a file's
// directory to flush it opens it with "open".
constexpr std::string_view kHechasDeOtras[] = {"openDirectory"};

}  // namespace

// Calling it again sets the same pointers. False means that nothing was replaced.
bool EncaminarLlamadasDeSqlite() {
  if (std::string motivo; !CargarSqlite(motivo)) return false;
  sqlite3_vfs* vfs = Sql().vfs_find("unix");
  // The system call members came with version 3 of the structure; an older one ends before them,
  // so this test must precede their use.
  if (vfs == nullptr || vfs->iVersion < 3) return false;
  // A name this SQLite does not offer is a call it does not make.
  for (const Llamada& l : kLlamadas) vfs->xSetSystemCall(vfs, l.nombre, l.funcion);
  return true;
}

// True when a call under this name ends in a wrapper. A name in neither list gives false, which is
// how a call that a newer SQLite adds shows up.
bool EncaminadaPorLaTabla(std::string_view nombre) {
  for (std::string_view n : kHechasDeOtras)
    if (n == nombre) return true;
  if (std::string motivo; !CargarSqlite(motivo)) return false;
  sqlite3_vfs* vfs = Sql().vfs_find("unix");
  if (vfs == nullptr) return false;
  // xGetSystemCall needs a terminated string, which a string_view does not promise.
  const std::string nombre_c(nombre);
  const sqlite3_syscall_ptr ahora = vfs->xGetSystemCall(vfs, nombre_c.c_str());
  // For "pread64" the pointer must be Pread: true once installed, false while SQLite's default is
  // there. A name this SQLite lacks yields null, which equals no wrapper.
  for (const Llamada& l : kLlamadas)
    if (nombre == l.nombre) return ahora == l.funcion;
  return false;
}

}  // namespace historia
