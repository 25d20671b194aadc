// The console: an 80 x 25 text screen with cursor addressing, and the
// keyboard. The screen is kept as a model and the terminal brought in line
// with it before every key read, before an operation that can fail, at the
// end and on Ctrl-C.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "consola/pantalla.h"

// Makes the console ready: the screen lent to the system side, terminal
// settings saved and raw, signal handlers installed. The screen is not
// cleared.
void AbrirConsola();
// The first step of AbrirConsola alone: the console lends the system side
// its screen and its waits (see sistema/final.h), so that text written to
// the console device lands in the model. For tests that draw into the
// model without a terminal.
void PrestarPantalla();
// Normal end: the terminal shows the model and gets its settings back.
void CerrarConsola();

void BorrarPantalla();
void IrA(int columna, int fila);
void BorrarFinDeLinea();
std::uint8_t LeerTecla();
// Reads one input line with echo until Enter and throws it away.
void EsperarIntro();

// Writes code page 437 bytes at the cursor, each as its glyph.
void EscribirEnConsola(std::string_view bytes);
// The line end on the console: CR then LF.
void LineaEnConsola();
// A page composed apart (a framed note): the whole screen, cursor
// included, becomes its fixed frame, made once, with its rows that carry
// data over it: a few copies in place of a write per field. It counts as
// a clear of the screen.
struct FilaCompuesta {
  int fila;
  Pantalla::Fila celdas;
};
void PonerPantalla(const Pantalla& marco, std::span<const FilaCompuesta> filas);

// Brings the terminal in line with the model (nothing when it already is).
void SincronizarConsola();
// Gives the terminal its settings back; safe to call more than once.
void RestaurarTerminal() noexcept;

// The model, for tests.
Pantalla& ModeloDePantalla();

// True when standard output is the console's terminal.
bool SalidaEsConsola();
