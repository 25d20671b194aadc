// The message catalogues compiled into the Windows programs, one per
// language of po/, in the binary form msgfmt writes.
#pragma once

#include <string_view>

namespace catalogo {

// Chooses the catalogue of a language ("es", or a locale name such as
// "es_ES.UTF-8" or "Spanish_Spain.1252"): false, and the messages in
// English, when none is compiled in for it.
bool Elegir(std::string_view idioma);

}  // namespace catalogo
