// The screen: writes change the model only; the terminal is brought in line
// with the model in one write, sending the rows that changed, whenever
// someone could look at it (see consola.cpp for when).
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "consola/consola.h"
#include "consola/estado.h"
#include "cp437/cp437.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace consola {

namespace {

TablaDeGlifos HacerTabla(bool utf8) {
  TablaDeGlifos t{};
  for (std::size_t b = 0; b < t.size(); ++b) {
    std::string s;
    if (utf8)
      cp437::PonerUtf8(s, b == 0 ? U' ' : cp437::kUnicode[b]);
    else
      s += cp437::AsciiDe(static_cast<std::uint8_t>(b));
    std::memcpy(t[b].bytes, s.data(), s.size());
    t[b].largo = static_cast<std::uint8_t>(s.size());
  }
  return t;
}

// The printable ASCII bytes (0x20 to 0x7E) are their own glyphs in both
// tables, so a run of them is copied as it is, eight cells at a time.
bool AsciiTalCual(const TablaDeGlifos& t) {
  for (std::size_t b = 0x20; b < 0x7F; ++b)
    if (t[b].largo != 1 || t[b].bytes[0] != static_cast<char>(b)) return false;
  return true;
}

using Ocho = std::uint64_t;
constexpr Ocho kUnos = 0x0101010101010101;

Ocho OchoCeldas(const std::uint8_t* p) {
  Ocho w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The index (0 to 7) of the first and of the last cell of eight whose bits
// are set in `x` (not 0), in memory order.
int PrimeraDeOcho(Ocho x) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(x) / 8;
  else
    return std::countl_zero(x) / 8;
}
int UltimaDeOcho(Ocho x) {
  if constexpr (std::endian::native == std::endian::little)
    return 7 - std::countl_zero(x) / 8;
  else
    return 7 - std::countr_zero(x) / 8;
}

// The cells of eight that are not printable ASCII, each marked by its top
// bit: a byte of 0x80 or more, one under 0x20 (subtracting 0x20 borrows),
// 0x7F (adding 1 carries). Every such cell is marked; a borrow or a carry
// out of one may also mark its printable neighbour, which then only goes
// the slow way, glyph by glyph. So the cells before the first mark are
// printable, on either byte order.
Ocho NoImprimibles(Ocho w) { return (w | (w - 0x20 * kUnos) | (w + kUnos)) & (0x80 * kUnos); }

// The first cell, from 0, where the rows differ within `columnas`;
// `columnas` when they do not.
int PrimeraDistinta(const Pantalla::Fila& a, const Pantalla::Fila& b, int columnas) {
  int c = 0;
  for (; c + 8 <= columnas; c += 8)
    if (const Ocho x = OchoCeldas(&a[static_cast<std::size_t>(c)]) ^
                       OchoCeldas(&b[static_cast<std::size_t>(c)]))
      return c + PrimeraDeOcho(x);
  while (c < columnas && a[static_cast<std::size_t>(c)] == b[static_cast<std::size_t>(c)]) ++c;
  return c;
}

// The last cell before `columnas` where the rows differ; they differ
// somewhere before it.
int UltimaDistinta(const Pantalla::Fila& a, const Pantalla::Fila& b, int columnas) {
  int c = columnas;
  for (; c >= 8; c -= 8)
    if (const Ocho x = OchoCeldas(&a[static_cast<std::size_t>(c - 8)]) ^
                       OchoCeldas(&b[static_cast<std::size_t>(c - 8)]))
      return c - 8 + UltimaDeOcho(x);
  do --c;
  while (a[static_cast<std::size_t>(c)] == b[static_cast<std::size_t>(c)]);
  return c;
}

// The last cell of the row that is not a blank, -1 for a blank row.
int UltimaNoBlanca(const Pantalla::Fila& f) {
  static_assert(Pantalla::kColumnas % 8 == 0);
  for (int c = Pantalla::kColumnas; c > 0; c -= 8)
    if (const Ocho x = OchoCeldas(&f[static_cast<std::size_t>(c - 8)]) ^ (' ' * kUnos))
      return c - 8 + UltimaDeOcho(x);
  return -1;
}

char* PonerPosicion(char* p, int fila, int columna) {
  *p++ = '\x1b';
  *p++ = '[';
  p = std::to_chars(p, p + 4, fila).ptr;
  *p++ = ';';
  p = std::to_chars(p, p + 4, columna).ptr;
  *p++ = 'H';
  return p;
}

char* PonerTexto(char* p, std::string_view t) {
  std::memcpy(p, t.data(), t.size());
  return p + t.size();
}

// The terminal's bytes for each code page 437 byte, and whether the
// printable ASCII ones are their own (then copied eight cells at a time).
struct Juego {
  const TablaDeGlifos& glifos;
  bool tal_cual;
};

const Juego& JuegoActual() {
  static const TablaDeGlifos utf8 = HacerTabla(true), ascii = HacerTabla(false);
  static const Juego de_utf8{utf8, AsciiTalCual(utf8)}, de_ascii{ascii, AsciiTalCual(ascii)};
  return estado.utf8 ? de_utf8 : de_ascii;
}

// The cells from `desde` to `hasta` (both in) as the terminal's bytes: a
// run of printable ASCII eight cells at a time, the rest glyph by glyph. A
// glyph's copy may write up to 3 bytes past its end, and a copy of eight
// cells up to 7: the room has them.
char* PonerCeldas(char* p, const Juego& juego, const Pantalla::Fila& f, int desde, int hasta) {
  int c = desde;
  while (c <= hasta) {
    if (juego.tal_cual && c + 8 <= Pantalla::kColumnas) {
      const Ocho w = OchoCeldas(&f[static_cast<std::size_t>(c)]);
      const Ocho malas = NoImprimibles(w);
      const int buenas = malas == 0 ? 8 : PrimeraDeOcho(malas);
      const int n = std::min(buenas, hasta + 1 - c);
      std::memcpy(p, &w, sizeof w);
      p += n;
      c += n;
      if (buenas == 8 || c > hasta) continue;
    }
    const Glifo& g = juego.glifos[f[static_cast<std::size_t>(c)]];
    std::memcpy(p, g.bytes, sizeof g.bytes);
    p += g.largo;
    ++c;
  }
  return p;
}

// The line over the last row the terminal shows of the screen: while the
// window is smaller than the screen, what it lacks (in reverse video); else
// the system side's notice of a wait. False when there is none.
bool ComponerPie(Pantalla::Fila& pie, bool pequena) {
  const Salida& s = estado.salida;
  const int largo_aviso = s.largo_aviso;
  if (pequena) {
    pie.fill(' ');
    char* p = reinterpret_cast<char*>(pie.data());
    p = PonerTexto(p, "Ventana de ");
    p = std::to_chars(p, p + 5, s.columnas).ptr;
    p = PonerTexto(p, " x ");
    p = std::to_chars(p, p + 5, s.filas).ptr;
    PonerTexto(p, ": el programa necesita 80 x 25");
    return true;
  }
  if (largo_aviso > 0) {
    pie.fill(' ');
    std::memcpy(pie.data(), s.aviso, static_cast<std::size_t>(largo_aviso));
    return true;
  }
  return false;
}

// The bytes that turn the terminal's row `r` (`vieja`) into `nueva`, up to
// `columnas`: from the first cell that differs to the last, and past the
// last character of the new row an erase, which is shorter than blanks.
// The rows differ.
char* ComponerFila(char* p, const Juego& juego, int r, const Pantalla::Fila& nueva,
                   const Pantalla::Fila& vieja, int columnas, bool inversa_posible) {
  const int primera = PrimeraDistinta(nueva, vieja, columnas);
  const int ultima = UltimaDistinta(nueva, vieja, columnas);
  const int fin_texto = UltimaNoBlanca(nueva);
  p = PonerPosicion(p, r, primera + 1);
  const int hasta = std::min(ultima, fin_texto);
  const bool inversa = inversa_posible && hasta >= primera;
  if (inversa) p = PonerTexto(p, "\x1b[7m");
  p = PonerCeldas(p, juego, nueva, primera, hasta);
  if (inversa) p = PonerTexto(p, "\x1b[m");
  if (ultima > fin_texto) p = PonerTexto(p, "\x1b[K");
  return p;
}

// Builds the bytes that turn the terminal's screen into the model. Only the
// rows the model's writers touched since the last sync are compared, and
// the last row shown, where a footer line may come or go; all of them
// after a clear of the terminal.
void ComponerSincronizacion() {
  Salida& o = estado.salida;
  char* p = o.bytes;
  std::uint32_t mirar = o.modelo.FilasTocadas();
  if (!o.frente_valido) {
    p = PonerTexto(p, "\x1b[H\x1b[2J");
    o.frente.Borrar();
    o.frente_valido = true;
    mirar = Pantalla::kTodas;
  }
  const int filas = std::min(o.filas, Pantalla::kFilas);
  const int columnas = std::min(o.columnas, Pantalla::kColumnas);
  const bool pequena = o.filas < Pantalla::kFilas || o.columnas < Pantalla::kColumnas;
  Pantalla::Fila pie{};
  const bool con_pie = ComponerPie(pie, pequena);
  mirar |= std::uint32_t{1} << (filas - 1);
  const Juego& juego = JuegoActual();
  for (int r = 1; r <= Pantalla::kFilas; ++r) {
    if (!(mirar >> (r - 1) & 1)) continue;
    const auto& nueva = con_pie && r == filas ? pie : o.modelo.FilaDe(r);
    const auto& vieja = o.frente.FilaDe(r);
    const bool distinta = r <= filas && std::memcmp(nueva.data(), vieja.data(),
                                                    static_cast<std::size_t>(columnas)) != 0;
    if (distinta) p = ComponerFila(p, juego, r, nueva, vieja, columnas, pequena && r == filas);
    // What the terminal shows now, and for the cells it does not show, the
    // model: a resize redraws them.
    if (distinta || r > filas || columnas < Pantalla::kColumnas) o.frente.PonerFila(r, nueva);
  }
  const int fila = std::min(o.modelo.FilaActual(), o.filas);
  const int columna = std::min(o.modelo.Columna(), o.columnas);
  p = PonerPosicion(p, fila, columna);
  o.largo = static_cast<std::size_t>(p - o.bytes);
  o.modelo.OlvidarCambios();
}

}  // namespace

