/*
 * Builds the expected text of the two letters from fixed wording and field values set between
 * frame lines. Padding goes by characters, not bytes, so accented text still lines up with the
 * frame. Address parts go in unpadded, so the right border of that line moves with their length.
 */
#include "pruebas/apoyo/cartas.h"

#include <initializer_list>

#include "cp437/cp437.h"

namespace pruebas {

namespace {

// Right-aligned in `ancho` characters, never cut.
std::string Derecha(const std::string& s, std::size_t ancho) {
  // "Núñez" has 5 characters but 7 bytes in UTF-8; counting bytes would pad it two blanks short.
  const std::size_t n = cp437::ContarCaracteres(s);
  return (n < ancho ? std::string(ancho - n, ' ') : "") + s;
}

std::string Raya(const std::string& izquierda, const std::string& derecha) {
  std::string r = izquierda;
  // A bar is three bytes long, so the line is built by appending strings; a std::string filled
  // with one char could not hold it.
  for (int i = 0; i < 63; ++i) r += "═";
  return r + derecha;
}

// Built on each call: tests build their expected letters in the
// initialisers of their own globals, before this file's would be made.
std::string Superior() { return Raya("╔", "╗"); }
std::string Separador() { return Raya("╠", "╣"); }
std::string Inferior() { return Raya("╚", "╝"); }
std::string Vacia() { return "║" + std::string(63, ' ') + "║"; }
std::string Firma() { return "║ Atentamente : XXXXX   Director comercial de la empresa.       ║"; }

// The last line gets its CR LF too, so the form feed of the supply letter comes out as "\f\r\n".
std::string Lineas(std::initializer_list<std::string> lineas) {
  std::string r;
  for (const auto& l : lineas) r += l + "\r\n";
  return r;
}

}  // namespace

std::string CartaDeRechazo(const DatosCliente& c, int numero, const std::string& producto) {
  // Client numbers below 10 take one blank more after each address part.
  const bool corto = numero < 10;
  // The widths of the first line add up to 12 + 13 + 22 + 15 + 3 = 65. A name over 13 characters
  // is not cut and pushes the border out: 16 characters give a line of 68.
  return Lineas(
      {Superior(),
       "║ Cliente : " + Derecha(c.nombre, 13) + Derecha("RefCliente : ", 22) +
           Derecha(c.referencia, 15) + "  ║",
       Separador(),
       "║ Direccion :             C\\ " + c.direccion1 + (corto ? ".  " : ". ") + c.direccion2 +
           (corto ? ".  (" : ". (") + c.direccion3 + ").   ║",
       Separador(), "║ Lamentamos no poder atender su solicitud de   " + producto + "      ║",
       "║ por no poseer la cantidad de género requerida. Lamentamos las ║",
       "║ molestias, y le agradeceríamos que volviese a cursar su       ║",
       "║ solicitud dentro de unos días." + Derecha("║", 33), Vacia(), Firma(), Inferior()});
}

std::string CartaDeAprovisionamiento(const DatosProducto& p) {
  // Here the border itself is what gets padded: 14 characters of label, 30 of name and 21 ending
  // in the border make 65.
  return Lineas({Superior(), "║ Proveedor : " + Derecha(p.proveedor, 30) + Derecha("║", 21),
                 Separador(),
                 "║ Direccion :             C\\ " + p.direccion1 + ".  " + p.direccion2 + ".  (" +
                     p.direccion3 + ")." + Derecha("║", 3),
                 Separador(),
                 "║ Solicitud de envío del producto : " + Derecha(p.nombre, 12) + Derecha("║", 17),
                 Vacia(), "║ Se solicita el envío con caracter de urgencia del producto    ║",
                 "║ arriba especificado en la cantidad normalmente convenida.     ║", Vacia(),
                 Firma(), Inferior(), "\f"});
}

}  // namespace pruebas
