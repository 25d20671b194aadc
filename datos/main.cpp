// almacen-datos: the record files of almacen to and from CSV, and a
// pre-flight check of a directory.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "datos/comandos.h"
#include "datos/idioma.h"
#include "sistema/sistema.h"

#ifndef ALMACEN_LOCALEDIR_RELATIVO
#error "ALMACEN_LOCALEDIR_RELATIVO comes from the build"
#endif

int main(int argc, char** argv) {
  // Before anything opens a file, so that none becomes standard output.
  if (sistema::TaparDescriptoresEstandar() != 0) return kSalidaUso;
  std::ios::sync_with_stdio(false);
  PrepararIdioma(ALMACEN_LOCALEDIR_RELATIVO, LC_ALL);
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  return Principal(argumentos, std::cout, std::cerr);
}
