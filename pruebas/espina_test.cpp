// The whole program in an 80 x 25 terminal: the screens of a run, the keys
// it takes, how it ends, and what it leaves in its directory and on the
// terminal when something fails.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"

namespace pruebas {
namespace {

using Posicion = TerminalVirtual::Posicion;

// A row that shows `texto` from column 18, as both texts of a status
// screen stand.
std::string EnColumna18(const std::string& texto) {
  std::string r = std::string(17, ' ') + texto;
  return r.erase(r.find_last_not_of(' ') + 1);
}

// A status screen: the message on row 12 and the prompt on row 14, both
// from column 18, nothing else, and the cursor on the blank after the
// prompt.
::testing::AssertionResult EsPantallaDeEstado(const TerminalVirtual& t, const std::string& mensaje,
                                              const std::string& aviso) {
  if (auto r = SoloFilas(t, {{12, EnColumna18(mensaje)}, {14, EnColumna18(aviso)}}); !r) return r;
  const Posicion esperado{18 + static_cast<int>(aviso.size()) + 1, 14};
  if (t.Cursor() != esperado)
    return ::testing::AssertionFailure()
           << "cursor at column " << t.Cursor().columna << ", row " << t.Cursor().fila
           << ", expected column " << esperado.columna;
  return ::testing::AssertionSuccess();
}

// The failure report, starting at the given place of a screen that is
// otherwise blank: "Runtime error NNN at <location>." and nothing after it.
::testing::AssertionResult InformeEnPantallaLimpia(const TerminalVirtual& t, int codigo,
                                                   Posicion desde) {
  // The report may run on over the next rows when it is long.
  std::string informe = t.FilaCompleta(desde.fila).substr(desde.columna - 1);
  int ultima = desde.fila;
  while (t.FilaCompleta(ultima).back() != ' ' && ultima < kFilas)
    informe += t.FilaCompleta(++ultima);
  informe.erase(informe.find_last_not_of(' ') + 1);
  char numero[4];
  std::snprintf(numero, sizeof numero, "%03d", codigo);
  const std::regex forma(std::string("Runtime error ") + numero + " at [^ ].*\\.");
  if (!std::regex_match(informe, forma) || informe.find("0x") != std::string::npos)
    return ::testing::AssertionFailure() << "no report for " << numero << " at column "
                                         << desde.columna << ", row " << desde.fila << "; screen:\n"
                                         << t.Volcado();
  const std::string antes = t.FilaCompleta(desde.fila).substr(0, desde.columna - 1);
  if (antes.find_first_not_of(' ') != std::string::npos)
    return ::testing::AssertionFailure() << "text before the report\n" << t.Volcado();
  for (int f = 1; f <= kFilas; ++f)
    if ((f < desde.fila || f > ultima) && !t.Fila(f).empty())
      return ::testing::AssertionFailure() << "row " << f << " is not blank\n" << t.Volcado();
  return ::testing::AssertionSuccess();
}

// Raw mode as the program must set it while it runs.
::testing::AssertionResult EnModoCrudo(const TerminalVirtual& t) {
  const termios a = t.AjustesActuales();
  if (a.c_lflag & (ECHO | ICANON | ISIG))
    return ::testing::AssertionFailure() << "echo, line editing or signal keys on";
  if (a.c_oflag & OPOST) return ::testing::AssertionFailure() << "output post-processing on";
  return ::testing::AssertionSuccess();
}

// The stock, and the order and client files a run needs (empty).
void Ficheros(const DirectorioTemporal& d, const std::string& almacen) {
  d.Escribir("Almacen.dat", almacen);
  d.Escribir("Pedidos.dat", "");
  d.Escribir("Clientes.dat", "");
}

ino_t Inodo(const std::string& ruta) {
  struct stat s {};
  return stat(ruta.c_str(), &s) == 0 ? s.st_ino : 0;
}

class Espina : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_ = Programa();
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
  }

  Opciones OpcionesEn(const std::string& directorio) const {
    Opciones o;
    o.argv = {programa_};
    o.directorio = directorio;
    o.entorno["LPT1"] = dir_.Ruta("impresora.txt");
    return o;
  }
  Opciones OpcionesDeLaPrueba() const { return OpcionesEn(dir_.Ruta()); }

