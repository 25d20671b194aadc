// What the key reads of every host share: the extended key held back for
// the next LeerTecla, and the line that EsperarIntro takes up to Enter.
// Each host gives its own way to the next key and to the screen.
#pragma once

#include <cstdint>

#include "consola/teclas.h"

namespace consola {

// Characters that an input line keeps.
inline constexpr int kLargoLinea = 126;

// An extended key comes in two reads: 0 now, its code at the next one.
struct TeclaGuardada {
  bool hay = false;
  std::uint8_t codigo = 0;
};
std::uint8_t LeerTeclaDe(TeclaGuardada& guardada, teclas::Tecla (*siguiente)());

// Reads keys up to Enter: characters are echoed up to the line's length,
// Backspace takes the last one back, other keys are passed over. Forgets
// a held extended key first.
struct EcoDeLinea {
  void (*escribir)(char c);
  void (*retroceder)();  // the last echoed character off the screen
  void (*fin)();         // Enter: the cursor to the next line
};
void LeerLineaHastaIntro(TeclaGuardada& guardada, teclas::Tecla (*siguiente)(),
                         const EcoDeLinea& eco);

}  // namespace consola
