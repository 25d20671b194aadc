#include "sistema/sistema.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace sistema {

int Abrir(const char* ruta, int banderas, mode_t modo) {
  int fd;
  do {
    fd = ::open(ruta, banderas | O_CLOEXEC, modo);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t Leer(int fd, void* datos, std::size_t cuantos) {
  ssize_t n;
  do {
    n = ::read(fd, datos, cuantos);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Escribir(int fd, const void* datos, std::size_t cuantos) {
  ssize_t n;
  do {
    n = ::write(fd, datos, cuantos);
  } while (n < 0 && errno == EINTR);
  return n;
}

int EscribirTodo(int fd, const void* datos, std::size_t cuantos) {
  auto p = static_cast<const char*>(datos);
  while (cuantos > 0) {
    const ssize_t n = ::write(fd, p, cuantos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    p += n;
    cuantos -= static_cast<std::size_t>(n);
  }
  return 0;
}

int Cerrar(int fd) {
  // A close that is interrupted has still released the descriptor on
  // Linux; retrying could close someone else's.
  const int r = ::close(fd);
  if (r < 0 && errno == EINTR) return 0;
  return r;
}

int TaparDescriptoresEstandar() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Not close-on-exec: a print command started later inherits it as its
    // own standard descriptor. The lower ones are open by now, so the
    // lowest free number is this one.
    int nuevo;
    do {
      nuevo = ::open("/dev/null", O_RDWR);
    } while (nuevo < 0 && errno == EINTR);
    // Without /dev/null (a bare chroot) a path-only descriptor still holds
    // the place: reads and writes on it fail and reach no file.
    if (nuevo < 0) nuevo = ::open("/", O_PATH);
    if (nuevo < 0) return -1;
    if (nuevo != fd) {
      const int r = ::dup2(nuevo, fd);
      ::close(nuevo);
      if (r < 0) return -1;
    }
  }
  return 0;
}

int CrearTemporal(char* plantilla) { return ::mkostemp(plantilla, O_CLOEXEC); }

int Sincronizar(int fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r < 0 && errno == EINTR);
  return r;
}

int Enlazar(const char* existente, const char* nuevo) {
  int r;
  do {
    r = ::link(existente, nuevo);
  } while (r < 0 && errno == EINTR);
  return r;
}

int IntercambiarNombres(const char* a, const char* b) {
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int PonerAtributo(int fd, const char* nombre, const void* valor, std::size_t largo) {
  int r;
  do {
    r = ::fsetxattr(fd, nombre, valor, largo, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t LeerAtributo(const char* ruta, const char* nombre, void* valor, std::size_t largo) {
  ssize_t r;
  do {
    r = ::getxattr(ruta, nombre, valor, largo);
  } while (r < 0 && errno == EINTR);
  return r;
}

pid_t EsperarHijo(pid_t hijo, int* estado, int opciones) {
  pid_t r;
  do {
    r = ::waitpid(hijo, estado, opciones);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace sistema
