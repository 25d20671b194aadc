#include "comun/marcos.h"

#include "sistema/fallo.h"

void Renglon(FicheroDeTexto& destino, std::string_view texto, std::string_view fase,
             std::string_view paso) {
  CampoAlineado(destino, texto, 0);
  FinDeLinea(destino);
  Verificar(fase, paso);
}

Pantalla MarcoDePagina(std::initializer_list<LineaDelMarco> lineas, int fila_aviso,
                       std::string_view aviso) {
  Pantalla p;
  for (const LineaDelMarco& l : lineas) {
    p.IrA(1, l.fila);
    p.Poner(l.texto);
  }
  p.IrA(1, fila_aviso);
  p.Poner(aviso);
  return p;
}
