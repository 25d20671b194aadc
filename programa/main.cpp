#include <cstdio>
#include <cstring>

#include "programa/secuencia.h"
#include "sistema/errores.h"
#include "sistema/sistema.h"

namespace {

constexpr const char* kAyuda =
    "Usage: almacen [--help | --version]\n"
    "\n"
    "The stock run of the warehouse, in the current directory: loads\n"
    "Almacen.dat, handles the orders of Pedidos.dat for the clients of\n"
    "Clientes.dat, writes supply requests to Aprovisi.dat and writes the new\n"
    "stock back to Almacen.dat. Each screen waits for Enter.\n"
    "\n"
    "Rejection letters go to the screen or to the printer, chosen at the\n"
    "start of the order run. The printer is the path in LPT1 (a device, a\n"
    "file that is appended to, or '|command'); by default /dev/usb/lp0 or\n"
    "/dev/lp0.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a complete run, the failure's code after a failed\n"
    "operation (see almacen(1)), 255 after Ctrl-C.\n";

bool Es(const char* arg, const char* corta, const char* larga) {
  return std::strcmp(arg, corta) == 0 || std::strcmp(arg, larga) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard output would make the
  // stock file descriptor 1, and the failure report would land in it.
  if (sistema::TaparDescriptoresEstandar() != 0) return codigo::FalloGeneral;
  if (argc == 1) return EjecutarPrograma();
  if (argc == 2 && Es(argv[1], "-h", "--help")) {
    std::fputs(kAyuda, stdout);
    return 0;
  }
  if (argc == 2 && Es(argv[1], "-V", "--version")) {
    std::printf("almacen %s\n", ALMACEN_VERSION);
    return 0;
  }
  // After a lone --help or --version, the argument that follows is the one
  // too many.
  const bool opcion = Es(argv[1], "-h", "--help") || Es(argv[1], "-V", "--version");
  std::fprintf(stderr, "almacen: unexpected argument '%s'; usage: almacen [--help | --version]\n",
               argv[opcion ? 2 : 1]);
  return 2;
}