void LeerTamano() {
  Salida& s = estado.salida;
  struct winsize ws {};
  if (s.fd >= 0 && sistema::ControlarDispositivo(s.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
      ws.ws_col > 0) {
    s.filas = ws.ws_row;
    s.columnas = ws.ws_col;
  } else {
    s.filas = Pantalla::kFilas;
    s.columnas = Pantalla::kColumnas;
  }
}

const TablaDeGlifos& Glifos() { return JuegoActual().glifos; }

// Unless the handler came in while the model was being changed (then what
// the terminal shows is the last whole screen). Nothing is allocated: the
// bytes go into the room made at the open.
void SincronizarEnSenal() noexcept {
  Salida& s = estado.salida;
  if (s.ocupado != 0 || !s.sucio || s.fd < 0 || s.rota || !s.borrada) return;
  s.ocupado = s.ocupado + 1;
  s.sucio = false;
  ComponerSincronizacion();
  if (sistema::EscribirTodo(s.fd, s.bytes, s.largo) < 0) s.rota = true;
  s.ocupado = s.ocupado - 1;
}

void PonerAviso(std::string_view linea) {
  Ocupado o;
  Salida& s = estado.salida;
  const std::size_t largo = std::min<std::size_t>(linea.size(), sizeof s.aviso);
  if (largo == static_cast<std::size_t>(s.largo_aviso) &&
      std::memcmp(s.aviso, linea.data(), largo) == 0)
    return;
  s.largo_aviso = 0;
  if (largo > 0) std::memcpy(s.aviso, linea.data(), largo);
  s.largo_aviso = static_cast<std::sig_atomic_t>(largo);
  s.sucio = true;
}

// Another program's text on standard error: a control byte (but the line
// end) as its glyph, the rest as it came.
void MostrarAjeno(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  const TablaDeGlifos& glifos = Glifos();
  for (const char c : texto) {
    const auto b = static_cast<std::uint8_t>(c);
    if ((b < 32 && c != '\n') || b == 127)
      s.append(glifos[b].bytes, glifos[b].largo);
    else
      s += c;
  }
  sistema::EscribirTodo(STDERR_FILENO, s.data(), s.size());
}

}  // namespace consola

