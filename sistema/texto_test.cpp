#include "sistema/texto.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "consola/consola.h"
#include "pruebas/apoyo/ficheros.h"
#include "cp437/cp437.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/impresora.h"
#include "consola/pantalla.h"

namespace fs = std::filesystem;

namespace {

using pruebas::DirectorioTemporal;

std::string Contenido(const std::string& ruta) { return pruebas::Leer(ruta); }

using pruebas::Teclado;

std::string FilaDeConsola(int fila) {
  const auto& f = ModeloDePantalla().FilaDe(fila);
  std::string s(f.begin(), f.end());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(CampoAlineado, RightAlignsInItsWidthAndNeverCuts) {
  DirectorioTemporal dir;
  FicheroDeTexto f;
  CrearTexto(f, dir / "t.txt");
  ASSERT_EQ(CodigoPendiente(), 0);
  struct Caso {
    std::string esperado;
    void (*escribir)(FicheroDeTexto&);
  };
  const Caso casos[] = {
      {std::string(9, ' ') + "RefCliente : ",
       [](FicheroDeTexto& t) { CampoAlineado(t, "RefCliente : ", 22); }},
      {std::string(20, ' ') + "\xBA", [](FicheroDeTexto& t) { CampoAlineado(t, "║"_437, 21); }},
      {std::string(30, 'n'),
       [](FicheroDeTexto& t) { CampoAlineado(t, std::string(30, 'n'), 30); }},
      {std::string(31, 'n'),
       [](FicheroDeTexto& t) { CampoAlineado(t, std::string(31, 'n'), 30); }},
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
  std::string esperado;
  for (const Caso& c : casos) {
    c.escribir(f);
    esperado += c.esperado;
  }
  Cerrar(f);
  EXPECT_EQ(CodigoPendiente(), 0);
  EXPECT_EQ(Contenido(dir / "t.txt"), esperado);
}

TEST(CampoAlineado, ConsoleWritesAtTheCursorAndLineEndGoesToTheNextRow) {
  BorrarPantalla();
  IrA(18, 12);
  CampoAlineado(Consola, "Proceso", 0);
  CampoAlineado(Consola, 7, 3);
  FinDeLinea(Consola);
  EXPECT_EQ(FilaDeConsola(12), std::string(17, ' ') + "Proceso  7");
  EXPECT_EQ(ModeloDePantalla().Columna(), 1);
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 13);
}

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

TEST(ImpresoraDeathTest, PrintedBytesReachAFileAtEachTestAndAreAppended) {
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
  EXPECT_EQ(Contenido(salida), "hola\r\n");
}

TEST(Impresora, LpStatusWordsGiveTheDeviceCodes) {
  // Bits of the lp driver's status: 0x08 no error, 0x10 selected,
  // 0x20 out of paper, 0x80 not busy.
  const struct {
    int estado;
    std::uint16_t codigo;
  } casos[] = {
      {0x08 | 0x10 | 0x80, 0},  {0x08 | 0x10, 0},
      {0x08 | 0x10 | 0x20, codigo::SinPapel}, {0x20, codigo::SinPapel},
      {0x08, codigo::NoPreparado},  // not selected: off-line
      {0x10, codigo::NoPreparado},  // error line active
      {0x00, codigo::NoPreparado},
  };
  for (const auto& c : casos) EXPECT_EQ(CodigoDeEstadoLp(c.estado), c.codigo) << c.estado;
}

TEST(Teclado, ExtendedKeysGiveZeroThenTheirScanCode) {
  Teclado t("\x1bOP" "\x1bn" "\x1bm" "a");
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
  Teclado t(std::string("\x7f\x1b[A\t") + std::string(130, 'k') + "\x08\x08" "z\r");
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
