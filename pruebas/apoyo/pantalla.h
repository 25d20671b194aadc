// A row of the console's screen model as UTF-8, trailing blanks removed:
// what the in-process tests of the phases compare the screen with.
#pragma once

#include <string>
#include <string_view>

#include "consola/pantalla.h"
#include "cp437/cp437.h"

namespace pruebas {

inline std::string FilaDeConsola(int fila) {
  const auto& f = ModeloDePantalla().FilaDe(fila);
  const std::string s =
      cp437::AUtf8(std::string_view(reinterpret_cast<const char*>(f.data()), f.size()));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace pruebas
