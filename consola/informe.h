// A report line where the user sees it, written once for every host's
// console on top of the console's own calls (consola/consola.h).
#pragma once

#include <string_view>

namespace consola {

// On the screen when standard output is the console, brought in line at
// once; else on standard output, once the console shows the screen.
void Informar(std::string_view linea);

}  // namespace consola
