#include "datos/cartas.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "cp437/cp437.h"
#include "datos/comandos.h"
#include "datos/idioma.h"
#include "sistema/sistema.h"

namespace {

// Every letter of the program begins with this line, 65 characters.
const std::string kLineaDeArriba = std::string("\xC9") + std::string(63, '\xCD') + "\xBB";
// The width of a letter's frame, to which the date is set flush right.
constexpr std::size_t kAncho = 65;

// Code page 437 bytes as UTF-8: control bytes as they are (they are the
// line ends and form feeds of the stream), every other byte as its glyph.
void AUtf8(std::string& r, std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (b < 0x20 || b == 0x7F)
      r += static_cast<char>(b);
    else
      cp437::PonerUtf8(r, cp437::kUnicode[b]);
  }
}

// A line split into its text and its line end (CR LF, LF or none).
struct Partes {
  std::string_view texto, fin;
};
Partes Partir(std::string_view linea) {
  std::size_t corte = linea.size();
  if (linea.ends_with("\r\n"))
    corte -= 2;
  else if (linea.ends_with('\n'))
    corte -= 1;
  return {linea.substr(0, corte), linea.substr(corte)};
}

void UnaLinea(Paginador& p, std::string_view linea, std::string& r) {
  const auto [texto, fin] = Partir(linea);
  if (texto == "\f" && p.en_cartas) {
    // A letter's own form feed line: the page ends here.
    r += p.fin_salto;
    r += '\f';
    p.fin_salto = std::string(fin);
    p.saltado = true;
    return;
  }
  if (texto == kLineaDeArriba) {
    if (p.en_cartas && !p.saltado) r += '\f';
    p.fin_salto.clear();
    if (!p.fecha.empty()) {
      const std::size_t largo = cp437::ContarCaracteres(p.fecha);
      const std::string_view fin_fecha = fin.empty() ? std::string_view("\r\n") : fin;
      r.append(largo < kAncho ? kAncho - largo : 0, ' ');
      r += p.fecha;
      r += fin_fecha;
      r += fin_fecha;
    }
    p.en_cartas = true;
  } else {
    r += p.fin_salto;
    p.fin_salto.clear();
  }
  p.saltado = false;
  AUtf8(r, linea);
}

constexpr const char* kMeses[] = {"enero",      "febrero", "marzo",     "abril",
                                  "mayo",       "junio",   "julio",     "agosto",
                                  "septiembre", "octubre", "noviembre", "diciembre"};

}  // namespace

std::string FechaEnLetra(int anio, int mes, int dia, std::string_view lugar) {
  std::string r = lugar.empty() ? "" : std::string(lugar) + ", ";
  return r + std::to_string(dia) + " de " + kMeses[(mes - 1) % 12] + " de " + std::to_string(anio);
}

std::string Paginar(Paginador& p, std::string_view trozo, bool fin) {
  std::string r;
  for (std::size_t salto; (salto = trozo.find('\n')) != std::string_view::npos;) {
    p.linea.append(trozo.substr(0, salto + 1));
    trozo.remove_prefix(salto + 1);
    UnaLinea(p, p.linea, r);
    p.linea.clear();
  }
  p.linea.append(trozo);
  if (fin) {
    if (!p.linea.empty()) UnaLinea(p, p.linea, r);
    p.linea.clear();
    // Nothing follows the last form feed: its line end would make a page.
    p.fin_salto.clear();
  }
  return r;
}

int FiltrarCartas(const std::string& fecha, int entrada, int salida, std::ostream& errores) {
  Paginador p;
  p.fecha = fecha;
  char bloque[65536];
  for (;;) {
    const ssize_t n = sistema::Leer(entrada, bloque, sizeof bloque);
    if (n < 0) {
      errores << "almacen-datos: " << Tr("standard input: read failed:") << ' '
              << std::strerror(errno) << '\n';
      return kSalidaUso;
    }
    const std::string salen =
        Paginar(p, std::string_view(bloque, static_cast<std::size_t>(n)), n == 0);
    if (!salen.empty() && sistema::EscribirTodo(salida, salen.data(), salen.size()) != 0) {
      errores << "almacen-datos: " << Tr("standard output: write failed") << ": "
              << std::strerror(errno) << '\n';
      return kSalidaUso;
    }
    if (n == 0) return kSalidaBien;
  }
}
