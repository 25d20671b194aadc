/*
 * Checks the bytes that text output produces, for files, the console and the printer, by writing
 * fields and comparing what arrives at the other end. File tests write through CrearTexto,
 * CampoAlineado and Cerrar, and read the result back only after Cerrar, because bytes are held in
 * memory until a block fills or the file closes. Console tests swap in recording functions and
 * must hand them back. Failure tests run in a child process, so the pending code and the LPT1
 * setting do not leak into later tests; Verificar turns the pending code into the exit status they
 * expect.
 */
#include "sistema/texto.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cp437/cp437.h"
#include "pruebas/apoyo/ficheros.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/impresora.h"

namespace fs = std::filesystem;

namespace {

using pruebas::DirectorioTemporal;

std::string Contenido(const std::string& ruta) { return pruebas::Leer(ruta); }

// A console lent for the test: what reaches it, in order, with "|" for a
// line end and "#" for each time the screen is brought in line.
std::string prestado;

// The lambdas capture nothing and write to the namespace-level string, so they stay usable after
// this returns. The loan lasts until PrestarConsola is called again.
void PrestarRegistro() {
  prestado.clear();
  devolucion::PrestarConsola({.sincronizar = [] { prestado += '#'; },
                         .escribir = [](std::string_view b) { prestado += b; },
                         .linea = [] { prestado += '|'; }});
}

}  // namespace

TEST(CampoAlineado, RightAlignsInItsWidthAndNeverCuts) {
  DirectorioTemporal dir;
  FicheroDeTexto f;
  CrearTexto(f, dir / "t.txt");
  ASSERT_EQ(CodigoPendiente(), 0);
  struct Caso {
    std::string esperado;
    // A plain function pointer: it lets a row pick its own overload (text, char, int or long long)
    // by the argument it passes.
    void (*escribir)(FicheroDeTexto&);
  };
  // The padding counts bytes: "RefCliente : " has 13, so width 22 gives 9 spaces. The box
  // character is a single byte once converted by _437, so width 21 gives 20. A zero or negative
  // width, or one below the text's length, adds no spaces and cuts nothing.
  const Caso casos[] = {
      {std::string(9, ' ') + "RefCliente : ",
       [](FicheroDeTexto& t) { CampoAlineado(t, "RefCliente : ", 22); }},
      {std::string(20, ' ') + "\xBA", [](FicheroDeTexto& t) { CampoAlineado(t, "║"_437, 21); }},
      {std::string(30, 'n'), [](FicheroDeTexto& t) { CampoAlineado(t, std::string(30, 'n'), 30); }},
      {std::string(31, 'n'), [](FicheroDeTexto& t) { CampoAlineado(t, std::string(31, 'n'), 30); }},
      {std::string(12, ' '), [](FicheroDeTexto& t) { CampoAlineado(t, "", 12); }},
      {"abc", [](FicheroDeTexto& t) { CampoAlineado(t, "abc", 0); }},
      {"abc", [](FicheroDeTexto& t) { CampoAlineado(t, "abc", -5); }},
      {"x", [](FicheroDeTexto& t) { CampoAlineado(t, 'x', 0); }},
      {"    x", [](FicheroDeTexto& t) { CampoAlineado(t, 'x', 5); }},
      {"\f", [](FicheroDeTexto& t) { CampoAlineado(t, '\f', 1); }},
      {"-45", [](FicheroDeTexto& t) { CampoAlineado(t, -45, 0); }},
      {"0", [](FicheroDeTexto& t) { CampoAlineado(t, 0, 0); }},
      {"-32768", [](FicheroDeTexto& t) { CampoAlineado(t, -32768, 0); }},
      {"   32767", [](FicheroDeTexto& t) { CampoAlineado(t, 32767, 8); }},
      {"1073676289", [](FicheroDeTexto& t) { CampoAlineado(t, 1073676289LL, 0); }},
      {"\r\n", [](FicheroDeTexto& t) { FinDeLinea(t); }},
  };
  // The cases share one file, so the comparison also covers their order and that nothing slips in
  // between them.
  std::string esperado;
  for (const Caso& c : casos) {
    c.escribir(f);
    esperado += c.esperado;
  }
  Cerrar(f);
  EXPECT_EQ(CodigoPendiente(), 0);
  EXPECT_EQ(Contenido(dir / "t.txt"), esperado);
}

TEST(CampoAlineado, TheConsoleDeviceWritesThroughWhatTheConsoleLent) {
  PrestarRegistro();
  CampoAlineado(Consola, "Proceso", 0);
  // Width 3 leaves two spaces to write first, so this goes through the padding path, while the
  // field above goes straight to the console.
  CampoAlineado(Consola, 7, 3);
  FinDeLinea(Consola);
  EXPECT_EQ(prestado, "Proceso  7|");
  // Creating a file keeps nobody waiting; its close flushes it to disk,
  // which may, so the screen is brought in line there, once.
  DirectorioTemporal dir;
  FicheroDeTexto f;
  CrearTexto(f, dir / "t.txt");
  CampoAlineado(f, "x", 0);
  Cerrar(f);
  EXPECT_EQ(prestado, "Proceso  7|#");
  // Without this the recording functions would stay installed for the tests that run after this
  // one in the same process.
  devolucion::PrestarConsola({});
}

