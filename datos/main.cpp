// almacen-datos: the record files of almacen to and from CSV, and a
// pre-flight check of a directory.
#include <iostream>
#include <string>
#include <vector>

#include "consola/sistema.h"
#include "datos/comandos.h"

int main(int argc, char** argv) {
  // Before anything opens a file, so that none becomes standard output.
  if (sistema::TaparDescriptoresEstandar() != 0) return kSalidaUso;
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  return Principal(argumentos, std::cout, std::cerr);
}
