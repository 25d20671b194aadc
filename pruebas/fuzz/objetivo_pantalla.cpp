// The screen model under arbitrary operations. Each input byte picks one,
// the next bytes give its arguments. The cursor stays on the screen, and
// each operation does what the console's rules say: a move outside the
// screen is ignored, a byte lands under the cursor, the cursor wraps after
// column 80 and the screen scrolls past row 25; a run of bytes shows as
// the same bytes written one by one.
#include <algorithm>
#include <cstring>
#include <optional>

#include "consola/pantalla.h"
#include "pruebas/fuzz/entorno.h"
#include "pruebas/fuzz/objetivos.h"

namespace fuzz {
namespace {

constexpr int C = Pantalla::kColumnas;
constexpr int F = Pantalla::kFilas;

class Lector {
 public:
  Lector(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool Queda() const { return i_ < n_; }
  std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
  int Entero32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | Byte();
    return static_cast<int>(v);
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

bool FilaEnBlanco(const Pantalla& p, int fila) {
  const auto& f = p.FilaDe(fila);
  return std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == ' '; });
}

bool MismaFila(const Pantalla& a, int fa, const Pantalla& b, int fb) {
  return std::memcmp(a.FilaDe(fa).data(), b.FilaDe(fb).data(), C) == 0;
}

// After a line feed on the last row: every row one up, the last blank.
bool Desplazada(const Pantalla& antes, const Pantalla& p) {
  for (int f = 1; f < F; ++f)
    if (!MismaFila(p, f, antes, f + 1)) return false;
  return FilaEnBlanco(p, F);
}

void Mover(Pantalla& p, int columna, int fila) {
  const int c0 = p.Columna(), f0 = p.FilaActual();
  p.IrA(columna, fila);
  const bool dentro = columna >= 1 && columna <= C && fila >= 1 && fila <= F;
  Exigir(dentro ? p.Columna() == columna && p.FilaActual() == fila
                : p.Columna() == c0 && p.FilaActual() == f0,
         "a move goes to its place, or nowhere when it is off the screen");
}

}  // namespace

void ProbarPantalla(const std::uint8_t* datos, std::size_t tamano) {
  Pantalla p;
  Lector l(datos, tamano);
  while (l.Queda()) {
    const int c0 = p.Columna(), f0 = p.FilaActual();
    const int operacion = l.Byte() % 9;
    // The screen as it was, for the operations that keep some of it.
    std::optional<Pantalla> antes;
    if (operacion == 3 || operacion == 7) antes = p;
    switch (operacion) {
      case 0:
        p.Borrar();
        for (int f = 1; f <= F; ++f) Exigir(FilaEnBlanco(p, f), "a clear blanks every cell");
        Exigir(p.Columna() == 1 && p.FilaActual() == 1, "a clear homes the cursor");
        break;
      case 1: {  // a nearby place, on or just off the screen
        const int columna = static_cast<std::int8_t>(l.Byte());
        Mover(p, columna, static_cast<std::int8_t>(l.Byte()));
        break;
      }
      case 2: {  // any place at all
        const int columna = l.Entero32();
        Mover(p, columna, l.Entero32());
        break;
      }
      case 3:
        p.BorrarFinDeLinea();
        for (int c = 1; c <= C; ++c)
          Exigir(p.Celda(c, f0) == (c < c0 ? antes->Celda(c, f0) : ' '),
                 "clearing to the end of the row blanks from the cursor on");
        Exigir(p.Columna() == c0 && p.FilaActual() == f0,
               "clearing to the end of the row leaves the cursor");
        break;
      case 4: {
        const std::uint8_t b = l.Byte();
        p.Poner(b);
        if (c0 < C) {
          Exigir(p.Celda(c0, f0) == b && p.Columna() == c0 + 1 && p.FilaActual() == f0,
                 "a byte lands under the cursor, which moves right");
        } else if (f0 < F) {
          Exigir(p.Celda(C, f0) == b && p.Columna() == 1 && p.FilaActual() == f0 + 1,
                 "after column 80 the cursor wraps to the next row");
        } else {
          Exigir(p.Celda(C, F - 1) == b && p.Columna() == 1 && p.FilaActual() == F,
                 "after column 80 of row 25 the screen scrolls");
        }
        break;
      }
      case 5: {  // a run of bytes: the same as writing them one by one
        std::uint8_t texto[256];
        const std::size_t n = l.Byte();
        for (std::size_t i = 0; i < n; ++i) texto[i] = l.Byte();
        Pantalla uno_a_uno = p;
        for (std::size_t i = 0; i < n; ++i) uno_a_uno.Poner(texto[i]);
        p.Poner(std::string_view(reinterpret_cast<const char*>(texto), n));
        bool iguales =
            p.Columna() == uno_a_uno.Columna() && p.FilaActual() == uno_a_uno.FilaActual();
        for (int f = 1; f <= F; ++f) iguales = iguales && MismaFila(p, f, uno_a_uno, f);
        Exigir(iguales, "a run of bytes shows as the bytes one by one");
        break;
      }
      case 6:
        p.RetornoDeCarro();
        Exigir(p.Columna() == 1 && p.FilaActual() == f0, "CR goes to column 1");
        break;
      case 7:
        p.AvanceDeLinea();
        Exigir(p.Columna() == c0, "LF keeps the column");
        Exigir(f0 < F ? p.FilaActual() == f0 + 1 : p.FilaActual() == F && Desplazada(*antes, p),
               "LF goes one row down, scrolling on row 25");
        break;
      case 8:
        p.Retroceder();
        if (c0 == 1 && f0 == 1) {
          Exigir(p.Columna() == 1 && p.FilaActual() == 1, "no step back from the first cell");
        } else {
          const int c = c0 > 1 ? c0 - 1 : C, f = c0 > 1 ? f0 : f0 - 1;
          Exigir(p.Columna() == c && p.FilaActual() == f && p.Celda(c, f) == ' ',
                 "a step back erases the cell before the cursor");
        }
        break;
    }
    Exigir(p.Columna() >= 1 && p.Columna() <= C && p.FilaActual() >= 1 && p.FilaActual() <= F,
           "the cursor stays on the 80 x 25 screen");
  }
}

}  // namespace fuzz
