// The console's screen model as the in-process tests of the phases see it:
// a row as UTF-8, trailing blanks removed, and the screen lent to the
// system side for test programs that draw without opening the console.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"

namespace pruebas {

inline std::string FilaDeConsola(int fila) {
  const auto& f = ModeloDePantalla().FilaDe(fila);
  const std::string s =
      cp437::AUtf8(std::string_view(reinterpret_cast<const char*>(f.data()), f.size()));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Before the first test, the console lends the system side its screen and
// its waits, as a run's AbrirConsola does first: what the phases write to
// the console device lands in the model, with no terminal touched.
// Registered by the test program:
//   ::testing::AddGlobalTestEnvironment(new pruebas::PantallaPrestada);
class PantallaPrestada : public ::testing::Environment {
 public:
  void SetUp() override { PrestarPantalla(); }
};

}  // namespace pruebas