  // Stock products 3, 1 and 2, stored in that order, none at its minimum.
  static std::vector<Producto> Productos() {
    return {NuevoProducto({.codigo = 3, .nombre = "Bisagras", .existencias = 30}),
            NuevoProducto({.codigo = 1, .nombre = "Tornillos", .existencias = 10}),
            NuevoProducto({.codigo = 2, .nombre = "Tuercas", .existencias = 20})};
  }

  std::string programa_;
  DirectorioTemporal dir_;
};

TEST_F(Espina, UnaPasadaCompletaSinPedidos) {
  const auto productos = Productos();
  Ficheros(dir_, Bytes(productos));
  TerminalVirtual t(OpcionesDeLaPrueba());

  // 1: the first status screen, waiting for Enter in raw mode.
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsPantallaDeEstado(t, kInicializacion, kContinuar));
  EXPECT_TRUE(EnModoCrudo(t));
  ASSERT_TRUE(t.Teclear("\r"));

  // 2: the load screen; its prompt is answered by the order run's first
  // wait, which echoes typed letters and goes on only on Enter.
  ASSERT_TRUE(t.EsperarTexto(kCarga));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsPantallaDeEstado(t, kCarga, kContinuar));
  ASSERT_TRUE(t.Teclear("xyz"));
  ASSERT_TRUE(t.EsperarTexto(". . . xyz"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(12), EnColumna18(kCarga));
  EXPECT_EQ(t.Cursor(), (Posicion{66, 14}));
  ASSERT_TRUE(t.Teclear("\r"));

  // 3: the menu takes one key without Enter; a wrong key changes nothing.
  // With no orders the menu stays up during the wait after the order loop.
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t));
  ASSERT_TRUE(t.Teclear("9"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t));
  ASSERT_TRUE(t.Teclear("1"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t));
  ASSERT_TRUE(t.Teclear("\r"));

  // 4 and 5: supply requests, then the write-back with its last prompt.
  ASSERT_TRUE(t.EsperarTexto(kAprovisionamiento));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsPantallaDeEstado(t, kAprovisionamiento, kContinuar));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarTexto(kActualizacion));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsPantallaDeEstado(t, kActualizacion, kTerminar));
  EXPECT_FALSE(t.Terminado()) << "the run ended before its fifth Enter";

  // The fifth Enter ends the run; the last screen stays, the cursor on the
  // row below the prompt, the terminal as it was.
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(SoloFilas(t, {{12, EnColumna18(kActualizacion)}, {14, EnColumna18(kTerminar)}}));
  EXPECT_EQ(t.Cursor(), (Posicion{1, 15}));
  EXPECT_TRUE(t.AjustesRestablecidos());

  EXPECT_EQ(dir_.Leer("Almacen.dat"), Bytes(std::vector{productos[1], productos[2], productos[0]}));
  EXPECT_EQ(dir_.Leer("Aprovisi.dat"), "");
  if (dir_.Existe("impresora.txt")) {
    EXPECT_EQ(dir_.Leer("impresora.txt"), "");
  }
}

TEST_F(Espina, LasTeclasTecleadasPorAdelantadoSeLeenEnOrden) {
  Ficheros(dir_, Bytes(Productos()));
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  // Enter for phase 1, Enter for the load screen, the menu key, Enter after
  // the (empty) order loop, Enter for the supply requests and the last one.
  ASSERT_TRUE(t.Teclear("\r\r1\r\r\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(SoloFilas(t, {{12, EnColumna18(kActualizacion)}, {14, EnColumna18(kTerminar)}}));
  EXPECT_EQ(t.Cursor(), (Posicion{1, 15}));
}

// Failures of the load, after the first Enter: the report stands alone on
// the screen that the load has just cleared, and "Almacen.dat" is as it was.
struct CasoDeCarga {
  const char* nombre;
  std::function<void(const DirectorioTemporal&)> preparar;
  int codigo;
  bool como_nobody = false;
  friend void PrintTo(const CasoDeCarga& c, std::ostream* os) { *os << c.nombre; }
};

class FalloDeCarga : public Espina, public ::testing::WithParamInterface<CasoDeCarga> {};

TEST_P(FalloDeCarga, InformeEnPantallaLimpiaYFicheroIntacto) {
  const CasoDeCarga& caso = GetParam();
  if (caso.como_nobody && geteuid() != 0)
    GTEST_SKIP() << "a file that root cannot write needs root to run the program as nobody";
  caso.preparar(dir_);
  std::optional<std::string> almacen;
  struct stat s {};
  if (stat(dir_.Ruta("Almacen.dat").c_str(), &s) == 0 && S_ISREG(s.st_mode))
    almacen = dir_.Leer("Almacen.dat");
  Opciones o = OpcionesDeLaPrueba();
  o.como_nobody = caso.como_nobody;

  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), caso.codigo);
  EXPECT_TRUE(InformeEnPantallaLimpia(t, caso.codigo, {1, 1}));
  EXPECT_EQ(t.Cursor(), (Posicion{1, 2}));
  EXPECT_TRUE(t.AjustesRestablecidos());

  if (almacen) {
    EXPECT_EQ(dir_.Leer("Almacen.dat"), *almacen);
  } else if (caso.codigo == 2) {
    EXPECT_FALSE(dir_.Existe("Almacen.dat")) << "the failed load created the stock file";
  }
  EXPECT_FALSE(dir_.Existe("Aprovisi.dat"));
}

