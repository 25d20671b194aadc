// almacen.exe under Wine killed (SIGKILL to the Wine process) at points
// spread over a whole run of the demo's data, from Wine's start to after
// the end: Almacen.dat must be the old stock or the Linux build's new one,
// byte for byte, and the next run must work. After the old stock it gives
// the new one; after the new one the guard says these orders were applied.
// Either way it sweeps what the killed run left. No console host of Wine's
// piles up across the kills.
//
// All the keys of the run are typed ahead at once, so that the run goes at
// its own pace and a delay is a point in it. The points are placed from two
// runs timed here first: where the stock changed and where the run ended.
//
// Run by herramientas/windows.sh once the Wine server is up.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "windows/pruebas/wine_pty.h"

namespace pruebas {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Enter at the first two screens, the printer at the menu, then Enter at
// every screen to the last; more than the demo's run needs, the rest is
// left unread when it ends.
const std::string kTeclas = "\r\r2" + std::string(30, '\r');

Milisegundos Desde(Reloj::time_point inicio) {
  return std::chrono::duration_cast<Milisegundos>(Reloj::now() - inicio);
}

// The Linux build's new stock for the demo's data and these keys.
std::string NuevoDeLinux() {
  DirectorioTemporal dir;
  Ejemplo(dir);
  TerminalVirtual t(Ejecucion(dir, false));
  EXPECT_TRUE(t.Teclear(kTeclas));
  EXPECT_TRUE(t.EsperarFin(20s)) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  return dir.Leer("Almacen.dat");
}

// A whole run under Wine, timed from its start: when Almacen.dat was seen
// changed and when the run had ended.
struct Tiempos {
  Milisegundos cambio{0};
  Milisegundos fin{0};
};

Tiempos Cronometrar(const std::string& nuevo) {
  DirectorioTemporal dir;
  Ejemplo(dir);
  const std::string viejo = dir.Leer("Almacen.dat");
  Tiempos r;
  const auto inicio = Reloj::now();
  TerminalVirtual t(Ejecucion(dir, true));
  EXPECT_TRUE(t.Teclear(kTeclas));
  while (!t.Terminado() && Desde(inicio) < 20s) {
    (void)t.EsperarFin(1ms);  // reads the screen for at most ~10 ms
    if (r.cambio == 0ms && Leer(dir / "Almacen.dat") != viejo) r.cambio = Desde(inicio);
  }
  r.fin = Desde(inicio);
  EXPECT_TRUE(t.Terminado()) << t.Volcado();
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(dir.Leer("Almacen.dat") == nuevo) << "the timed run's stock is not the Linux build's";
  EXPECT_GT(r.cambio, 0ms);
  return r;
}

// The processes of this Wine prefix by the name of their program, the
// console hosts say.
int ProcesosDeWine(const std::string& programa) {
  const std::string prefijo = "WINEPREFIX=" + Variable("WINEPREFIX");
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string nombre = Leer(e.path() / "comm");
    if (!nombre.empty() && nombre.back() == '\n') nombre.pop_back();
    if (nombre != programa) continue;
    const std::string entorno = '\0' + Leer(e.path() / "environ");
    if (entorno.find('\0' + prefijo + '\0') != std::string::npos) ++n;
  }
  return n;
}

// A kill in Wine's start can catch the console host on its way up: it then
// waits for a console that never comes, to the Wine server's end. What is
// left of the killed run's session after a moment is ended here, by pid;
// how many it took.
int BarrerSesion(pid_t sesion) {
  const auto hasta = Reloj::now() + 300ms;
  std::vector<pid_t> quedan;
  do {
    quedan.clear();
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = e.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // After the name in brackets: state, parent, group, session.
      const std::string estado = Leer(e.path() / "stat");
      const auto fin_nombre = estado.rfind(')');
      if (fin_nombre == std::string::npos) continue;
      char letra = 0;
      long padre = 0, grupo = 0, suya = 0;
      if (std::sscanf(estado.c_str() + fin_nombre + 1, " %c %ld %ld %ld", &letra, &padre, &grupo,
                      &suya) == 4 &&
          suya == sesion && letra != 'Z')
        quedan.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    if (!quedan.empty()) std::this_thread::sleep_for(20ms);
  } while (!quedan.empty() && Reloj::now() < hasta);
  for (const pid_t p : quedan) ::kill(p, SIGKILL);
  return static_cast<int>(quedan.size());
}

