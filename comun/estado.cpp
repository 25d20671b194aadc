/*
 * Draws a phase's closing message and prompt, with a result test under the caller's phase name
 * after each write and after the optional wait.
 */
#include "comun/estado.h"

#include "consola/consola.h"
#include "sistema/fallo.h"
#include "sistema/texto.h"

void PantallaDeEstado(std::string_view mensaje, std::string_view aviso, bool esperar,
                      std::string_view fase) {
  IrA(18, 12);
  CampoAlineado(Consola, mensaje, 0);
  Verificar(fase, "PantallaDeEstado");
  IrA(18, 14);
  CampoAlineado(Consola, aviso, 0);
  Verificar(fase, "PantallaDeEstado");
  if (esperar) {
    EsperarIntro();
    Verificar(fase, "EsperarIntro");
  }
}
