// The list of what a run gives back: the order in which the failure stop,
// Ctrl-C's end and the normal end walk it, the result test that sends
// held bytes first, and the report line without a console.
#include "sistema/final.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "pruebas/apoyo/ficheros.h"
#include "sistema/en_proceso.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"

namespace {

using devolucion::Pieza;

// Each step is written to standard error as it happens (one write, as a
// signal handler could), so that a death test sees the order.
void Paso(std::string_view texto) noexcept {
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, texto.data(), texto.size());
}

// Pieces that only say what they are asked to do.
void Piezas() {
  devolucion::Registrar(Pieza::Terminal, {.soltar = []() noexcept { Paso("terminal,"); }});
  devolucion::Registrar(Pieza::Temporal, {.soltar = []() noexcept { Paso("temporal,"); }});
  devolucion::Registrar(Pieza::Impresora, {.soltar = []() noexcept { Paso("orden,"); },
                                           .tras_terminal = [] { Paso("mensajes,"); }});
  devolucion::PrestarConsola({.sincronizar = [] { Paso("#"); },
                              .escribir = [](std::string_view b) { Paso(b); },
                              .linea = [] { Paso("|"); },
                              .informar =
                                  [](std::string_view l) {
                                    Paso(devolucion::Acabando() ? "acabando," : "");
                                    Paso(l);
                                    Paso(",");
                                  }});
}

void Olvidar() {
  for (Pieza p : {Pieza::Terminal, Pieza::Temporal, Pieza::Impresora}) devolucion::Registrar(p, {});
  devolucion::PrestarConsola({});
}

}  // namespace

TEST(FinalDeathTest, AFailureEndsTheCommandDropsTheTemporaryReportsRestoresThenTellsTheMessages) {
  EXPECT_EXIT(
      {
        Piezas();
        // The printer's note joins the report's place.
        devolucion::Registrar(Pieza::Impresora, {.soltar = []() noexcept { Paso("orden,"); },
                                                 .tras_terminal = [] { Paso("mensajes,"); },
                                                 .nota = [] { return "cartas ya impresas"; }});
        ErrorDeEjecucion(codigo::FaltanDatos, "ProcesoDeCarga/LeerRegistro Almacen.dat");
      },
      ::testing::ExitedWithCode(100),
      "orden,temporal,acabando,Runtime error 100 at ProcesoDeCarga/LeerRegistro "
      "Almacen\\.dat \\(cartas ya impresas\\)\\.,terminal,mensajes,$");
}

TEST(FinalDeathTest, CtrlCShowsItsMarkOnTheConsoleAndTellsNoMessages) {
  EXPECT_EXIT(
      {
        Piezas();
        FinPorInterrupcion();
      },
      ::testing::ExitedWithCode(255), "orden,temporal,\\^C\\|#terminal,$");
}

TEST(FinalDeathTest, TheResultTestSendsWhatIsHeldBeforeItLooksAtTheCode) {
  // A held printer line whose write fails is reported by the test that
  // sent it, with that test's place.
  EXPECT_EXIT(
      {
        Piezas();
        devolucion::Registrar(Pieza::Impresora, {.vaciar = [] { Fallar(codigo::FalloEscritura); }});
        Verificar("CartaRechazo", "Imprimir", "LPT1");
      },
      ::testing::ExitedWithCode(160), "Runtime error 160 at CartaRechazo/Imprimir LPT1\\.,");
}

TEST(FinalDeathTest, WithoutAConsoleTheReportGoesToStandardOutput) {
  pruebas::DirectorioTemporal dir;
  const std::string salida = dir / "salida.txt";
  EXPECT_EXIT(
      {
        const int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ErrorDeEjecucion(codigo::FicheroNoEncontrado, "ProcesoDeCarga/AbrirLectura Almacen.dat");
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(pruebas::Leer(salida),
            "Runtime error 002 at ProcesoDeCarga/AbrirLectura Almacen.dat.\r\n");
}

TEST(Final, TheNormalEndGivesEverythingBackInOrderAndAResetForgetsTheEnd) {
  static std::string pasos;
  pasos.clear();
  devolucion::Registrar(Pieza::Temporal, {.soltar = []() noexcept { pasos += "temporal,"; }});
  devolucion::Registrar(Pieza::Terminal, {.soltar = []() noexcept { pasos += "terminal,"; }});
  devolucion::Registrar(Pieza::Impresora, {.soltar = []() noexcept { pasos += "orden,"; }});
  devolucion::PrestarConsola({.sincronizar = [] { pasos += "#"; }});
  FinDeEjecucion();
  EXPECT_EQ(pasos, "#orden,terminal,temporal,");

  // The end's mark is left for a reset, which only runs inside another
  // process: in this build it stays.
  devolucion::EmpezarFinal();
  EXPECT_TRUE(devolucion::Acabando());
  en_proceso::Reiniciar();
  EXPECT_EQ(devolucion::Acabando(), !en_proceso::Activo());
  Olvidar();
}
