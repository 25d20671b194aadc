// Signals and the terminal: SIGTERM and SIGHUP at a wait and in the middle
// of the work, a resize, and the terminal going away under the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

using pruebas::Arranque;
using pruebas::DirectorioTemporal;
using pruebas::kContinuar;
using pruebas::Lanzar;
using pruebas::Milisegundos;
using pruebas::TerminalVirtual;

using pruebas::kActualizacion;
using pruebas::kInicializacion;

bool HayInforme(const TerminalVirtual& t) {
  for (const auto& f : t.Pantalla())
    if (f.find("Runtime error") != std::string::npos) return true;
  return false;
}

// Sets the size of the terminal the program runs on, through its standard
// input; the system then sends it SIGWINCH.
bool Redimensionar(pid_t pid, int filas, int columnas) {
  const std::string ruta = "/proc/" + std::to_string(pid) + "/fd/0";
  const int fd = open(ruta.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  winsize w{};
  w.ws_row = static_cast<unsigned short>(filas);
  w.ws_col = static_cast<unsigned short>(columnas);
  const bool bien = ioctl(fd, TIOCSWINSZ, &w) == 0;
  close(fd);
  return bien;
}

class Senales : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    e_ = Representativo();
    Preparar(d_, e_);
  }

  pruebas::Opciones Opciones(bool con_inyector) const {
    pruebas::Opciones o;
    o.argv = {Programa()};
    o.directorio = d_.Ruta();
    o.entorno = EntornoBase(con_inyector);
    o.entorno["TERM"] = "xterm";
    o.entorno["LPT1"] = d_.Ruta(kImpresora);
    return o;
  }

  // The stock file as the run found it, or whole and new; nothing left
  // behind.
  void ComprobarDirectorio(bool almacen_nuevo) const {
    EXPECT_EQ(d_.Leer("Almacen.dat"), almacen_nuevo ? e_.almacen_nuevo : e_.almacen)
        << "the stock file is not the " << (almacen_nuevo ? "new" : "old") << " one";
    // With the new stock in place, the old one may still be under the
    // backup's second name, which the next load settles.
    std::vector<std::string> nombres;
    for (const std::string& n : d_.Nombres())
      if (!almacen_nuevo || !n.starts_with(".Almacen.bak.nuevo-") || d_.Leer(n) != e_.almacen)
        nombres.push_back(n);
    std::string sobrantes;
    EXPECT_TRUE(SoloFicherosDeLaEjecucion(nombres, &sobrantes)) << "left behind: " << sobrantes;
  }

  Escenario e_;
  DirectorioTemporal d_;
  DirectorioTemporal fuera_;  // the injector's files
};

// Where the signal finds the run: at a wait, with the keys typed so far;
// or held by the injector at a call, with every key typed.
struct CasoDeSenal {
  std::string nombre;
  int senal;
  std::string teclas;          // typed once the first screen is up
  std::string pantalla;        // the text of the screen it waits at
  const char* tipo = nullptr;  // the call it is held at
  const char* clase = nullptr;
  int vez = 0;
  bool almacen_nuevo = false;
  friend void PrintTo(const CasoDeSenal& c, std::ostream* os) { *os << c.nombre; }
};

class SenalQueTermina : public Senales, public ::testing::WithParamInterface<CasoDeSenal> {};

