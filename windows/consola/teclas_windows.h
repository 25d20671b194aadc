// The keys of the Windows console: a key event of ReadConsoleInputW turned
// into the bytes xterm sends for that key, which the key decoder then
// reads as on Linux. So both systems give the same PC key codes from the
// one table of keys (consola/teclas.cpp).
#pragma once

#include <windows.h>

#include <string>

#include "consola/teclas.h"

namespace teclas {

// The xterm bytes of a key event; empty for an event that is no key (a key
// released, a modifier or a lock key alone). The repeat count is the
// caller's: this is one press.
std::string ComoXterm(const KEY_EVENT_RECORD& evento);

// The key of an event, through the decoder; Nada when it is none.
Tecla DeEventoDeConsola(const KEY_EVENT_RECORD& evento);

}  // namespace teclas