// Each line takes 8 bytes (6 of field, 2 of line end), so a 4096-byte block fills after 512 lines.
// The 24000 bytes go out as five full blocks, and Cerrar sends the last 3520.
TEST(FicheroDeTexto, BigFilesKeepEveryByteInOrder) {
  DirectorioTemporal dir;
  FicheroDeTexto f;
  CrearTexto(f, dir / "grande.txt");
  std::string esperado;
  for (int i = 0; i < 3000; ++i) {
    CampoAlineado(f, i, 6);
    FinDeLinea(f);
    esperado += std::string(6 - std::to_string(i).size(), ' ') + std::to_string(i) + "\r\n";
  }
  Cerrar(f);
  EXPECT_EQ(Contenido(dir / "grande.txt"), esperado);
}

// A directory already holding the name makes CrearTexto fail. In the second case the single byte
// stays held, so the write is first tried, and fails, inside Cerrar.
TEST(FicheroDeTextoDeathTest, FailuresEndTheRunWithTheirCodes) {
  DirectorioTemporal dir;
  fs::create_directory(dir / "Aprovisi.dat");
  EXPECT_EXIT(
      {
        FicheroDeTexto f;
        CrearTexto(f, dir / "Aprovisi.dat");
        Verificar("Prueba", "CrearTexto", "Aprovisi.dat");
      },
      ::testing::ExitedWithCode(5), "");
  // A full disk: /dev/full takes no byte.
  EXPECT_EXIT(
      {
        FicheroDeTexto f;
        f.tipo = FicheroDeTexto::Tipo::Fichero;
        f.fd = ::open("/dev/full", O_WRONLY);
        CampoAlineado(f, "x", 0);
        Cerrar(f);
        Verificar("Prueba", "Cerrar", "lleno");
      },
      ::testing::ExitedWithCode(101), "");
}

// "antes" is far below a block, so it is still in `retenido` when the code is set. The two later
// calls return before appending, which is why the exit status can be judged from `retenido` alone.
TEST(FicheroDeTextoDeathTest, WhileACodeIsPendingNothingIsWritten) {
  DirectorioTemporal dir;
  const std::string ruta = dir / "p.txt";
  EXPECT_EXIT(
      {
        FicheroDeTexto f;
        CrearTexto(f, ruta);
        CampoAlineado(f, "antes", 0);
        Fallar(codigo::DiscoLleno);
        CampoAlineado(f, "despues", 0);
        FinDeLinea(f);
        ::write(f.fd, f.retenido.data(), f.retenido.size());
        std::exit(f.retenido == "antes" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The exit status tells the outcomes apart: 2 when the bytes reached the file before
// TerminarImpresora, 1 when the final content differs, 0 when the old line is kept and the new one
// follows it.
TEST(ImpresoraDeathTest, PrintedBytesReachAFileAtTheOrderRunsEndAndAreAppended) {
  DirectorioTemporal dir;
  const std::string ruta = dir / "lpt1.txt";
  { std::ofstream(ruta) << "antes\r\n"; }
  EXPECT_EXIT(
      {
        ::setenv("LPT1", ruta.c_str(), 1);
        AbrirImpresora();
        PrepararImpresora();
        CampoAlineado(Impresora, "linea", 0);
        FinDeLinea(Impresora);
        Verificar("Prueba", "Impresora");
        if (Contenido(ruta) != "antes\r\n") std::exit(2);  // gathered, not yet written
        TerminarImpresora();
        Verificar("Prueba", "TerminarImpresora");
        std::exit(Contenido(ruta) == "antes\r\nlinea\r\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ImpresoraDeathTest, AnAbsentPrinterIsNotReadyWhenChosen) {
  EXPECT_EXIT(
      {
        ::setenv("LPT1", "/nonexistent/lp0", 1);
        AbrirImpresora();
        Verificar("Prueba", "Inicio");  // the start goes on
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
      },
      ::testing::ExitedWithCode(152), "");
}

// The leading "|" makes LPT1 a command to feed instead of a path. The command copies its whole
// input before it exits with 1, so the code comes from its exit status and not from lost bytes.
TEST(ImpresoraDeathTest, APrintCommandThatFailsIsAWriteFault) {
  DirectorioTemporal dir;
  const std::string salida = dir / "impreso.txt";
  EXPECT_EXIT(
      {
        ::setenv("LPT1", ("|cat > '" + salida + "'; exit 1").c_str(), 1);
        AbrirImpresora();
        PrepararImpresora();
        CampoAlineado(Impresora, "hola", 0);
        FinDeLinea(Impresora);
        Verificar("Prueba", "Impresora");
        TerminarImpresora();
        Verificar("Prueba", "TerminarImpresora");
      },
      ::testing::ExitedWithCode(160), "");
  // Read by the parent once the child has ended: the output is complete even though the run ended
  // with a fault.
  EXPECT_EQ(Contenido(salida), "hola\r\n");
}

// Lack of paper wins over the other bits: 0x20 alone gives SinPapel although the no-error and
// selected bits are clear. Otherwise both of those bits are needed, and a busy printer (0x18,
// without 0x80) still counts as ready.
TEST(Impresora, LpStatusWordsGiveTheDeviceCodes) {
  // Bits of the lp driver's status: 0x08 no error, 0x10 selected,
  // 0x20 out of paper, 0x80 not busy.
  const struct {
    int estado;
    std::uint16_t codigo;
  } casos[] = {
      {0x08 | 0x10 | 0x80, 0},
      {0x08 | 0x10, 0},
      {0x08 | 0x10 | 0x20, codigo::SinPapel},
      {0x20, codigo::SinPapel},
      {0x08, codigo::NoPreparado},  // not selected: off-line
      {0x10, codigo::NoPreparado},  // error line active
      {0x00, codigo::NoPreparado},
  };
  // The failing word is printed in decimal: 0x38 shows as 56.
  for (const auto& c : casos) EXPECT_EQ(CodigoDeEstadoLp(c.estado), c.codigo) << c.estado;
}
