// Suspension: the program run as a job under a shell-like parent in the
// same session is stopped and continued at a screen and at the menu, by
// SIGTSTP from outside and by Ctrl-Z; while stopped the terminal has its
// settings back, once continued the screen is whole again. Also a stop
// that the system drops (an orphaned process group) and Ctrl-Z from a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;
using pruebas::kActualizacion;
using pruebas::kInicializacion;
using pruebas::kSeleccion;
using pruebas::Milisegundos;
using pruebas::TerminalVirtual;

// The screen as the test saw it: rows and cursor.
struct Foto {
  std::vector<std::string> filas;
  TerminalVirtual::Posicion cursor;
};
Foto Fotografiar(const TerminalVirtual& t) { return {t.Pantalla(), t.Cursor()}; }

::testing::AssertionResult IgualA(const TerminalVirtual& t, const Foto& f) {
  if (t.Pantalla() == f.filas && t.Cursor() == f.cursor) return ::testing::AssertionSuccess();
  std::ostringstream antes;
  for (const auto& fila : f.filas) antes << "|" << fila << "\n";
  return ::testing::AssertionFailure() << "the screen is not as before the stop; before:\n"
                                       << antes.str() << "now:\n"
                                       << t.Volcado();
}

bool Crudo(const termios& a) { return (a.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// The process state letter of /proc/PID/stat: 'T' when stopped.
char EstadoDelProceso(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  std::getline(f, linea);
  const auto p = linea.rfind(')');
  return p == std::string::npos || p + 2 >= linea.size() ? '?' : linea[p + 2];
}

class Suspension : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    e_ = Representativo();
    Preparar(d_, e_);
  }

  pruebas::Opciones Opciones(std::vector<std::string> argv) const {
    pruebas::Opciones o;
    o.argv = std::move(argv);
    o.directorio = d_.Ruta();
    o.entorno = EntornoBase(false);
    o.entorno["TERM"] = "xterm";
    o.entorno["LPT1"] = d_.Ruta(kImpresora);
    return o;
  }

  // The lines the parent has written so far.
  std::vector<std::string> Estado() const {
    std::ifstream f(estado_);
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
  }
  // Waits, reading the screen meanwhile, until the parent has written
  // `linea` as its line number `n` or later.
  ::testing::AssertionResult EsperarEstado(TerminalVirtual& t, const std::string& linea,
                                           std::size_t desde) {
    const auto fin = std::chrono::steady_clock::now() + Milisegundos(10000);
    while (std::chrono::steady_clock::now() < fin) {
      const auto e = Estado();
      for (std::size_t i = desde; i < e.size(); ++i)
        if (e[i] == linea) {
          desde_ = i + 1;
          return ::testing::AssertionSuccess();
        }
      (void)t.EsperarSilencio(Milisegundos(10), Milisegundos(10));
    }
    std::string todo;
    for (const auto& l : Estado()) todo += l + "; ";
    return ::testing::AssertionFailure()
           << "the parent never wrote \"" << linea << "\"; it wrote: " << todo << "\n"
           << t.Volcado();
  }
  pid_t Trabajo() const {
    const auto e = Estado();
    return e.empty() || e[0].rfind("trabajo ", 0) != 0 ? -1 : std::stoi(e[0].substr(8));
  }

  // Stops the job by `parar` (SIGTSTP from outside, or Ctrl-Z typed), checks
  // the terminal given back, continues it and checks the screen whole.
  // With `fondo`, the job is first continued in the background, where it
  // must stop again (SIGTTOU) before drawing anything.
  void PararYSeguir(TerminalVirtual& t, const std::string& como, bool fondo) {
    SCOPED_TRACE(como + (fondo ? ", continued in the background first" : ""));
    ASSERT_TRUE(t.EsperarSilencio());
    const Foto antes = Fotografiar(t);
    ASSERT_TRUE(Crudo(t.AjustesActuales()));
    if (como == "SIGTSTP")
      ASSERT_EQ(kill(Trabajo(), SIGTSTP), 0);
    else
      ASSERT_TRUE(t.Teclear("\x1a"));
    ASSERT_TRUE(EsperarEstado(t, "parado " + std::to_string(SIGTSTP), desde_));
    ASSERT_TRUE(t.EsperarSilencio());
    EXPECT_EQ(EstadoDelProceso(Trabajo()), 'T');
    EXPECT_TRUE(t.AjustesRestablecidos()) << "stopped with the terminal still raw";
    // The job left the cursor at the start of the last row: the shell's
    // message and prompt go below its screen, which scrolls up.
    EXPECT_EQ(t.Fila(pruebas::kFilas - 1), "[1]+  Detenido") << t.Volcado();
    EXPECT_EQ(t.Fila(pruebas::kFilas), "$");
    if (fondo) {
      ASSERT_EQ(kill(t.Pid(), SIGUSR2), 0);
      ASSERT_TRUE(EsperarEstado(t, "parado " + std::to_string(SIGTTOU), desde_));
      ASSERT_TRUE(t.EsperarSilencio(Milisegundos(300)));
      // The shell's second message, and nothing of the job's.
      EXPECT_EQ(t.Fila(pruebas::kFilas - 2), "$") << "drawn from the background\n" << t.Volcado();
      EXPECT_EQ(t.Fila(pruebas::kFilas - 1), "[1]+  Detenido");
      EXPECT_EQ(t.Fila(pruebas::kFilas), "$");
      EXPECT_TRUE(t.AjustesRestablecidos()) << "settings changed from the background";
    }
    ASSERT_EQ(kill(t.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(EsperarEstado(t, "sigue", desde_));
    ASSERT_TRUE(t.EsperarSilencio());
    EXPECT_TRUE(IgualA(t, antes));
    EXPECT_TRUE(Crudo(t.AjustesActuales())) << "not raw again after the stop";
    EXPECT_NE(EstadoDelProceso(Trabajo()), 'T');
  }

  Escenario e_;
  DirectorioTemporal d_;
  DirectorioTemporal fuera_;
  std::string estado_ = fuera_.Ruta("estado");
  std::size_t desde_ = 0;
};

TEST_F(Suspension, ComoTrabajoSeParaYSigueEnUnaPantallaYEnElMenu) {
  TerminalVirtual t(Opciones({PADRE_DE_TRABAJO, estado_, Programa()}));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_GT(Trabajo(), 0);
  ASSERT_NE(Trabajo(), t.Pid());

  // At the first screen, which waits for any key: Ctrl-Z is no key.
  PararYSeguir(t, "SIGTSTP", false);
  PararYSeguir(t, "Ctrl-Z", false);
  ASSERT_TRUE(t.Teclear("\r\r"));
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  // At the menu.
  PararYSeguir(t, "Ctrl-Z", true);
  PararYSeguir(t, "SIGTSTP", true);

  ASSERT_TRUE(t.Teclear(e_.teclas.substr(2)));
  ASSERT_TRUE(t.EsperarFin(Milisegundos(10000)));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(t.Fila(12), std::string(17, ' ') + kActualizacion) << t.Volcado();
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
}

// Stopped and sent on in the background while it waits for a print
// command (no key wait): it stops again before it draws anything, and in
// the foreground the screen comes back whole, the wait's line with it;
// Ctrl-C then ends the run, nothing saved.
TEST_F(Suspension, EnLaEsperaDeUnaOrdenTampocoDibujaDesdeElFondo) {
  pruebas::Opciones o = Opciones({PADRE_DE_TRABAJO, estado_, Programa()});
  o.entorno["LPT1"] = "|cat > /dev/null; sleep 600";
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear(e_.teclas));
  ASSERT_TRUE(
      t.EsperarTexto("Esperando a la orden de impresión: a que termine", Milisegundos(8000)));
  PararYSeguir(t, "SIGTSTP", true);
  PararYSeguir(t, "Ctrl-Z", true);
  ASSERT_TRUE(t.Teclear("\x03"));
  ASSERT_TRUE(t.EsperarFin(Milisegundos(5000)));
  EXPECT_EQ(t.CodigoDeSalida(), 255);
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen);
}

