/*
 * Turns keys into single bytes for one caller at a time, or takes them up to Enter, echoing the
 * characters without storing them.
 */
#include "consola/lectura.h"

namespace consola {

std::uint8_t LeerTeclaDe(TeclaGuardada& guardada, teclas::Tecla (*siguiente)()) {
  if (guardada.hay) {
    guardada.hay = false;
    return guardada.codigo;
  }
  const teclas::Tecla t = siguiente();
  if (t.clase == teclas::Clase::Extendida) {
    guardada = {true, t.codigo};
    return 0;
  }
  return t.codigo;
}

void LeerLineaHastaIntro(TeclaGuardada& guardada, teclas::Tecla (*siguiente)(),
                         const EcoDeLinea& eco) {
  guardada.hay = false;
  int guardados = 0;
  for (;;) {
    const teclas::Tecla t = siguiente();
    if (t.clase != teclas::Clase::Caracter) continue;  // extended keys
    if (t.codigo == 13) {
      eco.fin();
      return;
    }
    if (t.codigo == 8) {
      // Only what this line echoed can be taken back, never text that stood before it.
      if (guardados > 0) {
        --guardados;
        eco.retroceder();
      }
      continue;
    }
    // On a full line characters are dropped unechoed, while Backspace and Enter, handled above,
    // still work.
    if (t.codigo < 32 || guardados >= kLargoLinea) continue;
    ++guardados;
    eco.escribir(static_cast<char>(t.codigo));
  }
}

}  // namespace consola
