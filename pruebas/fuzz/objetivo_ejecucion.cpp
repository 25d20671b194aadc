// A whole run in this process, from arbitrary record files and keys.
//
// The input: an options byte, the terminal's rows and columns, then
// "Almacen.dat", "Pedidos.dat", "Clientes.dat" and the keys typed, parted
// by kSeparador (missing parts are empty). The options byte:
//   bit 0     the screen is a terminal (else standard output is /dev/null)
//   bit 1     the locale is UTF-8 (else plain bytes)
//   bits 2-3  the printer: a file, absent, /dev/full, a directory
//   bits 4-5  a record file that is missing: none, stock, orders, clients
//
// Whatever the bytes, the run ends with a known code, gives the terminal
// its settings back and leaves it showing the screen model, leaves no
// temporary file, and leaves "Almacen.dat" either as it was or as the
// complete new content; a run ending with 0 has written the new content.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "pedidos/pedidos.h"
#include "programa/secuencia.h"
#include "pruebas/fuzz/entorno.h"
#include "pruebas/fuzz/modelo.h"
#include "pruebas/fuzz/objetivos.h"

namespace fuzz {
namespace {

constexpr std::string_view kSeparador = "~~~~";
constexpr int kCodigos[] = {0, 2, 3, 4, 5, 100, 101, 150, 152, 159, 160, 161, 162, 255};

std::array<std::string_view, 4> Partes(std::string_view resto) {
  std::array<std::string_view, 4> partes{};
  for (std::size_t i = 0; i < partes.size(); ++i) {
    const std::size_t fin = i + 1 < partes.size() ? resto.find(kSeparador) : std::string_view::npos;
    partes[i] = resto.substr(0, fin);
    if (fin == std::string_view::npos) break;
    resto.remove_prefix(fin + kSeparador.size());
  }
  return partes;
}

// What the terminal should show in a cell: the model's glyph (a readable
// stand-in where the locale is not UTF-8), and blank outside 80 x 25.
char32_t Glifo(const Pantalla& m, int columna, int fila, bool utf8) {
  if (fila > Pantalla::kFilas || columna > Pantalla::kColumnas) return U' ';
  const std::uint8_t b = m.Celda(columna, fila);
  if (!utf8) return static_cast<char32_t>(cp437::AsciiDe(b));
  return b == 0 ? U' ' : cp437::kUnicode[b];
}

// Both screens side by side, for the report of a difference.
void Volcar(const Vista& v, const Pantalla& m, bool utf8) {
  for (int f = 1; f <= v.filas; ++f) {
    std::string terminal, modelo;
    for (int c = 1; c <= v.columnas; ++c) {
      cp437::PonerUtf8(terminal, v.Celda(c, f));
      cp437::PonerUtf8(modelo, Glifo(m, c, f, utf8));
    }
    std::fprintf(stderr, "%2d terminal |%s|\n   model    |%s|\n", f, terminal.c_str(),
                 modelo.c_str());
  }
}

// The terminal shows the model, with the cursor where the model has it, or
// at the terminal's edge.
// A terminal smaller than the screen shows, over the last row it has of it,
// what it lacks.
bool MuestraElModelo(const Vista& v, const Pantalla& m, bool utf8) {
  const bool pequena = v.filas < Pantalla::kFilas || v.columnas < Pantalla::kColumnas;
  const int fila_aviso = std::min(v.filas, Pantalla::kFilas);
  const std::string aviso = "Ventana de " + std::to_string(v.columnas) + " x " +
                            std::to_string(v.filas) + ": el programa necesita 80 x 25";
  for (int f = 1; f <= v.filas; ++f) {
    for (int c = 1; c <= v.columnas; ++c) {
      const char32_t esperado =
          pequena && f == fila_aviso
              ? (c <= static_cast<int>(aviso.size()) ? static_cast<char32_t>(aviso[c - 1]) : U' ')
              : Glifo(m, c, f, utf8);
      if (v.Celda(c, f) == esperado) continue;
      std::fprintf(stderr,
                   "fuzz: the terminal shows U+%04X at column %d, row %d;"
                   " the model has U+%04X\n",
                   static_cast<unsigned>(v.Celda(c, f)), c, f, static_cast<unsigned>(esperado));
      Volcar(v, m, utf8);
      return false;
    }
  }
  const int fila = std::min(m.FilaActual(), v.filas);
  const int columna = std::min(m.Columna(), v.columnas);
  if (v.fila == fila && v.columna == columna) return true;
  std::fprintf(stderr,
               "fuzz: the terminal's cursor is at column %d, row %d; the model's"
               " at column %d, row %d\n",
               v.columna, v.fila, m.Columna(), m.FilaActual());
  return false;
}

}  // namespace

void ProbarEjecucion(const std::uint8_t* datos, std::size_t tamano) {
  std::string_view entrada(reinterpret_cast<const char*>(datos), tamano);
  std::uint8_t cabecera[3] = {0, 25, 80};
  for (std::size_t i = 0; i < 3 && !entrada.empty(); ++i) {
    cabecera[i] = static_cast<std::uint8_t>(entrada[0]);
    entrada.remove_prefix(1);
  }
  const auto [almacen, pedidos, clientes, teclas] = Partes(entrada);
  const int falta = (cabecera[0] >> 4) & 3;

  Opciones o;
  o.terminal = cabecera[0] & 1;
  o.utf8 = cabecera[0] & 2;
  o.impresora = static_cast<Impresora>((cabecera[0] >> 2) & 3);
  o.filas = cabecera[1];
  o.columnas = cabecera[2];
  o.teclas = teclas;

  Preparar();
  if (falta != 1) EscribirFichero(kFicheroAlmacen, almacen);
  if (falta != 2) EscribirFichero(kFicheroPedidos, pedidos);
  if (falta != 3) EscribirFichero(kFicheroClientes, clientes);
  const Resultado r = Ejecutar(o, [] { return EjecutarPrograma(); });
  const auto despues = LeerFichero(kFicheroAlmacen);
  // For writing seeds: FUZZ_TRAZA=1 tells how each run ended.
  if (std::getenv("FUZZ_TRAZA"))
    std::fprintf(stderr, "exit %d, Almacen.dat %s\n", r.codigo,
                 !despues              ? "absent"
                 : *despues == almacen ? "unchanged"
                                       : "rewritten");

  Exigir(std::find(std::begin(kCodigos), std::end(kCodigos), r.codigo) != std::end(kCodigos),
         "the run ends with one of the system's codes");
  Exigir(r.terminal_restaurado, "the terminal gets its settings back");
  if (r.vista)
    Exigir(MuestraElModelo(*r.vista, r.modelo, o.utf8), "the terminal shows the screen model");
  for (const std::string& nombre : Nombres())
    Exigir(nombre.find(".nuevo-") == std::string::npos, "no temporary file is left");

  if (falta == 1) {
    Exigir(!despues, "a missing Almacen.dat is not created");
    return;
  }
  Exigir(despues.has_value(), "Almacen.dat is still there");
  std::string nuevo;
  const bool completa = almacen.size() % kTamanoProducto == 0;
  if (completa) {
    Tabla tabla = Cargar(almacen);
    Pedir(tabla, pedidos);
    nuevo = Reescribir(tabla, almacen);
  }
  if (r.codigo == 0) {
    Exigir(completa && *despues == nuevo, "a complete run writes the new stock");
    Exigir(r.descriptores_cerrados, "a complete run closes every file it opened");
  } else {
    Exigir(*despues == almacen || (completa && *despues == nuevo),
           "Almacen.dat holds the old content or the complete new one");
  }
}

}  // namespace fuzz
