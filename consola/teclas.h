// The key decoder: bytes that a terminal sends for keys, turned into the
// keys of a PC keyboard (a code page 437 character, or an extended key with
// its scan code). Pure: the waiting for the rest of a sequence is done by
// the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace teclas {

enum class Clase {
  Caracter,      // codigo: a code page 437 byte (13 Enter, 8 Backspace, ...)
  Extendida,     // codigo: the PC scan code of a key that gives no character
  Interrupcion,  // Ctrl-C (Ctrl-Break)
  Nada,          // bytes used up without a key (an unknown sequence, ...)
};

struct Tecla {
  Clase clase = Clase::Nada;
  std::uint8_t codigo = 0;
};

struct Resultado {
  bool completa = false;  // false: the bytes are the start of a longer key
  Tecla tecla;
  std::size_t usados = 0;  // bytes of the input that this key used
};

// Decodes the first key at the start of `bytes` (not empty).
// `sin_mas` says no further bytes will come soon (the wait after an ESC
// has expired), so a prefix must be settled now: a lone ESC is character
// 27, any other incomplete sequence is dropped.
// `utf8` says the input is UTF-8; otherwise bytes from 128 on are Latin-1.
Resultado Decodificar(std::string_view bytes, bool sin_mas, bool utf8);

}  // namespace teclas