const std::string kDosProductos =
    Bytes(std::vector{NuevoProducto({.codigo = 1}), NuevoProducto({.codigo = 2})});

INSTANTIATE_TEST_SUITE_P(
    Casos, FalloDeCarga,
    ::testing::Values(
        CasoDeCarga{"FaltaElFichero",
                    [](const DirectorioTemporal& d) {
                      d.Escribir("Pedidos.dat", "");
                      d.Escribir("Clientes.dat", "");
                    },
                    2},
        CasoDeCarga{"UnByteSuelto", [](const DirectorioTemporal& d) { Ficheros(d, "x"); }, 100},
        CasoDeCarga{"UltimoRegistroIncompleto",
                    [](const DirectorioTemporal& d) {
                      Ficheros(d,
                               kDosProductos +
                                   Bytes(std::vector{NuevoProducto({.codigo = 3})}).substr(0, 113));
                    },
                    100},
        CasoDeCarga{"UnDirectorioConEseNombre",
                    [](const DirectorioTemporal& d) {
                      Ficheros(d, "");
                      std::remove(d.Ruta("Almacen.dat").c_str());
                      mkdir(d.Ruta("Almacen.dat").c_str(), 0755);
                    },
                    5},
        CasoDeCarga{"SoloLectura",
                    [](const DirectorioTemporal& d) {
                      Ficheros(d, kDosProductos);
                      chmod(d.Ruta("Almacen.dat").c_str(), 0444);
                      chmod(d.Ruta().c_str(), 0777);
                    },
                    5, true}),
    [](const auto& i) { return std::string(i.param.nombre); });

// Ctrl-C before the write-back, typed or sent as SIGINT: "^C" and a line
// end at the cursor, exit status 255, no report, the stock file untouched
// and the terminal settings back.
struct CasoDeInterrupcion {
  const char* nombre;
  std::vector<std::pair<std::string, std::string>> antes;  // awaited text, then keys
  std::string ultimo;                                      // the screen where Ctrl-C comes
  int fila;                                                // the row that shows "^C"
  std::string texto_fila;                                  // that row before "^C"
  bool senal = false;                                      // SIGINT instead of the key
  friend void PrintTo(const CasoDeInterrupcion& c, std::ostream* os) { *os << c.nombre; }
};

const std::string kEnFila14 = std::string(17, ' ') + kContinuar + " ";

class Interrupcion : public Espina, public ::testing::WithParamInterface<CasoDeInterrupcion> {};

