// almacen-datos: the record files of almacen to and from CSV, and a
// pre-flight check of a directory.
#include <iostream>
#include <string>
#include <vector>

#include "datos/comandos.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  return Principal(argumentos, std::cout, std::cerr);
}
