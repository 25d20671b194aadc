// The screen: writes change the model only; the terminal is brought in line
// with the model in one write, sending the rows that changed, whenever
// someone could look at it (see consola.cpp for when).
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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

void PonerPosicion(std::string& s, int fila, int columna) {
  char buf[16] = "\x1b[";
  char* p = std::to_chars(buf + 2, buf + 6, fila).ptr;
  *p++ = ';';
  p = std::to_chars(p, p + 4, columna).ptr;
  *p++ = 'H';
  s.append(buf, static_cast<std::size_t>(p - buf));
}

int UltimaNoBlanca(const Pantalla::Fila& f) {
  for (int i = Pantalla::kColumnas - 1; i >= 0; --i)
    if (f[static_cast<std::size_t>(i)] != ' ') return i;
  return -1;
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
    const auto Poner = [&p](std::string_view t) {
      std::memcpy(p, t.data(), t.size());
      p += t.size();
    };
    Poner("Ventana de ");
    p = std::to_chars(p, p + 5, s.columnas).ptr;
    Poner(" x ");
    p = std::to_chars(p, p + 5, s.filas).ptr;
    Poner(": el programa necesita 80 x 25");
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
void ComponerFila(std::string& s, int r, const Pantalla::Fila& nueva, const Pantalla::Fila& vieja,
                  int columnas, bool inversa_posible) {
  int primera = 0;
  while (primera < columnas &&
         nueva[static_cast<std::size_t>(primera)] == vieja[static_cast<std::size_t>(primera)])
    ++primera;
  int ultima = columnas - 1;
  while (nueva[static_cast<std::size_t>(ultima)] == vieja[static_cast<std::size_t>(ultima)])
    --ultima;
  const int fin_texto = UltimaNoBlanca(nueva);
  PonerPosicion(s, r, primera + 1);
  const int hasta = std::min(ultima, fin_texto);
  const TablaDeGlifos& glifos = Glifos();
  char texto[Pantalla::kColumnas * sizeof(Glifo::bytes)];
  std::size_t n = 0;
  for (int c = primera; c <= hasta; ++c) {
    const Glifo& g = glifos[nueva[static_cast<std::size_t>(c)]];
    std::memcpy(texto + n, g.bytes, sizeof g.bytes);
    n += g.largo;
  }
  const bool inversa = inversa_posible && n > 0;
  if (inversa) s += "\x1b[7m";
  s.append(texto, n);
  if (inversa) s += "\x1b[m";
  if (ultima > fin_texto) s += "\x1b[K";
}

// Builds the bytes that turn the terminal's screen into the model.
void ComponerSincronizacion() {
  Salida& o = estado.salida;
  std::string& s = o.bytes;
  s.clear();
  if (!o.frente_valido) {
    s += "\x1b[H\x1b[2J";
    o.frente.Borrar();
    o.frente_valido = true;
  }
  const int filas = std::min(o.filas, Pantalla::kFilas);
  const int columnas = std::min(o.columnas, Pantalla::kColumnas);
  const bool pequena = o.filas < Pantalla::kFilas || o.columnas < Pantalla::kColumnas;
  Pantalla::Fila pie{};
  const bool con_pie = ComponerPie(pie, pequena);
  for (int r = 1; r <= filas; ++r) {
    const auto& nueva = con_pie && r == filas ? pie : o.modelo.FilaDe(r);
    const auto& vieja = o.frente.FilaDe(r);
    if (std::memcmp(nueva.data(), vieja.data(), static_cast<std::size_t>(columnas)) == 0) continue;
    ComponerFila(s, r, nueva, vieja, columnas, pequena && r == filas);
  }
  const int fila = std::min(o.modelo.FilaActual(), o.filas);
  const int columna = std::min(o.modelo.Columna(), o.columnas);
  PonerPosicion(s, fila, columna);
  o.frente = o.modelo;
  if (con_pie) o.frente.PonerFila(filas, pie);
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

const TablaDeGlifos& Glifos() {
  static const TablaDeGlifos utf8 = HacerTabla(true), ascii = HacerTabla(false);
  return estado.utf8 ? utf8 : ascii;
}

// Unless the handler came in while the model was being changed (then what
// the terminal shows is the last whole screen). Nothing is allocated: the
// bytes go into the room made at the open.
void SincronizarEnSenal() noexcept {
  Salida& s = estado.salida;
  if (s.ocupado != 0 || !s.sucio || s.fd < 0 || s.rota || !s.borrada) return;
  if (s.bytes.capacity() < kCabidaSalida) return;
  s.ocupado = s.ocupado + 1;
  s.sucio = false;
  ComponerSincronizacion();
  if (sistema::EscribirTodo(s.fd, s.bytes.data(), s.bytes.size()) < 0) s.rota = true;
  s.ocupado = s.ocupado - 1;
}

// A report line where the user sees it: on the screen when standard output
// is the console's terminal, else on standard output once the terminal
// shows the screen.
void Informar(std::string_view linea) {
  if (SalidaEsConsola()) {
    EscribirEnConsola(linea);
    LineaEnConsola();
    SincronizarConsola();
  } else {
    SincronizarConsola();
    std::string texto(linea);
    texto += "\r\n";
    sistema::EscribirTodo(STDOUT_FILENO, texto.data(), texto.size());
  }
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
    rota = sistema::EscribirTodo(s.fd, s.bytes.data(), s.bytes.size()) < 0;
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

void LineaEnConsola() {
  {
    Ocupado o;
    estado.salida.modelo.RetornoDeCarro();
    estado.salida.modelo.AvanceDeLinea();
    estado.salida.sucio = true;
  }
  if (estado.senales.interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}
