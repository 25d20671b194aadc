/*
 * Writes a tested line to a text target, and composes a page's fixed frame in a screen model of
 * its own.
 */
#include "comun/marcos.h"

#include "sistema/fallo.h"

void Renglon(FicheroDeTexto& destino, std::string_view texto, std::string_view fase,
             std::string_view paso) {
  CampoAlineado(destino, texto, 0);
  FinDeLinea(destino);
  Verificar(fase, paso);
}

Pantalla MarcoDePagina(std::span<const std::string_view> lineas, int primera_fila, int fila_aviso,
                       std::string_view aviso) {
  Pantalla p;
  int fila = primera_fila;
  for (const std::string_view linea : lineas) {
    // The row advances even for an empty line.
    p.IrA(1, fila++);
    p.Poner(linea);
  }
  p.IrA(1, fila_aviso);
  p.Poner(aviso);
  return p;
}