TEST_P(SenalQueTermina, DiesOfTheSignalWithTheTerminalAndTheStockInOrder) {
  const CasoDeSenal& c = GetParam();
  pruebas::Opciones o = Opciones(c.tipo != nullptr);
  const std::string pausa = fuera_.Ruta("pausa");
  if (c.tipo) {
    o.entorno["FALLO_TIPO"] = c.tipo;
    o.entorno["FALLO_CLASE"] = c.clase;
    o.entorno["FALLO_VEZ"] = std::to_string(c.vez);
    o.entorno["FALLO_PAUSA"] = pausa;
  }
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear(c.teclas));
  if (c.tipo) {
    ASSERT_TRUE(EsperarFichero(pausa))
        << "the run never reached " << c.tipo << " #" << c.vez << " on " << c.clase << "\n"
        << t.Volcado();
  } else {
    ASSERT_TRUE(t.EsperarTexto(c.pantalla));
    ASSERT_TRUE(t.EsperarSilencio());
  }
  t.Senalar(c.senal);
  ASSERT_TRUE(t.EsperarFin());
  // Ended by the signal itself: the shell sees 128 + its number.
  EXPECT_EQ(t.Senal(), c.senal) << "exit status " << t.CodigoDeSalida();
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_FALSE(HayInforme(t)) << t.Volcado();
  // Held at a call, with every key typed ahead, the terminal still showed
  // the first screen: the handler sends the last one before it goes.
  if (c.tipo) {
    for (const auto& f : t.Pantalla())
      EXPECT_EQ(f.find(kInicializacion), std::string::npos) << "the last screen was not sent\n"
                                                            << t.Volcado();
  }
  ComprobarDirectorio(c.almacen_nuevo);
}

const std::string kTodas = Representativo().teclas;

std::vector<CasoDeSenal> CasosDeSenal() {
  std::vector<CasoDeSenal> r;
  for (const auto& [nombre, senal] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGHUP", SIGHUP}}) {
    const std::string n = nombre;
    r.push_back({n + "EnLaPrimeraEspera", senal, "", kInicializacion});
    // The note of the first order stands, waiting for its Enter.
    r.push_back({n + "EnUnaEsperaDelProcesoDePedidos", senal, "\r\r2\r", "Comercial Ibáñez"});
    // The letters, gathered (every key typed ahead, no wait before the
    // order run's end), in their one write.
    r.push_back({n + "ImprimiendoUnaCarta", senal, kTodas, "", "write", "impresora", 1});
    // The orders come in one block; the second read finds their end.
    r.push_back({n + "LeyendoLosPedidos", senal, kTodas, "", "read", "pedidos", 2});
    // The temporary stock file is being written, all its records in one
    // write.
    r.push_back({n + "EscribiendoElNuevoAlmacen", senal, kTodas, "", "write", "almacen", 1});
    // The new file has taken the old one's place; the directory is being
    // flushed (the first flush of the directory was for the new supply
    // letters, the second for the old stock's second name, which the
    // backup takes after this one).
    r.push_back(
        {n + "ConElNuevoAlmacenEnSuSitio", senal, kTodas, "", "fsync", "directorio", 3, true});
  }
  // The other signals whose default ends a process end the run the same way.
  for (const auto& [nombre, senal] : {std::pair{"SIGQUIT", SIGQUIT}, std::pair{"SIGUSR1", SIGUSR1},
                                      std::pair{"SIGALRM", SIGALRM}})
    r.push_back({std::string(nombre) + "EnUnaEsperaDelProcesoDePedidos", senal, "\r\r2\r",
                 "Comercial Ibáñez"});
  return r;
}

INSTANTIATE_TEST_SUITE_P(Casos, SenalQueTermina, ::testing::ValuesIn(CasosDeSenal()),
                         [](const auto& i) { return i.param.nombre; });

// A smaller terminal shows what fits of the model, a larger one all of it;
// each resize redraws the screen from the model, and nothing fails.
TEST_F(Senales, AResizeRedrawsFromTheModel) {
  TerminalVirtual t(Opciones(false));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.EsperarSilencio());

  // 40 x 10: the status texts lie beyond it, so the redrawn screen is
  // blank but for its last row, which says what the window lacks (cut to
  // its width, in reverse video), and the cursor stands at the corner that
  // is left.
  const std::string aviso = "Ventana de 40 x 10: el programa necesita 80 x 25";
  ASSERT_TRUE(Redimensionar(t.Pid(), 10, 40));
  ASSERT_TRUE(t.EsperarSilencio());
  for (int f = 1; f <= pruebas::kFilas; ++f)
    EXPECT_EQ(t.Fila(f), f == 10 ? aviso.substr(0, 40) : "") << "row " << f << "\n" << t.Volcado();
  EXPECT_TRUE(t.EnVideoInverso(1, 10));
  EXPECT_EQ(t.Cursor(), (TerminalVirtual::Posicion{40, 10}));

  // 60 x 20: what fits of the screen, and the notice whole.
  ASSERT_TRUE(Redimensionar(t.Pid(), 20, 60));
  ASSERT_TRUE(t.EsperarTexto("Ventana de 60 x 20: el programa necesita 80 x 25"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(20), "Ventana de 60 x 20: el programa necesita 80 x 25") << t.Volcado();
  EXPECT_EQ(t.Fila(12), std::string(17, ' ') + kInicializacion);
  EXPECT_EQ(t.Fila(21), "");

  // Back to 80 x 25: the whole model again.
  ASSERT_TRUE(Redimensionar(t.Pid(), 25, 80));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(12), std::string(17, ' ') + kInicializacion);
  EXPECT_EQ(t.Fila(14), std::string(17, ' ') + kContinuar);
  EXPECT_EQ(t.Cursor(), (TerminalVirtual::Posicion{18 + 45, 14}));
  for (int f : {20, 25}) EXPECT_EQ(t.Fila(f), "") << "row " << f << "\n" << t.Volcado();

  ASSERT_TRUE(t.Teclear(e_.teclas));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(t.AjustesRestablecidos());
  ComprobarDirectorio(true);
}

