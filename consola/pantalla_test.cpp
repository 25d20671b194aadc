/*
 * Drives the screen model on its own, with no terminal: a test moves the cursor, writes, and then
 * compares rows and cursor position with what those steps must give. Rows and columns count from
 * 1. The last test walks a table of writers instead, and checks the row marks left by each.
 */
#include "consola/pantalla.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// All 80 cells come back, blanks included, so an expected row must be padded to the full width.
std::string Fila(const Pantalla& p, int fila) {
  const auto& f = p.FilaDe(fila);
  return std::string(f.begin(), f.end());
}

std::string Blancos(std::size_t n) { return std::string(n, ' '); }

}  // namespace

// The 88 characters fill row 5 and leave 8 in row 6; the line end then goes to row 7.
TEST(Pantalla, TextWrapsAfterColumn80AndLineEndSkipsARow) {
  Pantalla p;
  p.IrA(1, 5);
  p.Poner(std::string(88, 'x'));
  EXPECT_EQ(Fila(p, 5), std::string(80, 'x'));
  EXPECT_EQ(Fila(p, 6), std::string(8, 'x') + Blancos(72));
  EXPECT_EQ(p.Columna(), 9);
  p.RetornoDeCarro();
  p.AvanceDeLinea();
  EXPECT_EQ(p.Columna(), 1);
  EXPECT_EQ(p.FilaActual(), 7);

  // Exactly 80 characters and a line end leave one empty row.
  p.IrA(1, 10);
  // The 80th character has already moved the cursor to column 1 of row 11, so the line feed goes
  // on to row 12.
  p.Poner(std::string(80, 'y'));
  p.RetornoDeCarro();
  p.AvanceDeLinea();
  EXPECT_EQ(p.FilaActual(), 12);
}

TEST(Pantalla, ColumnEightyOfRowTwentyFiveScrollsAtOnce) {
  Pantalla p;
  p.IrA(1, 1);
  p.Poner("top");
  p.IrA(1, 2);
  p.Poner("second");
  p.IrA(80, 25);
  // Filling the last cell scrolls without waiting for another byte: 'z' ends up in row 24,
  // "second" moves from row 2 to row 1 and "top" is lost.
  p.Poner('z');
  EXPECT_EQ(Fila(p, 1).substr(0, 6), "second");
  EXPECT_EQ(Fila(p, 24), Blancos(79) + "z");
  EXPECT_EQ(Fila(p, 25), Blancos(80));
  EXPECT_EQ(p.Columna(), 1);
  EXPECT_EQ(p.FilaActual(), 25);
}

TEST(Pantalla, LineFeedOnLastRowScrollsAndKeepsColumn) {
  Pantalla p;
  p.IrA(1, 25);
  p.Poner("abc");
  p.AvanceDeLinea();
  EXPECT_EQ(Fila(p, 24).substr(0, 3), "abc");
  EXPECT_EQ(p.FilaActual(), 25);
  EXPECT_EQ(p.Columna(), 4);
}

TEST(Pantalla, MovesOutsideTheScreenAreIgnored) {
  Pantalla p;
  p.IrA(10, 5);
  // Each pair has one coordinate just outside its range and the other valid. Clamping instead of
  // ignoring, such as 81 to 80, would fail here.
  for (auto [c, f] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    p.IrA(c, f);
    EXPECT_EQ(p.Columna(), 10);
    EXPECT_EQ(p.FilaActual(), 5);
  }
}

TEST(Pantalla, ClearToEndOfRowKeepsTheCursor) {
  Pantalla p;
  p.Poner(std::string(20, 'a'));
  p.IrA(13, 1);
  // The cursor's own cell is cleared too: columns 13 to 80 give the 68 blanks.
  p.BorrarFinDeLinea();
  EXPECT_EQ(Fila(p, 1), std::string(12, 'a') + Blancos(68));
  EXPECT_EQ(p.Columna(), 13);
}

TEST(Pantalla, StepBackErasesAndCrossesRowStart) {
  Pantalla p;
  p.IrA(79, 3);
  p.Poner("ab");  // 'b' in column 80, cursor to column 1 of row 4
  p.Retroceder();
  EXPECT_EQ(p.Columna(), 80);
  EXPECT_EQ(p.FilaActual(), 3);
  EXPECT_EQ(p.Celda(80, 3), ' ');
  EXPECT_EQ(p.Celda(79, 3), 'a');
  p.IrA(1, 1);
  p.Retroceder();  // nothing before the first cell
  EXPECT_EQ(p.Columna(), 1);
  EXPECT_EQ(p.FilaActual(), 1);
}

// The terminal is sent only the rows the model's writers marked: a writer
// that forgets its row leaves the terminal showing the old one. Each
// writer, from a model whose marks were just forgotten, marks exactly the
// rows it changed; moving the cursor marks none.
TEST(Pantalla, EachWriterMarksTheRowsItWrites) {
  const auto Fila_ = [](int f) { return std::uint32_t{1} << (f - 1); };
  struct Caso {
    const char* que;
    void (*escribir)(Pantalla&);
    std::uint32_t filas;
  };
  const Caso casos[] = {
      {"a move", [](Pantalla& p) { p.IrA(1, 9); }, 0},
      {"a byte", [](Pantalla& p) { p.Poner('x'); }, Fila_(5)},
      {"text within the row", [](Pantalla& p) { p.Poner("abc"); }, Fila_(5)},
      {"text past column 80", [](Pantalla& p) { p.Poner(std::string(80, 'x')); },
       Fila_(5) | Fila_(6)},
      {"a byte in column 80", [](Pantalla& p) { p.IrA(80, 5), p.Poner('x'); }, Fila_(5)},
      {"a clear to the row's end", [](Pantalla& p) { p.BorrarFinDeLinea(); }, Fila_(5)},
      {"a step back over a row start", [](Pantalla& p) { p.IrA(1, 6), p.Retroceder(); },
       Fila_(5)},
      {"a line end", [](Pantalla& p) { p.RetornoDeCarro(), p.AvanceDeLinea(); }, 0},
      {"a scroll", [](Pantalla& p) { p.IrA(1, 25), p.AvanceDeLinea(); }, Pantalla::kTodas},
      {"a clear", [](Pantalla& p) { p.Borrar(); }, Pantalla::kTodas},
      {"a whole row", [](Pantalla& p) { p.PonerFila(7, Pantalla::Fila{}); }, Fila_(7)},
      {"a copy of a model with no marks",
       [](Pantalla& p) {
         // The source's marks are emptied first, so an assignment that copied them would give 0.
         Pantalla otra;
         otra.OlvidarCambios();
         p = otra;
       },
       Pantalla::kTodas},
  };
  for (const Caso& c : casos) {
    Pantalla p;
    EXPECT_EQ(p.FilasTocadas(), Pantalla::kTodas) << "a new model is all to send";
    // From column 3, the case of 80 characters puts 78 in row 5 and 2 in row 6, hence its two
    // marks.
    p.IrA(3, 5);
    p.OlvidarCambios();
    c.escribir(p);
    EXPECT_EQ(p.FilasTocadas(), c.filas) << c.que;
  }
}
