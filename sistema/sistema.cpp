#include "sistema/sistema.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sistema {
namespace {

// The calls whose argument list varies, with the fixed one of the table.
int SistemaOpen(const char* ruta, int banderas, mode_t modo) {
  return ::open(ruta, banderas, modo);
}
int SistemaOpenat(int dir, const char* nombre, int banderas, mode_t modo) {
  return ::openat(dir, nombre, banderas, modo);
}
int SistemaFcntl(int fd, int orden, long argumento) { return ::fcntl(fd, orden, argumento); }
int SistemaIoctl(int fd, unsigned long peticion, void* argumento) {
  return ::ioctl(fd, peticion, argumento);
}
void* SistemaMremap(void* viejo, std::size_t largo, std::size_t nuevo_largo, int banderas,
                    void* nueva) {
  return ::mremap(viejo, largo, nuevo_largo, banderas, nueva);
}

}  // namespace

constexpr Tabla kOriginales = {
    .open = SistemaOpen,
    .openat = SistemaOpenat,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .close = ::close,
    .lseek = ::lseek,
    .fstat = ::fstat,
    .stat = ::stat,
    .fstatat = ::fstatat,
    .fsync = ::fsync,
    .rename = ::rename,
    .renameat2 = ::renameat2,
    .link = ::link,
    .fsetxattr = ::fsetxattr,
    .getxattr = ::getxattr,
    .listxattr = ::listxattr,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .flock = ::flock,
    .fcntl = SistemaFcntl,
    .ioctl = SistemaIoctl,
    .poll = ::poll,
    .isatty = ::isatty,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .mkostemp = ::mkostemp,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .umask = ::umask,
    .geteuid = ::geteuid,
    .getpid = ::getpid,
    .clock_gettime = ::clock_gettime,
    .faccessat = ::faccessat,
    .readlink = ::readlink,
    .realpath = ::realpath,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .dup2 = ::dup2,
    .pipe2 = ::pipe2,
    .fork = ::fork,
    .setpgid = ::setpgid,
    .execv = ::execv,
    .waitpid = ::waitpid,
    .kill = ::kill,
    .raise = ::raise,
    .sigaction = ::sigaction,
    .sigprocmask = ::sigprocmask,
    .signal = ::signal,
    .statfs = ::statfs,
    .mkdir = ::mkdir,
    .pwrite = ::pwrite,
    .ftruncate = ::ftruncate,
    .getcwd = ::getcwd,
    .rmdir = ::rmdir,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .mremap = SistemaMremap,
    .getpagesize = ::getpagesize,
    .copy_file_range = ::copy_file_range,
    .localtime_r = ::localtime_r,
    .mktime = ::mktime,
};
constinit Tabla tabla = kOriginales;

int TaparDescriptoresEstandar() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (tabla.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    // Not close-on-exec: a print command started later inherits it as its
    // own standard descriptor. The lower ones are open by now, so the
    // lowest free number is this one.
    int nuevo;
    do {
      nuevo = tabla.open("/dev/null", O_RDWR, 0);
    } while (nuevo < 0 && errno == EINTR);
    // Without /dev/null (a bare chroot) a path-only descriptor still holds
    // the place: reads and writes on it fail and reach no file.
    if (nuevo < 0) nuevo = tabla.open("/", O_PATH, 0);
    if (nuevo < 0) return -1;
    if (nuevo != fd) {
      const int r = tabla.dup2(nuevo, fd);
      tabla.close(nuevo);
      if (r < 0) return -1;
    }
  }
  return 0;
}

int IntercambiarNombres(const char* a, const char* b) {
  return tabla.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

}  // namespace sistema