using consola::estado;
using consola::Ocupado;

void SincronizarConsola() {
  consola::Salida& s = estado.salida;
  // Continued in the background: the settings made raw again stop the
  // process here (SIGTTOU), before it draws anything.
  if (estado.senales.reanudar) consola::Reanudar();
  if (estado.senales.tamano) consola::AtenderSenales();
  if (!s.sucio || s.fd < 0 || s.rota || !s.borrada) return;
  bool rota;
  {
    Ocupado o;
    s.sucio = false;
    consola::ComponerSincronizacion();
    rota = sistema::EscribirTodo(s.fd, s.bytes, s.largo) < 0;
  }
  if (rota) {
    // The terminal is gone (hung up): nobody can see or answer the run
    // any more, so it ends as at the end of input.
    s.rota = true;
    estado.entrada.fin = true;
    if (!devolucion::Acabando()) FinPorInterrupcion();
  }
}

void BorrarPantalla() {
  Ocupado o;
  estado.salida.modelo.Borrar();
  estado.salida.borrada = true;
  estado.salida.sucio = true;
}

void IrA(int columna, int fila) {
  Ocupado o;
  estado.salida.modelo.IrA(columna, fila);
  estado.salida.sucio = true;
}

void BorrarFinDeLinea() {
  Ocupado o;
  estado.salida.modelo.BorrarFinDeLinea();
  estado.salida.sucio = true;
}

void EscribirEnConsola(std::string_view bytes) {
  {
    Ocupado o;
    estado.salida.modelo.Poner(bytes);
    estado.salida.sucio = true;
  }
  if (estado.senales.interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

void PonerPantalla(const Pantalla& marco, std::span<const FilaCompuesta> filas) {
  {
    Ocupado o;
    estado.salida.modelo = marco;
    for (const FilaCompuesta& f : filas) estado.salida.modelo.PonerFila(f.fila, f.celdas);
    estado.salida.borrada = true;
    estado.salida.sucio = true;
  }
  if (estado.senales.interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

void LineaEnConsola() {
  {
    Ocupado o;
    estado.salida.modelo.RetornoDeCarro();
    estado.salida.modelo.AvanceDeLinea();
    estado.salida.sucio = true;
  }
  if (estado.senales.interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}
