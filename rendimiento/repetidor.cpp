// The yardstick of the terminal: writes the bytes that a run of the
// program wrote, in the same writes, and does nothing else. It is the least
// a program can spend to show them.
//
//   almacen-repetidor [--listo FD] [--responde] CAPTURE WRITES [PRINTED PRINTER]
//
// WRITES lists the run's writes in order as 32-bit numbers: n > 0 is a
// write of the next n bytes of CAPTURE to standard output, n < 0 a write of
// the next -n bytes of PRINTED to the file PRINTER (created anew and
// appended to, as the program's printer file is); without PRINTED and
// PRINTER those writes are left out. A write of 0 bytes writes nothing.
//
// Every file is mapped and read into memory before the first write; with
// --listo, one byte on descriptor FD then says that the writes begin.
// With --responde, the writes after the first each wait for one key read
// from standard input: a program that answers each key with its screen.
// A key other than Enter is the menu's choice, answered only with the
// Enter after it, as the program does.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Mapa {
  const char* datos = nullptr;
  std::size_t tamano = 0;
};

// The whole file, mapped and its pages brought in now.
bool Mapear(const char* ruta, Mapa& m) {
  const int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(ruta);
    return false;
  }
  m.tamano = static_cast<std::size_t>(st.st_size);
  if (m.tamano > 0) {
    void* p = ::mmap(nullptr, m.tamano, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      std::perror(ruta);
      ::close(fd);
      return false;
    }
    m.datos = static_cast<const char*>(p);
    // Touch every page, in case the system brought in fewer than asked.
    volatile char suma = 0;
    for (std::size_t i = 0; i < m.tamano; i += 4096) suma = static_cast<char>(suma + m.datos[i]);
  }
  ::close(fd);
  return true;
}

bool EscribirTodo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

struct Flujo {
  Mapa mapa;
  std::size_t hecho = 0;
  int fd = -1;

  bool Escribir(std::size_t n) {
    if (hecho + n > mapa.tamano || !EscribirTodo(fd, mapa.datos + hecho, n)) return false;
    hecho += n;
    return true;
  }
};

bool LeerUna(char& c) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool LeerTecla() {
  char c;
  if (!LeerUna(c)) return false;
  return c == '\r' || LeerUna(c);
}

}  // namespace

int main(int argc, char** argv) {
  int listo = -1;
  bool responde = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--listo") == 0 && i + 1 < argc)
      listo = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--responde") == 0)
      responde = true;
    else
      break;
  }
  const int resto = argc - i;
  if (resto != 2 && resto != 4) {
    std::fprintf(
        stderr,
        "usage: almacen-repetidor [--listo FD] [--responde] CAPTURE WRITES [PRINTED PRINTER]\n");
    return 2;
  }
  char** a = argv + i;
  Flujo pantalla;
  pantalla.fd = STDOUT_FILENO;
  Mapa lista;
  if (!Mapear(a[0], pantalla.mapa) || !Mapear(a[1], lista)) return 1;
  const std::size_t cuantas = lista.tamano / sizeof(std::int32_t);
  Flujo impresora;
  if (resto == 4) {
    if (!Mapear(a[2], impresora.mapa)) return 1;
    impresora.fd = ::open(a[3], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (impresora.fd < 0) {
      std::perror(a[3]);
      return 1;
    }
  }
  if (listo >= 0 && (::write(listo, "L", 1) != 1 || ::close(listo) != 0)) return 1;
  for (std::size_t k = 0; k < cuantas; ++k) {
    std::int32_t e;
    std::memcpy(&e, lista.datos + k * sizeof e, sizeof e);
    if (responde && k > 0 && !LeerTecla()) return 1;
    if (e == 0) continue;
    // Without PRINTED, the printer's writes are left out.
    const bool bien = e > 0 ? pantalla.Escribir(static_cast<std::size_t>(e))
                            : impresora.fd < 0 || impresora.Escribir(static_cast<std::size_t>(-e));
    if (!bien) return 1;
  }
  return pantalla.hecho == pantalla.mapa.tamano ? 0 : 1;
}
