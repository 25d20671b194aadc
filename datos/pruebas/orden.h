// almacen-datos run in the test's process: a command line's exit status
// and what it wrote to each stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "datos/comandos.h"

namespace pruebas {

struct Resultado {
  int salida;
  std::string normal, errores;
};

inline Resultado Ejecutar(const std::vector<std::string>& argumentos) {
  std::ostringstream normal, errores;
  const int r = Principal(argumentos, normal, errores);
  return {r, normal.str(), errores.str()};
}

}  // namespace pruebas
