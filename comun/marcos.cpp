#include "comun/marcos.h"

#include "consola/consola.h"
#include "sistema/fallo.h"

void Renglon(FicheroDeTexto& destino, std::string_view texto, std::string_view fase,
             std::string_view paso) {
  CampoAlineado(destino, texto, 0);
  FinDeLinea(destino);
  Verificar(fase, paso);
}

void BordeDeFila(int fila, std::string_view fase, std::string_view paso) {
  IrA(65, fila);
  Renglon(Consola, kBorde, fase, paso);
}
