/*
 * Writes a report line through the console's own calls, or as raw bytes when standard output goes
 * elsewhere.
 */
#include "consola/informe.h"

#include <unistd.h>

#include <string>

#include "consola/consola.h"
#include "sistema/sistema.h"

namespace consola {

void Informar(std::string_view linea) {
  if (SalidaEsConsola()) {
    EscribirEnConsola(linea);
    LineaEnConsola();
    SincronizarConsola();
  } else {
    SincronizarConsola();
    // Copied so that the line and its CR LF go out in one call.
    std::string texto(linea);
    texto += "\r\n";
    sistema::EscribirTodo(STDOUT_FILENO, texto.data(), texto.size());
  }
}

}  // namespace consola