// Resizes one after another all through a run: it completes as usual.
TEST_F(Senales, ABurstOfResizesFailsNothing) {
  TerminalVirtual t(Opciones(false));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  std::atomic<bool> parar{false};
  std::atomic<int> cambios{0};
  std::thread rafaga([&] {
    for (int i = 0; !parar; ++i) {
      if (Redimensionar(t.Pid(), i % 2 ? 30 : 25, i % 2 ? 100 : 80)) ++cambios;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // The keys go one by one, so that the run spends its time among resizes.
  bool tecleado = true;
  for (char k : e_.teclas) {
    tecleado = tecleado && t.Teclear(std::string(1, k));
    // Reading the screen for 20 ms; with the resizes it is never quiet.
    (void)t.EsperarSilencio(Milisegundos(20), Milisegundos(20));
  }
  const auto fin = t.EsperarFin();
  parar = true;
  rafaga.join();
  ASSERT_TRUE(tecleado);
  ASSERT_TRUE(fin);
  EXPECT_GT(cambios, 10);
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_EQ(t.Fila(12), std::string(17, ' ') + kActualizacion) << t.Volcado();
  EXPECT_TRUE(t.AjustesRestablecidos());
  ComprobarDirectorio(true);
}

// The terminal the run is controlled from hangs up: the system sends
// SIGHUP and the input ends; either way the run ends at once and the stock
// file is untouched.
TEST_F(Senales, TheControllingTerminalHangsUp) {
  TerminalVirtual t(Opciones(false));
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear("\r\r"));
  ASSERT_TRUE(t.EsperarTexto("Selección"));
  ASSERT_TRUE(t.EsperarSilencio());
  t.Colgar();
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_TRUE(t.Senal() == SIGHUP || t.CodigoDeSalida() == 255)
      << "exit status " << t.CodigoDeSalida() << ", signal " << t.Senal();
  ComprobarDirectorio(false);
}

// A pseudo-terminal that is the program's standard input, output and error
// but not its controlling terminal: when it goes away no SIGHUP comes, and
// the program meets only the end of its input and failing writes.
class TerminalSinControl {
 public:
  TerminalSinControl(const std::string& directorio,
                     const std::map<std::string, std::string>& variables,
                     const std::string& errores) {
    maestro_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (maestro_ < 0 || grantpt(maestro_) != 0 || unlockpt(maestro_) != 0)
      throw std::runtime_error("posix_openpt");
    winsize w{};
    w.ws_row = pruebas::kFilas;
    w.ws_col = pruebas::kColumnas;
    ioctl(maestro_, TIOCSWINSZ, &w);
    const std::string esclavo = ptsname(maestro_);
    Arranque a;
    a.argumentos = {Programa()};
    a.entorno.assign(variables.begin(), variables.end());
    a.directorio = directorio;
    a.entrada = esclavo;
    a.salida = "";
    a.errores = errores;
    a.sin_terminal_de_control = true;
    pid_ = Lanzar(a);
  }
  ~TerminalSinControl() {
    if (!terminado_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (maestro_ >= 0) close(maestro_);
  }

  // Reads what the program wrote until `texto` is among it.
  bool EsperarSalida(const std::string& texto, Milisegundos limite = Milisegundos(5000)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (salida_.find(texto) == std::string::npos) {
      if (std::chrono::steady_clock::now() > fin) return false;
      Leer(10);
    }
    return true;
  }
  void Teclear(const std::string& teclas) {
    if (write(maestro_, teclas.data(), teclas.size()) != static_cast<ssize_t>(teclas.size()))
      ADD_FAILURE() << "could not type";
  }
  void Colgar() {
    close(maestro_);
    maestro_ = -1;
  }
  // The exit status, -1 for a signal, or nullopt when it has not ended.
  std::optional<int> EsperarFin(Milisegundos limite = Milisegundos(5000)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    int estado = 0;
    while (waitpid(pid_, &estado, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > fin) return std::nullopt;
      Leer(5);
    }
    terminado_ = true;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }

 private:
  void Leer(int ms) {
    if (maestro_ < 0) {
      std::this_thread::sleep_for(Milisegundos(ms));
      return;
    }
    pollfd p{maestro_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(maestro_, buf, sizeof buf);
    if (n > 0) salida_.append(buf, static_cast<size_t>(n));
  }

  int maestro_ = -1;
  pid_t pid_ = -1;
  bool terminado_ = false;
  std::string salida_;
};

// At a wait: the read finds the end of the input.
TEST_F(Senales, TheTerminalGoesAwayDuringAWait) {
  TerminalSinControl t(
      d_.Ruta(),
      [&] {
        auto e = EntornoBase(false);
        e["TERM"] = "xterm";
        e["LPT1"] = d_.Ruta(kImpresora);
        return e;
      }(),
      fuera_.Ruta("errores"));
  ASSERT_TRUE(t.EsperarSalida("concluido."));
  t.Teclear("\r\r");
  ASSERT_TRUE(t.EsperarSalida("Selecci"));
  t.Colgar();
  const auto codigo = t.EsperarFin();
  ASSERT_TRUE(codigo.has_value()) << "the run did not end";
  EXPECT_EQ(*codigo, 255);
  EXPECT_EQ(fuera_.Leer("errores"), "");
  ComprobarDirectorio(false);
}

// In the middle of the order run: held at a read of the orders while the
// terminal goes, the run goes on and its next write to the terminal fails.
TEST_F(Senales, TheTerminalGoesAwayWhileItWorks) {
  const std::string pausa = fuera_.Ruta("pausa");
  auto e = EntornoBase(true);
  e["TERM"] = "xterm";
  e["LPT1"] = d_.Ruta(kImpresora);
  e["FALLO_TIPO"] = "read";
  e["FALLO_CLASE"] = "pedidos";
  e["FALLO_VEZ"] = "2";
  e["FALLO_PAUSA"] = pausa;
  e["FALLO_TRAZA"] = fuera_.Ruta("traza");
  TerminalSinControl t(d_.Ruta(), e, fuera_.Ruta("errores"));
  ASSERT_TRUE(t.EsperarSalida("concluido."));
  t.Teclear(e_.teclas);
  ASSERT_TRUE(EsperarFichero(pausa));
  t.Colgar();
  ASSERT_EQ(unlink(pausa.c_str()), 0);
  const auto codigo = t.EsperarFin();
  ASSERT_TRUE(codigo.has_value()) << "the run did not end";
  EXPECT_EQ(*codigo, 255);
  EXPECT_EQ(fuera_.Leer("errores"), "");
  ComprobarDirectorio(false);
  // What ended it was a write to the terminal, after the hold.
  bool escritura_tras_pausa = false;
  int lecturas = 0;
  for (const Llamada& l : LeerTraza(fuera_.Ruta("traza"))) {
    if (l.tipo == "read" && l.clase == "pedidos") ++lecturas;
    if (lecturas >= 2 && l.tipo == "write" && l.clase == "terminal") escritura_tras_pausa = true;
  }
  EXPECT_TRUE(escritura_tras_pausa);
}

}  // namespace
}  // namespace fiabilidad
