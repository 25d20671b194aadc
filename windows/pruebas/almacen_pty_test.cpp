// almacen.exe under Wine in the 80 x 25 pseudo-terminal that libvterm
// reads, on the demo's data, against the Linux build's almacen on the same
// data and the same keys: the same screens on the way, and the same bytes
// of the new stock, the supply letters and the letters printed to a file.
// Then the guard against orders applied twice, and Ctrl-C at a screen.
//
// Run by herramientas/windows.sh once the Wine server is up, which names
// the program in ALMACEN_EXE and passes on Wine's variables.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "windows/pruebas/wine_pty.h"

namespace pruebas {
namespace {

using namespace std::chrono_literals;

// The demo's files in `dir`, by the Linux almacen-datos, and an empty
// printer file.
void Ejemplo(const DirectorioTemporal& dir) {
  Arranque a;
  a.argumentos = {ALMACEN_DATOS_LINUX, "ejemplo", dir.Ruta()};
  a.entorno = {{"PATH", "/usr/bin:/bin"}};
  for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* valor = std::getenv(v)) a.entorno.emplace_back(v, valor);
  ASSERT_EQ(Esperar(Lanzar(a)), 0);
  dir.Escribir("impresora.txt", "");
}

Opciones Ejecucion(const DirectorioTemporal& dir, bool windows) {
  Opciones o;
  if (windows) {
    o = AlmacenEnWine(dir.Ruta());
  } else {
    o.argv = {ALMACEN_PROGRAMA_LINUX};
    o.directorio = dir.Ruta();
  }
  o.entorno["LPT1"] = "impresora.txt";
  return o;
}

// Types `tecla` and waits for the screen to change and settle.
::testing::AssertionResult Pulsar(TerminalVirtual& t, const char* tecla) {
  const std::vector<std::string> antes = t.Pantalla();
  if (auto r = t.Teclear(tecla); !r) return r;
  const auto fin = std::chrono::steady_clock::now() + 10s;
  while (t.Pantalla() == antes && !t.Terminado() && std::chrono::steady_clock::now() < fin)
    if (auto r = t.EsperarSilencio(20ms); !r) return r;
  return t.EsperarSilencio(300ms);
}

// A whole run with the letters to the printer, Enter at every screen: the
// screens it showed, and its exit status.
struct Recorrido {
  std::vector<std::vector<std::string>> pantallas;
  int codigo = -1;
};

Recorrido Recorrer(const DirectorioTemporal& dir, bool windows) {
  Recorrido r;
  TerminalVirtual t(Ejecucion(dir, windows));
  EXPECT_TRUE(t.EsperarTexto(kInicializacion, 20s));
  EXPECT_TRUE(t.EsperarSilencio(300ms));
  r.pantallas.push_back(t.Pantalla());
  EXPECT_TRUE(Pulsar(t, "\r"));
  EXPECT_TRUE(t.EsperarTexto(kCarga));
  r.pantallas.push_back(t.Pantalla());
  EXPECT_TRUE(Pulsar(t, "\r"));
  EXPECT_TRUE(t.EsperarTexto(kSeleccion));
  r.pantallas.push_back(t.Pantalla());
  // The choice of the printer draws no new screen of its own.
  EXPECT_TRUE(t.Teclear("2"));
  EXPECT_TRUE(t.EsperarSilencio(300ms));
  for (int n = 0; n < 200 && !t.Terminado(); ++n) {
    r.pantallas.push_back(t.Pantalla());
    if (!Pulsar(t, "\r")) break;
  }
  EXPECT_TRUE(t.EsperarFin(20s)) << t.Volcado();
  r.codigo = t.CodigoDeSalida();
  return r;
}

TEST(AlmacenWindows, TheDemosRunIsTheLinuxBuildsByteForByte) {
  DirectorioTemporal linux, windows;
  ASSERT_NO_FATAL_FAILURE(Ejemplo(linux));
  ASSERT_NO_FATAL_FAILURE(Ejemplo(windows));
  const Recorrido de_linux = Recorrer(linux, false);
  const Recorrido de_windows = Recorrer(windows, true);
  ASSERT_EQ(de_linux.codigo, 0);
  EXPECT_EQ(de_windows.codigo, 0);
  ASSERT_EQ(de_windows.pantallas.size(), de_linux.pantallas.size());
  for (std::size_t i = 0; i < de_linux.pantallas.size(); ++i)
    EXPECT_EQ(de_windows.pantallas[i], de_linux.pantallas[i]) << "screen " << i;
  for (const char* f : {"Almacen.dat", "Aprovisi.dat", "impresora.txt"}) {
    const std::string esperado = linux.Leer(f);
    EXPECT_FALSE(esperado.empty()) << f;
    EXPECT_TRUE(windows.Leer(f) == esperado) << f << " differs from the Linux build's";
  }
  EXPECT_EQ(windows.Leer("Almacen.bak"), linux.Leer("Almacen.bak"));

  // The same orders again: the guard says they were applied, and a key
  // other than S ends the run with the stock as it was.
  const std::string nuevo = windows.Leer("Almacen.dat");
  TerminalVirtual t(Ejecucion(windows, true));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion, 20s));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarTexto("ATENCION: estos pedidos ya se aplicaron"));
  ASSERT_TRUE(t.EsperarSilencio(300ms));
  EXPECT_EQ(t.Fila(14), std::string(17, ' ') + "Pulse S para aplicarlos otra vez;");
  ASSERT_TRUE(t.Teclear("n"));
  ASSERT_TRUE(t.EsperarFin(20s));
  EXPECT_EQ(t.CodigoDeSalida(), 1);
  EXPECT_TRUE(windows.Leer("Almacen.dat") == nuevo);
}

// Ctrl-C comes through the console's control handler and ends the run as
// SIGINT does on Linux: 255, nothing changed.
TEST(AlmacenWindows, CtrlCAtAScreenEndsWith255AndTheStockUntouched) {
  DirectorioTemporal dir;
  ASSERT_NO_FATAL_FAILURE(Ejemplo(dir));
  const std::string antes = dir.Leer("Almacen.dat");
  TerminalVirtual t(Ejecucion(dir, true));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion, 20s));
  ASSERT_TRUE(Pulsar(t, "\r"));
  ASSERT_TRUE(t.EsperarTexto(kCarga));
  ASSERT_TRUE(t.Teclear("\x03"));
  ASSERT_TRUE(t.EsperarFin(20s)) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 255);
  EXPECT_TRUE(dir.Leer("Almacen.dat") == antes);
}

}  // namespace
}  // namespace pruebas
