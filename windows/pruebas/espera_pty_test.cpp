// almacen.exe under Wine printing to a command (LPT1='|command') that does
// not keep up: the run waits for it as on Linux, the keyboard alive. A
// command that never reads is told on the last row and ended by Ctrl-C
// (255, the stock untouched, the command and what it started gone); one
// that reads slowly gets every letter, in order; one that ends reading
// nothing, its letters still in the pipe, fails the run (160, nothing
// saved).
//
// Run by herramientas/windows.sh once the Wine server is up.
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pruebas/apoyo/cartas.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "windows/pruebas/wine_pty.h"

namespace pruebas {
namespace {

using namespace std::chrono_literals;

// Enough refused orders that their letters (about 800 bytes each) fill the
// pipe's 64 KiB buffer and what the pipe itself holds.
constexpr int kRechazados = 120;

const DatosCliente kCliente{.nombre = "Ibáñez", .referencia = "CLI-01"};
const DatosProducto kTuercas{.codigo = 2, .nombre = "Tuercas", .minimo = 4, .existencias = 20};

class EsperaWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Variable("ALMACEN_EXE").empty()) GTEST_SKIP() << "no ALMACEN_EXE";
    dir_.Escribir("Almacen.dat", Bytes(std::vector{NuevoProducto(kTuercas)}));
    dir_.Escribir("Pedidos.dat", Bytes(std::vector(kRechazados, NuevoPedido(2, 1, 50))));
    dir_.Escribir("Clientes.dat", Bytes(std::vector{NuevoCliente(kCliente)}));
  }

  // The run with the stand-in command in `modo` on `fichero`.
  Opciones Con(const char* modo, const char* fichero) const {
    Opciones o = AlmacenEnWine(dir_.Ruta());
    const std::string exe = Variable("ALMACEN_EXE");
    const std::string ayudante = exe.substr(0, exe.rfind('/')) + "/ayudante_orden.exe";
    o.entorno["LPT1"] =
        "|\"" + RutaDeWine(ayudante) + "\" " + modo + " \"" + RutaDeWine(dir_.Ruta(fichero)) + "\"";
    return o;
  }

  // To the menu, the printer chosen, and Enter for every letter ahead.
  static ::testing::AssertionResult Imprimir(TerminalVirtual& t, int cartas = kRechazados) {
    if (auto r = t.EsperarTexto(kInicializacion, 20s); !r) return r;
    if (auto r = t.Teclear("\r"); !r) return r;
    if (auto r = t.EsperarTexto(kCarga); !r) return r;
    if (auto r = t.Teclear("\r"); !r) return r;
    if (auto r = t.EsperarTexto(kSeleccion); !r) return r;
    if (auto r = t.EsperarSilencio(300ms); !r) return r;
    return t.Teclear("2\r" + std::string(static_cast<std::size_t>(cartas), '\r'));
  }

  DirectorioTemporal dir_;
};

TEST_F(EsperaWindows, ACommandThatDoesNotReadIsToldAndCtrlCEndsIt) {
  const std::string antes = dir_.Leer("Almacen.dat");
  TerminalVirtual t(Con("nieto", "latido"));
  ASSERT_TRUE(Imprimir(t));
  const std::string espera = "Esperando a la orden de impresión: ";
  ASSERT_TRUE(t.EsperarTexto(espera, 15s));
  EXPECT_TRUE(std::regex_match(t.Fila(kFilas),
                               std::regex(espera + "[0-9]{1,3}(\\.[0-9]{3})* bytes sin leer")))
      << t.Fila(kFilas);
  ASSERT_FALSE(dir_.Leer("latido.nieto").empty()) << "the grandchild never started";

  // Seen by the run's own wait, which ends drawing "^C", not by the
  // console's fallback a second later, which ends the process as it stands.
  ASSERT_TRUE(t.Teclear("\x03"));
  ASSERT_TRUE(t.EsperarFin(5s)) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 255);
  bool visto = false;
  for (const std::string& fila : t.Pantalla())
    visto = visto || fila.find("^C") != std::string::npos;
  EXPECT_TRUE(visto) << "no ^C: the run did not see Ctrl-C itself\n" << t.Volcado();
  EXPECT_TRUE(dir_.Leer("Almacen.dat") == antes) << "the stock changed";

  // The command and its grandchild beat no more (a process still alive
  // adds a byte every 20 ms; one being ended may add a last one).
  bool callados = false;
  for (int i = 0; i < 10 && !callados; ++i) {
    const auto antes_hijo = dir_.Leer("latido").size(),
               antes_nieto = dir_.Leer("latido.nieto").size();
    std::this_thread::sleep_for(200ms);
    callados =
        dir_.Leer("latido").size() == antes_hijo && dir_.Leer("latido.nieto").size() == antes_nieto;
  }
  EXPECT_TRUE(callados) << "the command or its grandchild still runs";
}

TEST_F(EsperaWindows, ACommandThatReadsSlowlyGetsEveryLetterInOrder) {
  TerminalVirtual t(Con("despacio", "impreso"));
  ASSERT_TRUE(Imprimir(t));
  ASSERT_TRUE(t.EsperarTexto(kAprovisionamiento, 30s)) << t.Volcado();
  ASSERT_TRUE(t.EsperarSilencio(300ms));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarTexto(kActualizacion));
  ASSERT_TRUE(t.EsperarSilencio(300ms));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin(10s)) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  std::string cartas;
  for (int i = 0; i < kRechazados; ++i)
    cartas += cp437::DesdeUtf8(CartaDeRechazo(kCliente, 1, kTuercas.nombre));
  const std::string impreso = dir_.Leer("impreso");
  EXPECT_EQ(impreso.size(), cartas.size());
  EXPECT_TRUE(impreso == cartas) << "the printed bytes differ from the letters";
}

// Two letters fit in what the pipe itself holds: the thread that writes
// it has nothing left, and only the pipe can tell they were never read.
TEST_F(EsperaWindows, ACommandThatEndsReadingNothingFailsTheRun) {
  dir_.Escribir("Pedidos.dat", Bytes(std::vector(2, NuevoPedido(2, 1, 50))));
  const std::string antes = dir_.Leer("Almacen.dat");
  TerminalVirtual t(Con("nada", "nada"));
  ASSERT_TRUE(Imprimir(t, 2));
  ASSERT_TRUE(t.EsperarFin(15s)) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 160) << t.Volcado();
  bool informe = false;
  for (const std::string& fila : t.Pantalla())
    informe = informe || fila.find("Runtime error 160 at ") != std::string::npos;
  EXPECT_TRUE(informe) << t.Volcado();
  EXPECT_TRUE(dir_.Leer("Almacen.dat") == antes) << "the stock changed";
}

}  // namespace
}  // namespace pruebas