TEST_P(Interrupcion, SaleCon255YDejaTodoComoEstaba) {
  const CasoDeInterrupcion& caso = GetParam();
  Ficheros(dir_, Bytes(Productos()));
  const std::string almacen = dir_.Leer("Almacen.dat");
  const ino_t inodo = Inodo(dir_.Ruta("Almacen.dat"));
  TerminalVirtual t(OpcionesDeLaPrueba());
  for (const auto& [texto, teclas] : caso.antes) {
    ASSERT_TRUE(t.EsperarTexto(texto));
    ASSERT_TRUE(t.Teclear(teclas));
  }
  ASSERT_TRUE(t.EsperarTexto(caso.ultimo));
  ASSERT_TRUE(t.EsperarSilencio());
  if (caso.senal) {
    t.Senalar(SIGINT);
  } else {
    ASSERT_TRUE(t.Teclear("\x03"));
  }
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 255);
  EXPECT_EQ(t.Fila(caso.fila), caso.texto_fila + "^C");
  EXPECT_EQ(t.Cursor(), (Posicion{1, caso.fila + 1}));
  for (const auto& fila : t.Pantalla())
    EXPECT_EQ(fila.find("Runtime error"), std::string::npos) << fila;
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), almacen);
  EXPECT_EQ(Inodo(dir_.Ruta("Almacen.dat")), inodo) << "the stock file was replaced";
  const std::set<std::string> permitidos = {".Almacen.dat.cerrojo", "Almacen.dat", "Aprovisi.dat",
                                            "Clientes.dat",         "Pedidos.dat", "impresora.txt"};
  for (const auto& n : dir_.Nombres()) EXPECT_TRUE(permitidos.count(n)) << "left behind: " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Interrupcion,
    ::testing::Values(
        CasoDeInterrupcion{"EnLaPrimeraPantalla", {}, kInicializacion, 14, kEnFila14},
        CasoDeInterrupcion{"SenalEnLaPrimeraPantalla", {}, kInicializacion, 14, kEnFila14, true},
        CasoDeInterrupcion{
            "EnElMenu", {{kInicializacion, "\r"}, {kCarga, "\r"}}, kSeleccion, 8, kSeleccion},
        CasoDeInterrupcion{"AntesDeLaActualizacion",
                           {{kInicializacion, "\r"}, {kCarga, "\r"}, {kSeleccion, "1\r"}},
                           kAprovisionamiento,
                           14,
                           kEnFila14}),
    [](const auto& i) { return std::string(i.param.nombre); });

// Signals from outside and a hang-up end a waiting run; the terminal gets
// its settings back (where it still has any) and the stock file is untouched.
struct CasoDeSalida {
  const char* nombre;
  int senal;  // 0: hang up the terminal
  friend void PrintTo(const CasoDeSalida& c, std::ostream* os) { *os << c.nombre; }
};
class SalidaDesdeFuera : public Espina, public ::testing::WithParamInterface<CasoDeSalida> {};

TEST_P(SalidaDesdeFuera, TerminaSinTocarElAlmacen) {
  Ficheros(dir_, Bytes(Productos()));
  const std::string almacen = dir_.Leer("Almacen.dat");
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.EsperarSilencio());
  if (GetParam().senal != 0) {
    t.Senalar(GetParam().senal);
  } else {
    t.Colgar();
  }
  ASSERT_TRUE(t.EsperarFin()) << "the run did not end";
  if (GetParam().senal != 0) {
    EXPECT_TRUE(t.AjustesRestablecidos());
  }
  EXPECT_EQ(dir_.Leer("Almacen.dat"), almacen);
}

INSTANTIATE_TEST_SUITE_P(Casos, SalidaDesdeFuera,
                         ::testing::Values(CasoDeSalida{"SIGTERM", SIGTERM},
                                           CasoDeSalida{"SIGHUP", SIGHUP},
                                           CasoDeSalida{"Colgado", 0}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// With standard output sent to a file, the file gets the report line and
// nothing else; the screens go to the terminal all the same.
TEST_F(Espina, ConLaSalidaEnUnFicheroSoloLlegaElInforme) {
  dir_.Escribir("Pedidos.dat", "");
  dir_.Escribir("Clientes.dat", "");
  DirectorioTemporal fuera;
  Opciones o = OpcionesDeLaPrueba();
  o.salida = fuera.Ruta("informe.txt");
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 2);
  const std::string informe = fuera.Leer("informe.txt");
  EXPECT_TRUE(std::regex_match(informe, std::regex("Runtime error 002 at [^\r\n]+\\.\r\n")))
      << informe;
  EXPECT_EQ(t.Fila(12), "") << "the load did not clear the screen\n" << t.Volcado();
  EXPECT_TRUE(t.AjustesRestablecidos());
}

TEST_F(Espina, ConLaSalidaEnUnFicheroUnaPasadaCompletaNoEscribeNada) {
  Ficheros(dir_, Bytes(Productos()));
  DirectorioTemporal fuera;
  Opciones o = OpcionesDeLaPrueba();
  o.salida = fuera.Ruta("informe.txt");
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.Teclear("\r\r1\r\r"));
  ASSERT_TRUE(t.EsperarTexto(kActualizacion));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_EQ(fuera.Leer("informe.txt"), "");
  EXPECT_TRUE(t.AjustesRestablecidos());
}

