#include "consola/pantalla.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Fila(const Pantalla& p, int fila) {
  const auto& f = p.FilaDe(fila);
  return std::string(f.begin(), f.end());
}

std::string Blancos(std::size_t n) { return std::string(n, ' '); }

}  // namespace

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
