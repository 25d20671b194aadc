// The yardstick of the terminal: writes the bytes that a run of the
// program wrote, in the same writes, and does nothing else. It is the least
// a program can spend to show them.
//
//   almacen-repetidor CAPTURE WRITES [PRINTED PRINTER]
//
// WRITES lists the run's writes in order as 32-bit numbers: n > 0 is a
// write of the next n bytes of CAPTURE to standard output, n < 0 a write of
// the next -n bytes of PRINTED to the file PRINTER (created anew and
// appended to, as the program's printer file is); without PRINTED and
// PRINTER those writes are left out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<char> Leer(const char* ruta) {
  std::vector<char> datos;
  std::FILE* f = std::fopen(ruta, "rb");
  if (!f) {
    std::perror(ruta);
    return datos;
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) datos.insert(datos.end(), buf, buf + n);
  std::fclose(f);
  return datos;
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
  std::vector<char> datos;
  std::size_t hecho = 0;
  int fd = -1;

  bool Escribir(std::size_t n) {
    if (hecho + n > datos.size() || !EscribirTodo(fd, datos.data() + hecho, n)) return false;
    hecho += n;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: almacen-repetidor CAPTURE WRITES [PRINTED PRINTER]\n");
    return 2;
  }
  Flujo pantalla{Leer(argv[1]), 0, STDOUT_FILENO};
  const std::vector<char> crudos = Leer(argv[2]);
  std::vector<std::int32_t> escrituras(crudos.size() / sizeof(std::int32_t));
  std::memcpy(escrituras.data(), crudos.data(), escrituras.size() * sizeof(std::int32_t));
  Flujo impresora;
  if (argc == 5) {
    impresora.datos = Leer(argv[3]);
    impresora.fd = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (impresora.fd < 0) {
      std::perror(argv[4]);
      return 1;
    }
  }
  for (std::int32_t e : escrituras) {
    // Without PRINTED, the printer's writes are left out.
    const bool bien = e > 0 ? pantalla.Escribir(static_cast<std::size_t>(e))
                            : impresora.fd < 0 || impresora.Escribir(static_cast<std::size_t>(-e));
    if (!bien) return 1;
  }
  return pantalla.hecho == pantalla.datos.size() ? 0 : 1;
}