// A session leader of its own, as under setsid: its process group is
// orphaned and the system drops the stop. The terminal is given back for
// that moment and then raw again, and the screen, written over meanwhile,
// is redrawn whole.
TEST_F(Suspension, SinPararseVuelveAlModoCrudoYRedibuja) {
  TerminalVirtual t(Opciones({Programa()}));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear("\r\r"));
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  ASSERT_TRUE(t.EsperarSilencio());
  const Foto antes = Fotografiar(t);
  for (const std::string como : {"SIGTSTP", "Ctrl-Z"}) {
    SCOPED_TRACE(como);
    // Something else writes over the screen, through the program's own
    // terminal.
    {
      std::ofstream otro("/proc/" + std::to_string(t.Pid()) + "/fd/1");
      otro << "\x1b[H\x1b[2Jotra cosa" << std::flush;
    }
    ASSERT_TRUE(t.EsperarTexto("otra cosa"));
    if (como == "SIGTSTP")
      ASSERT_EQ(kill(t.Pid(), SIGTSTP), 0);
    else
      ASSERT_TRUE(t.Teclear("\x1a"));
    ASSERT_TRUE(t.EsperarTexto(kSeleccion));
    ASSERT_TRUE(t.EsperarSilencio());
    EXPECT_TRUE(IgualA(t, antes));
    EXPECT_TRUE(Crudo(t.AjustesActuales()));
    EXPECT_NE(EstadoDelProceso(t.Pid()), 'T');
  }
  ASSERT_TRUE(t.Teclear(e_.teclas.substr(2)));
  ASSERT_TRUE(t.EsperarFin(Milisegundos(10000)));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
}

// Keys from a file, as a job of a shell that would notice a stop: Ctrl-Z
// there is a control key that the waits for Enter pass over, and the job
// never stops.
TEST_F(Suspension, CtrlZQueNoVieneDeUnTerminalNoPara) {
  const std::string teclas = fuera_.Ruta("teclas");
  {
    std::ofstream f(teclas, std::ios::binary);
    f << "\x1a" << e_.teclas.substr(0, 4) << "\x1a" << e_.teclas.substr(4);
  }
  TerminalVirtual t(Opciones({PADRE_DE_TRABAJO, "--entrada", teclas, estado_, Programa()}));
  ASSERT_TRUE(t.EsperarFin(Milisegundos(10000)));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  const auto e = Estado();
  ASSERT_EQ(e.size(), 2u) << "the job stopped or went on: " << ::testing::PrintToString(e);
  EXPECT_EQ(e[1], "fin");
  EXPECT_EQ(t.Fila(12), std::string(17, ' ') + kActualizacion) << t.Volcado();
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
}

}  // namespace
}  // namespace fiabilidad
