// The framed pages (the note, the letter of apology on the screen and on
// paper, the supply letter): their frame lines, and the one way they write
// their fields.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "sistema/texto.h"

inline constexpr std::string_view kMarcoSuperior =
    "╔═══════════════════════════════════════════════════════════════╗"_437;
inline constexpr std::string_view kMarcoSeparador =
    "╠═══════════════════════════════════════════════════════════════╣"_437;
inline constexpr std::string_view kMarcoInferior =
    "╚═══════════════════════════════════════════════════════════════╝"_437;
inline constexpr std::string_view kBorde = "║"_437;
// A line with nothing but its two borders.
inline constexpr std::string_view kLineaEnBlanco =
    "║                                                               ║"_437;

static_assert(kMarcoSuperior.size() == 65 && kMarcoSeparador.size() == 65 &&
              kMarcoInferior.size() == 65 && kLineaEnBlanco.size() == 65);

// The signature line of both letters.
inline constexpr std::string_view kLineaFirma =
    "║ Atentamente : XXXXX   Director comercial de la empresa.       ║"_437;
static_assert(kLineaFirma.size() == 65);

// A whole line on a text target: the text, the line end, the result test.
void Renglon(FicheroDeTexto& destino, std::string_view texto, std::string_view fase,
             std::string_view paso);

// ---- The two writers of a page ----------------------------------------------
//
// Both take the same calls: `Campo` writes a value right-aligned in a width
// (spaces first, never cut), so that a page's rows are written the same way
// whatever they go to.

// A page written line by line to a text target (the printer, a text file):
// a line ends with CR LF and the page's result test, `prueba()`.
template <typename Prueba>
class HojaDeTexto {
 public:
  HojaDeTexto(FicheroDeTexto& destino, Prueba prueba) : destino_(destino), prueba_(prueba) {}

  void Campo(std::string_view texto, int ancho = 0) { CampoAlineado(destino_, texto, ancho); }
  void Campo(long long valor, int ancho = 0) { CampoAlineado(destino_, valor, ancho); }
  void Fin() {
    FinDeLinea(destino_);
    prueba_();
  }
  void Linea(std::string_view texto) {
    Campo(texto);
    Fin();
  }

 private:
  FicheroDeTexto& destino_;
  Prueba prueba_;
};

// A row of a page of the screen, composed apart into `destino` and then
// put over the page's fixed frame with the page's other rows
// (PonerPantalla): no call per field on the way to the console. The row
// starts blank at column 1. Text past column 80 is dropped: on the console
// it would run onto the next row, which every page writes over from
// column 1 afterwards with a frame line longer than any row runs over.
class FilaDePantalla {
 public:
  FilaDePantalla(FilaCompuesta& destino, int fila) : celdas_(destino.celdas) {
    destino.fila = fila;
    celdas_.fill(' ');
  }
  FilaDePantalla(const FilaDePantalla&) = delete;
  FilaDePantalla& operator=(const FilaDePantalla&) = delete;

  void Campo(std::string_view texto, int ancho = 0) {
    if (ancho > static_cast<int>(texto.size())) Poner(kBlancos.substr(0, ancho - texto.size()));
    Poner(texto);
  }
  void Campo(long long valor, int ancho = 0) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, valor);
    Campo(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), ancho);
  }
  void IrA(int columna) { columna_ = columna; }
  // The right border at column 65 whatever the data (over it where the
  // data runs further).
  void Borde() {
    IrA(65);
    Poner(kBorde);
  }

 private:
  // Wider than any field's padding.
  static constexpr std::string_view kBlancos = "                              ";

  void Poner(std::string_view texto) {
    if (columna_ <= Pantalla::kColumnas && !texto.empty()) {
      const auto sitio = static_cast<std::size_t>(Pantalla::kColumnas - columna_ + 1);
      std::memcpy(&celdas_[static_cast<std::size_t>(columna_ - 1)], texto.data(),
                  std::min(sitio, texto.size()));
    }
    columna_ += static_cast<int>(texto.size());
  }

  Pantalla::Fila& celdas_;
  int columna_ = 1;
};

// A page's fixed frame: its lines at column 1 of the rows from
// `primera_fila` on (an empty one leaves its row blank, for the data), then
// the prompt on its row, the cursor after it.
Pantalla MarcoDePagina(std::span<const std::string_view> lineas, int primera_fila, int fila_aviso,
                       std::string_view aviso);

// The address of a client or of a supplier, in the flow of its row:
// "Direccion1.  Direccion2.  (Direccion3)." (`punto` and `parentesis` stand
// for ".  " and ".  (" where a page writes them shorter).
template <typename Hoja, typename ConDireccion>
void CampoDireccion(Hoja& hoja, const ConDireccion& registro, std::string_view punto = ".  ",
                    std::string_view parentesis = ".  (") {
  hoja.Campo(registro.Direccion1.Texto());
  hoja.Campo(punto);
  hoja.Campo(registro.Direccion2.Texto());
  hoja.Campo(parentesis);
  hoja.Campo(registro.Direccion3.Texto());
  hoja.Campo(").");
}
