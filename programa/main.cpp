#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "programa/secuencia.h"
#include "reglas/ajustes_impresora.h"
#include "sistema/errores.h"
#include "sistema/idioma.h"
#include "sistema/sistema.h"

#ifndef ALMACEN_LOCALEDIR_RELATIVO
#error "ALMACEN_LOCALEDIR_RELATIVO comes from the build"
#endif

namespace {

const char* Ayuda() {
  return Tr(R"(Usage: almacen [--help | --version]

The stock run of the warehouse, in the current directory: loads
Almacen.dat, handles the orders of Pedidos.dat for the clients of
Clientes.dat, writes supply requests to Aprovisi.dat and writes the new
stock back to Almacen.dat. Each screen waits for Enter.

Rejection letters go to the screen or to the printer, chosen at the
start of the order run. The printer is the path in LPT1 (a device, a
file that is appended to, or '|command'); when LPT1 is unset or empty,
the one line of the first settings file that has one:
$XDG_CONFIG_HOME/almacen/impresora (or ~/.config/almacen/impresora),
then /etc/almacen/impresora; else /dev/usb/lp0 or /dev/lp0.

  -h, --help     show this help and exit
  -V, --version  show the version and exit

Exit status: 0 after a complete run, the failure's code after a failed
operation (see almacen(1)), 255 after Ctrl-C.
)");
}

// Where the printer is now, and where that came from, under the help.
std::string ImpresoraAhora() {
  const ajustes::Impresora i = ajustes::ElegirImpresora();
  if (i.problema != ajustes::Problema::Ninguno)
    return Formato(Tr("The printer now: none; the settings file {1} {2}."),
                   {i.fichero, ajustes::ProblemaEnPalabras(i)}) +
           "\n";
  return Formato(Tr("The printer now: {1} ({2})."), {i.ruta, ajustes::OrigenEnPalabras(i)}) + "\n";
}

bool Es(const char* arg, const char* corta, const char* larga) {
  return std::strcmp(arg, corta) == 0 || std::strcmp(arg, larga) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard output would make the
  // stock file descriptor 1, and the failure report would land in it.
  if (sistema::TaparDescriptoresEstandar() != 0) return codigo::FalloGeneral;
  if (argc == 1) return EjecutarPrograma();
  if (argc == 2 && Es(argv[1], "-V", "--version")) {
    std::printf("almacen %s\n", ALMACEN_VERSION);
    return 0;
  }
  // Only the help and the argument errors speak the user's language: a run
  // never looks for the catalogue.
  PrepararIdioma(ALMACEN_LOCALEDIR_RELATIVO, LC_MESSAGES);
  if (argc == 2 && Es(argv[1], "-h", "--help")) {
    std::fputs(Ayuda(), stdout);
    std::fputs(("\n" + ImpresoraAhora()).c_str(), stdout);
    return 0;
  }
  // After a lone --help or --version, the argument that follows is the one
  // too many.
  const bool opcion = Es(argv[1], "-h", "--help") || Es(argv[1], "-V", "--version");
  std::fputs(("almacen: " +
              Formato(Tr("unexpected argument '{1}'; usage: almacen [--help | --version]"),
                      {argv[opcion ? 2 : 1]}) +
              "\n")
                 .c_str(),
             stderr);
  return 2;
}
