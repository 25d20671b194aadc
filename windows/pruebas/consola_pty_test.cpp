// The Windows console under Wine, as a user's terminal shows it: a console
// program (muestra_consola.exe) run by Wine in the 80 x 25 pseudo-terminal
// that libvterm reads. Its screen must be the model's, to row 25 column 80
// with no scroll, and the keys typed as an xterm sends them must come back
// with the PC codes the Linux decoder gives. And the program's own console
// there, ended by the close of its window.
//
// Built by the Linux build (it needs libvterm) and run by
// herramientas/windows.sh once the Wine server is up, which names the
// program in ALMACEN_MUESTRA_CONSOLA and passes on Wine's variables.
#include <cstdlib>
#include <sstream>
#include <string>

#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/terminal_virtual.h"

namespace pruebas {
namespace {

Opciones ConWine() {
  const char* muestra = std::getenv("ALMACEN_MUESTRA_CONSOLA");
  if (muestra == nullptr) ADD_FAILURE() << "ALMACEN_MUESTRA_CONSOLA is not set";
  Opciones o;
  o.argv = {"/usr/bin/wine", muestra != nullptr ? muestra : ""};
  for (const char* v : {"WINEPREFIX", "WINEARCH", "WINEDEBUG", "HOME"})
    if (const char* valor = std::getenv(v)) o.entorno[v] = valor;
  return o;
}

TEST(ConsolaWindows, TheScreenIsTheModelsToTheLastCell) {
  TerminalVirtual t(ConWine());
  ASSERT_TRUE(t.EsperarTexto("Z"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(1), "╔══ Almacén ══╗");
  EXPECT_EQ(t.Fila(2), "║ Dirección ñ ║");
  EXPECT_EQ(t.Fila(3), "╚═════════════╝");
  for (int fila = 4; fila <= 24; ++fila) EXPECT_EQ(t.Fila(fila), "") << fila;
  EXPECT_EQ(t.FilaCompleta(25), "A" + std::string(78, ' ') + "Z");
  EXPECT_EQ(t.Cursor(), (TerminalVirtual::Posicion{10, 5}));

  ASSERT_TRUE(t.Teclear("\x1bOP"));  // F10 below ends it
  ASSERT_TRUE(t.EsperarTexto("tecla extendida 59"));
  EXPECT_EQ(t.Fila(1), "╔══ Almacén ══╗");
  EXPECT_EQ(t.FilaCompleta(25), "A" + std::string(78, ' ') + "Z");
  ASSERT_TRUE(t.Teclear("\x1b[21~"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
}

TEST(ConsolaWindows, KeysComeWithThePcCodes) {
  TerminalVirtual t(ConWine());
  ASSERT_TRUE(t.EsperarTexto("Z"));
  const struct {
    const char* bytes;
    const char* muestra;
  } casos[] = {
      {"\x1b[15;5~", "tecla extendida 98"},   // Ctrl+F5
      {"\x1b[1;2P", "tecla extendida 84"},    // Shift+F1
      {"\x1b[24;3~", "tecla extendida 140"},  // Alt+F12
      {"\x1b[A", "tecla extendida 72"},       // Up
      {"\x1b[6~", "tecla extendida 81"},      // PgDn
      {"\x1b[Z", "tecla extendida 15"},       // Shift+Tab
      {"\x1bq", "tecla extendida 16"},        // Alt+Q
      {"\r", "tecla caracter 13"},            // Enter
      {"\x7f", "tecla caracter 8"},           // Backspace
      {"7", "tecla caracter 55"},             //
      {"ñ", "tecla caracter 164"},            // code page 437
      {"\x03", "tecla interrupcion 3"},       // Ctrl-C, through the handler
  };
  for (const auto& c : casos) {
    ASSERT_TRUE(t.Teclear(c.bytes));
    EXPECT_TRUE(t.EsperarTexto(c.muestra)) << c.muestra;
  }
  ASSERT_TRUE(t.Teclear("\x1b[21~"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
}

// Wine in a terminal cannot close the window: the program hands the
// console's control handler the close event itself (muestra_consola.cpp).
// The run ends as a hang-up ends it on Linux, with everything given back.
TEST(ConsolaWindows, ClosingTheWindowEndsWith129AndGivesEverythingBack) {
  DirectorioTemporal dir;
  Opciones o = ConWine();
  o.argv.push_back("cierre");
  o.directorio = dir.Ruta();
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto("Pulse c para cerrar la ventana"));
  ASSERT_TRUE(dir.Existe("temporal.tmp"));
  ASSERT_TRUE(t.Teclear("c"));
  ASSERT_TRUE(t.EsperarFin()) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 129);
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_FALSE(dir.Existe("temporal.tmp"));
  // The input mode the console found is the last one it set.
  std::istringstream modos(dir.Leer("modos.txt"));
  std::string que, hallado, ultimo;
  for (std::string modo; modos >> que >> modo;) (que == "hallado" ? hallado : ultimo) = modo;
  EXPECT_FALSE(hallado.empty()) << dir.Leer("modos.txt");
  EXPECT_EQ(ultimo, hallado) << dir.Leer("modos.txt");
}

}  // namespace
}  // namespace pruebas