// almacen.exe started with all its keys and killed `retraso` after its
// start (or found ended by then); the session it led.
pid_t Matar(const DirectorioTemporal& dir, Milisegundos retraso) {
  const auto inicio = Reloj::now();
  TerminalVirtual t(Ejecucion(dir, true));
  EXPECT_TRUE(t.Teclear(kTeclas));
  while (!t.Terminado() && Desde(inicio) < retraso) (void)t.EsperarFin(1ms);
  t.Senalar(SIGKILL);
  EXPECT_TRUE(t.EsperarFin(5s));
  return t.Pid();
}

// Every name in the folder, those in its subfolders too, that holds `marca`.
std::vector<std::string> Con(const DirectorioTemporal& dir, const std::string& marca) {
  std::vector<std::string> r;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Ruta()))
    if (e.path().filename().string().find(marca) != std::string::npos) r.push_back(e.path());
  return r;
}

// The run after a kill, in the same folder, from the stock the kill left.
void DespuesDeMatar(const DirectorioTemporal& dir, bool quedo_el_nuevo, const std::string& viejo,
                    const std::string& nuevo) {
  TerminalVirtual t(Ejecucion(dir, true));
  if (quedo_el_nuevo) {
    ASSERT_TRUE(t.EsperarTexto(kInicializacion, 20s));
    ASSERT_TRUE(t.Teclear("\r"));
    ASSERT_TRUE(t.EsperarTexto("ATENCION: estos pedidos ya se aplicaron"));
    ASSERT_TRUE(t.Teclear("n"));
    ASSERT_TRUE(t.EsperarFin(20s)) << t.Volcado();
    EXPECT_EQ(t.CodigoDeSalida(), 1);
  } else {
    ASSERT_TRUE(t.Teclear(kTeclas));
    ASSERT_TRUE(t.EsperarFin(20s)) << t.Volcado();
    EXPECT_EQ(t.CodigoDeSalida(), 0) << t.Volcado();
  }
  EXPECT_TRUE(dir.Leer("Almacen.dat") == nuevo)
      << "the stock after the next run is not the new one";
  EXPECT_TRUE(dir.Leer("Almacen.bak") == viejo) << "the backup is not the old stock";
  EXPECT_EQ(Con(dir, ".nuevo-"), std::vector<std::string>{}) << "temporaries not swept";
}

TEST(MatarWindows, AKilledRunLeavesTheOldStockOrTheNewAndTheNextRunWorks) {
  const std::string nuevo = NuevoDeLinux();
  ASSERT_FALSE(nuevo.empty());
  // The quicker of two runs: the first one after a while may be slower.
  const Tiempos una = Cronometrar(nuevo), otra = Cronometrar(nuevo);
  ASSERT_FALSE(HasFailure());
  const int anfitriones = ProcesosDeWine("conhost.exe");

  // In Wine's start, over the load and the orders, close around the
  // write-back (which takes a few ms), and after the end (the time of the
  // end holds the 50 ms the harness reads after it).
  const Milisegundos c = std::min(una.cambio, otra.cambio), f = std::min(una.fin, otra.fin);
  const Milisegundos puntos[] = {c / 10,  c * 4 / 10, c * 7 / 10, c * 9 / 10, c - 10ms,
                                 c - 5ms, c,          c + 5ms,    c + 15ms,   f + 50ms};
  int viejos = 0, nuevos = 0, barridos = 0;
  for (const Milisegundos retraso : puntos) {
    SCOPED_TRACE("killed after " + std::to_string(retraso.count()) + " ms");
    DirectorioTemporal dir;
    ASSERT_NO_FATAL_FAILURE(Ejemplo(dir));
    const std::string viejo = dir.Leer("Almacen.dat");
    barridos += BarrerSesion(Matar(dir, retraso));
    const std::string quedo = dir.Leer("Almacen.dat");
    const bool es_nuevo = quedo == nuevo;
    ASSERT_TRUE(es_nuevo || quedo == viejo) << "Almacen.dat is neither the old stock nor the new";
    ++(es_nuevo ? nuevos : viejos);
    ASSERT_NO_FATAL_FAILURE(DespuesDeMatar(dir, es_nuevo, viejo, nuevo));
  }
  std::printf(
      "almacen.exe killed at %zu points (run %lld ms, stock written at %lld ms): "
      "%d left the old stock, %d the new (console hosts of killed runs ended: %d)\n",
      std::size(puntos), static_cast<long long>(f.count()), static_cast<long long>(c.count()),
      viejos, nuevos, barridos);

  // Nothing of Wine's piled up across the points (the last run's console
  // host may still be on its way out).
  const auto hasta = Reloj::now() + 3s;
  while (ProcesosDeWine("conhost.exe") > anfitriones && Reloj::now() < hasta)
    std::this_thread::sleep_for(50ms);
  EXPECT_LE(ProcesosDeWine("conhost.exe"), anfitriones) << "console hosts left by the kills";
}

}  // namespace
}  // namespace pruebas
