// The console in-process: the console text device drawn into the model,
// and the keyboard read from a pipe on standard input.
#include "consola/consola.h"

#include <gtest/gtest.h>

#include <string>

#include "consola/pantalla.h"
#include "pruebas/apoyo/ficheros.h"
#include "sistema/texto.h"

namespace {

using pruebas::Teclado;

std::string FilaDeConsola(int fila) {
  const auto& f = ModeloDePantalla().FilaDe(fila);
  std::string s(f.begin(), f.end());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(Consola, TheTextDeviceWritesAtTheCursorAndLineEndGoesToTheNextRow) {
  BorrarPantalla();
  IrA(18, 12);
  CampoAlineado(Consola, "Proceso", 0);
  CampoAlineado(Consola, 7, 3);
  FinDeLinea(Consola);
  EXPECT_EQ(FilaDeConsola(12), std::string(17, ' ') + "Proceso  7");
  EXPECT_EQ(ModeloDePantalla().Columna(), 1);
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 13);
}

TEST(Teclado, ExtendedKeysGiveZeroThenTheirScanCode) {
  Teclado t(
      "\x1bOP"
      "\x1bn"
      "\x1bm"
      "a");
  EXPECT_EQ(LeerTecla(), 0);
  EXPECT_EQ(LeerTecla(), 59);  // F1
  EXPECT_EQ(LeerTecla(), 0);
  EXPECT_EQ(LeerTecla(), '1');  // Alt+N
  EXPECT_EQ(LeerTecla(), 0);
  EXPECT_EQ(LeerTecla(), '2');  // Alt+M
  EXPECT_EQ(LeerTecla(), 'a');
}

TEST(Teclado, EnterWaitEchoesKeepsAtMost126AndHandlesBackspace) {
  BorrarPantalla();
  IrA(18, 14);
  // Backspace on an empty line, an arrow key, a tab: nothing shown.
  Teclado t(std::string("\x7f\x1b[A\t") + std::string(130, 'k') +
            "\x08\x08"
            "z\r");
  EsperarIntro();
  // From column 18: 126 characters kept (63 on row 14, 63 on row 15), the
  // last two erased, then z.
  EXPECT_EQ(FilaDeConsola(14), std::string(17, ' ') + std::string(63, 'k'));
  EXPECT_EQ(FilaDeConsola(15), std::string(61, 'k') + "z");
  EXPECT_EQ(ModeloDePantalla().Columna(), 1);
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 16);
}

TEST(Teclado, KeysTypedAheadAreReadInOrderByBothReads) {
  Teclado t("x\r\r");
  EXPECT_EQ(LeerTecla(), 'x');
  EsperarIntro();  // ends on the first Enter
  EsperarIntro();  // and this one on the second
}

TEST(TecladoDeathTest, CtrlCAndTheEndOfInputEndTheRunWith255) {
  EXPECT_EXIT(
      {
        Teclado t("ab\x03");
        EsperarIntro();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        Teclado t("ab");
        EsperarIntro();
      },
      ::testing::ExitedWithCode(255), "");
}