// A full disk during the write-back: 101, the old stock file whole, and no
// temporary file left. The disk is a small tmpfs, so this needs root.
TEST_F(Espina, DiscoLlenoAlActualizar) {
  const std::string disco = dir_.Ruta("disco");
  mkdir(disco.c_str(), 0755);
  if (mount("almacen-prueba", disco.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(errno) << "); this needs root";
  struct Desmontar {
    std::string ruta;
    ~Desmontar() { umount2(ruta.c_str(), MNT_DETACH); }
  } desmontar{disco};

  std::vector<Producto> cien;
  for (int c = 1; c <= 100; ++c) cien.push_back(NuevoProducto({.codigo = c, .existencias = 50}));
  const std::string almacen = Bytes(cien);
  {
    std::ofstream(disco + "/Almacen.dat", std::ios::binary) << almacen;
    std::ofstream(disco + "/Pedidos.dat");
    std::ofstream(disco + "/Clientes.dat");
    // Fill what is left of the disk.
    std::ofstream relleno(disco + "/relleno", std::ios::binary);
    const std::string bloque(4096, 'r');
    for (int i = 0; i < 64 && relleno.write(bloque.data(), bloque.size()).flush(); ++i) {
    }
  }

  TerminalVirtual t(OpcionesEn(disco));
  for (const auto& [texto, teclas] :
       std::vector<std::pair<std::string, std::string>>{{kInicializacion, "\r"},
                                                        {kCarga, "\r"},
                                                        {kSeleccion, "1\r"},
                                                        {kAprovisionamiento, "\r"}}) {
    ASSERT_TRUE(t.EsperarTexto(texto));
    ASSERT_TRUE(t.Teclear(teclas));
  }
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 101);
  EXPECT_TRUE(InformeEnPantallaLimpia(t, 101, {1, 1}));
  EXPECT_TRUE(t.AjustesRestablecidos());

  std::ifstream f(disco + "/Almacen.dat", std::ios::binary);
  const std::string despues{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(despues == almacen) << "the stock file holds " << despues.size() << " bytes";
  std::set<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(disco))
    nombres.insert(e.path().filename().string());
  EXPECT_EQ(nombres, (std::set<std::string>{".Almacen.dat.cerrojo", "Almacen.dat", "Aprovisi.dat",
                                            "Clientes.dat", "Pedidos.dat", "relleno"}));
}

// What the terminal shows of a line typed at a prompt: Backspace erases on
// the terminal, not only in the program's model, and an escape sequence
// that arrives in two reads is one key (an arrow, which shows nothing).
TEST_F(Espina, LaLineaTecleadaEnElTerminal) {
  Ficheros(dir_, Bytes(Productos()));
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.EsperarSilencio());
  const std::string prompt = std::string(17, ' ') + kContinuar;
  const TerminalVirtual::Posicion tras_a{18 + 45 + 1, 14};
  ASSERT_TRUE(t.Teclear("ab"));
  ASSERT_TRUE(t.EsperarSilencio());
  ASSERT_EQ(t.Fila(14), prompt + " ab") << t.Volcado();
  ASSERT_TRUE(t.Teclear("\x7f"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(14), prompt + " a") << t.Volcado();
  EXPECT_EQ(t.Cursor(), tras_a);
  ASSERT_TRUE(t.Teclear("\x1b["));
  ASSERT_TRUE(t.EsperarSilencio(std::chrono::milliseconds(20)));
  ASSERT_TRUE(t.Teclear("A"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(14), prompt + " a") << t.Volcado();
  EXPECT_EQ(t.Cursor(), tras_a);
}

// Too many open files from the start: the printer is not opened before it
// is chosen, so the first file that cannot be opened is the stock file,
// and its report of 004 appears on the screen the load has just cleared.
TEST_F(Espina, DemasiadosFicherosAbiertosAlEmpezar) {
  Ficheros(dir_, Bytes(Productos()));
  const std::string almacen = dir_.Leer("Almacen.dat");
  Opciones o = OpcionesDeLaPrueba();
  o.sin_descriptores_libres = true;
  std::optional<TerminalVirtual> t;
  try {
    t.emplace(o);
  } catch (const SinRastreo& e) {
    GTEST_SKIP() << e.what();
  }
  ASSERT_TRUE(t->EsperarTexto(kInicializacion));
  ASSERT_TRUE(t->Teclear("\r"));
  ASSERT_TRUE(t->EsperarFin());
  EXPECT_EQ(t->CodigoDeSalida(), 4);
  EXPECT_TRUE(InformeEnPantallaLimpia(*t, 4, {1, 1}));
  EXPECT_TRUE(t->AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), almacen);
}

}  // namespace
}  // namespace pruebas
