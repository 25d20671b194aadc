// The letters of almacen ready to post: a filter for the print pipeline
// that reads the printer's code page 437 stream (or "Aprovisi.dat"), cuts
// it into letters, each beginning with its top frame line, and writes them
// as UTF-8 with a form feed between two letters, so that each goes on a
// page of its own. A letter that already ends with a form feed line keeps
// that one and gets no second; the line end after such a form feed is left
// out when a letter or the end follows (the text filter of a print system
// would put it on the next page: a blank line above the letter, or a blank
// page at the end). Optionally the date, in Spanish, stands above each
// letter, outside its frame. The letters' own bytes are not changed.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

// The date line's text: "24 de diciembre de 2026", after "Madrid, " when
// a place is given.
std::string FechaEnLetra(int anio, int mes, int dia, std::string_view lugar);

// The filter's state between two pieces of the stream.
struct Paginador {
  std::string fecha;       // the date line's text (UTF-8), empty for none
  std::string linea;       // the bytes of a line not yet ended
  std::string fin_salto;   // the line end held back after a form feed
  bool en_cartas = false;  // a letter has begun
  bool saltado = false;    // the last thing out was a letter's form feed
};

// The UTF-8 output for the next piece of the stream; `fin` at its end.
std::string Paginar(Paginador& p, std::string_view trozo, bool fin);

// The whole filter from descriptor `entrada` to `salida`. Returns the exit
// status.
int FiltrarCartas(const std::string& fecha, int entrada, int salida, std::ostream& errores);
