// The screen model drawn on the Windows console with the classic calls:
// each changed row written whole with WriteConsoleOutputW (its code page
// 437 bytes as their Unicode glyphs), then the cursor put in place. No
// virtual-terminal sequences: the console's own cells are written, so row
// 25 column 80 fills without a scroll.
#pragma once

#include <windows.h>

#include <array>

#include "consola/pantalla.h"

// A model row as console cells in the given colours.
void CeldasDeFila(const Pantalla::Fila& fila, WORD atributos,
                  std::array<CHAR_INFO, Pantalla::kColumnas>& celdas);

class PantallaWindows {
 public:
  explicit PantallaWindows(HANDLE salida) : salida_(salida) {}
  // Brings the console in line with the model: the rows that differ from
  // what was drawn last (all of them the first time), and the cursor.
  // False when the console refused a call.
  bool Dibujar(const Pantalla& p);
  // Draws every row at the next Dibujar (after a resize, say).
  void Invalidar() { dibujada_ = false; }

 private:
  HANDLE salida_;
  bool dibujada_ = false;
  std::array<Pantalla::Fila, Pantalla::kFilas> ultima_{};
};
