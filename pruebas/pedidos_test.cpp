// The order run of the whole program in an 80 x 25 terminal: the
// destination menu, the notes of accepted orders, the rejection letters on
// the screen and on the printer, the stock saved afterwards, and the runs
// that end early, each leaving "Almacen.dat" as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pruebas/apoyo/cartas.h"
#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"

namespace pruebas {
namespace {

using namespace std::chrono_literals;
using Posicion = TerminalVirtual::Posicion;

// ---- What the screen should show -----------------------------------------

std::string Raya(const std::string& izquierda, const std::string& derecha) {
  std::string r = izquierda;
  for (int i = 0; i < 63; ++i) r += "═";
  return r + derecha;
}
const std::string kSuperior = Raya("╔", "╗");
const std::string kSeparador = Raya("╠", "╣");
const std::string kInferior = Raya("╚", "╝");

// A row of the screen built from UTF-8 pieces, each starting at its column
// (later pieces overwrite earlier ones), trailing blanks removed.
std::string Colocar(const std::vector<std::pair<int, std::string>>& trozos) {
  std::vector<std::string> celdas(kColumnas, " ");
  for (const auto& [columna, texto] : trozos) {
    int c = columna - 1;
    for (std::size_t i = 0; i < texto.size() && c < kColumnas; ++c) {
      std::size_t n = 0;
      cp437::LeerUtf8(texto, i, n);
      celdas[c] = texto.substr(i, n);
      i += n;
    }
  }
  std::string r;
  for (const auto& c : celdas) r += c;
  return r.erase(r.find_last_not_of(' ') + 1);
}

std::string EnColumna18(const std::string& texto) { return Colocar({{18, texto}}); }

::testing::AssertionResult PantallaEs(const TerminalVirtual& t,
                                      const std::map<int, std::string>& filas, Posicion cursor) {
  if (auto r = SoloFilas(t, filas); !r) return r;
  if (t.Cursor() != cursor)
    return ::testing::AssertionFailure()
           << "cursor at column " << t.Cursor().columna << ", row " << t.Cursor().fila
           << ", expected column " << cursor.columna << ", row " << cursor.fila << "\n"
           << t.Volcado();
  return ::testing::AssertionSuccess();
}

const std::map<int, std::string> kMenu = {{1, "Dirección de los pedidos rechazados :"},
                                          {2, "══════════════════════════════════════"},
                                          {4, "  1.- Pantalla"},
                                          {5, "  2.- Impresora"},
                                          {8, "Selección :"}};

// The failure report "Runtime error NNN at <place>." written on row `fila`
// right after the text `antes` (a long report runs on over the next rows),
// naming `lugar` when given; the cursor at the start of the row after it;
// every other row as `fondo` has it, blank where it says nothing.
::testing::AssertionResult Informe(const TerminalVirtual& t, int codigo, int fila,
                                   const std::string& antes,
                                   const std::map<int, std::string>& fondo,
                                   const std::string& lugar = "") {
  const std::string completa = t.FilaCompleta(fila);
  if (completa.rfind(antes, 0) != 0)
    return ::testing::AssertionFailure()
           << "row " << fila << " does not begin with \"" << antes << "\"\n"
           << t.Volcado();
  // The report ends with a line end, so it fills the rows above the cursor.
  const int ultima = t.Cursor().fila - 1;
  if (t.Cursor().columna != 1 || ultima < fila)
    return ::testing::AssertionFailure()
           << "the cursor is not at the start of the row after the report\n"
           << t.Volcado();
  std::string informe = completa.substr(antes.size());
  for (int f = fila + 1; f <= ultima; ++f) informe += t.FilaCompleta(f);
  informe.erase(informe.find_last_not_of(' ') + 1);
  char numero[4];
  std::snprintf(numero, sizeof numero, "%03d", codigo);
  if (!std::regex_match(informe,
                        std::regex(std::string("Runtime error ") + numero + " at [^ ].*\\.")) ||
      informe.find(lugar) == std::string::npos)
    return ::testing::AssertionFailure()
           << "no report of " << numero << (lugar.empty() ? "" : " at " + lugar) << " on row "
           << fila << " after \"" << antes << "\"\n"
           << t.Volcado();
  for (int f = 1; f <= kFilas; ++f) {
    if (f >= fila && f <= ultima) continue;
    const auto i = fondo.find(f);
    if (t.Fila(f) != (i == fondo.end() ? "" : i->second))
      return ::testing::AssertionFailure() << "row " << f << " is not as it was before the report\n"
                                           << t.Volcado();
  }
  return ::testing::AssertionSuccess();
}

// Waits until the screen settles into what `condicion` accepts; for the
// screens that no text tells apart (the empty screen of a printed letter).
template <typename Condicion>
::testing::AssertionResult EsperarQue(TerminalVirtual& t, Condicion condicion,
                                      const std::string& que) {
  const auto fin = std::chrono::steady_clock::now() + 5s;
  while (true) {
    if (auto r = t.EsperarSilencio(50ms); !r) return r;
    if (condicion()) return ::testing::AssertionSuccess();
    if (t.Terminado() || std::chrono::steady_clock::now() > fin)
      return ::testing::AssertionFailure() << "never saw " << que << "; screen:\n" << t.Volcado();
  }
}

// The screen after a letter went to the printer: empty, the cursor at
// column 65 of row 5, where the next wait echoes what is typed.
::testing::AssertionResult PantallaDeCartaImpresa(TerminalVirtual& t) {
  return EsperarQue(
      t,
      [&] {
        return t.Cursor() == Posicion{65, 5} && SoloFilas(t, {});
      },
      "the empty screen with the cursor at column 65, row 5");
}

// Waits for a text, lets the screen settle, then types.
::testing::AssertionResult Tras(TerminalVirtual& t, const std::string& texto,
                                const std::string& teclas) {
  if (auto r = t.EsperarTexto(texto); !r) return r;
  if (auto r = t.EsperarSilencio(); !r) return r;
  return t.Teclear(teclas);
}

// From the start of the run to the destination menu, standing.
::testing::AssertionResult HastaElMenu(TerminalVirtual& t) {
  if (auto r = Tras(t, kInicializacion, "\r"); !r) return r;
  if (auto r = Tras(t, kCarga, "\r"); !r) return r;
  if (auto r = t.EsperarTexto(kSeleccion); !r) return r;
  return t.EsperarSilencio();
}

// From the wait after the order loop to the end of a complete run.
::testing::AssertionResult HastaElFin(TerminalVirtual& t) {
  if (auto r = Tras(t, kAprovisionamiento, "\r"); !r) return r;
  if (auto r = Tras(t, kActualizacion, "\r"); !r) return r;
  return t.EsperarFin();
}

// ---- The data of the runs --------------------------------------------------

const DatosCliente kIbanez{.nombre = "Ibáñez",
                           .referencia = "CLI-01",
                           .direccion1 = "Real 3",
                           .direccion2 = "Segovia",
                           .direccion3 = "40001"};
const DatosCliente kNunez{.nombre = "Comercial Núñez",
                          .referencia = "CLI-02",
                          .direccion1 = "Mayor 1",
                          .direccion2 = "Soria",
                          .direccion3 = "42001"};

// Products 1, 2 and 100, stored in code order so that the write-back gives
// the same bytes back where no order changed them. Product 1 carries bytes
// beyond its name's length, which must come back unchanged.
const DatosProducto kTornillos{.codigo = 1,
                               .nombre = "Tornillos",
                               .referencia = "TOR-01",
                               .precio = 120,
                               .minimo = 4,
                               .existencias = 10};
const DatosProducto kTuercas{.codigo = 2,
                             .nombre = "Tuercas",
                             .referencia = "TUE-02",
                             .precio = 80,
                             .minimo = 4,
                             .existencias = 20};
const DatosProducto kBisagras{.codigo = 100,
                              .nombre = "Bisagras",
                              .referencia = "BIS-100",
                              .precio = 200,
                              .minimo = 0,
                              .existencias = 1000};

std::string Almacen() {
  std::string r = Bytes(
      std::vector{NuevoProducto(kTornillos), NuevoProducto(kTuercas), NuevoProducto(kBisagras)});
  r[1 + 1 + 9] = 'Z';  // the two bytes after "Tornillos" in its 11-byte field
  r[1 + 1 + 10] = 'Z';
  return r;
}

// The stock file with record `indice` holding `existencias`.
std::string ConExistencias(std::string almacen, std::size_t indice, int existencias) {
  const auto u = static_cast<std::uint16_t>(existencias);
  almacen[114 * indice + 28] = static_cast<char>(u & 0xFF);
  almacen[114 * indice + 29] = static_cast<char>(u >> 8);
  return almacen;
}

std::string Clientes(const std::vector<DatosCliente>& datos) {
  std::vector<Cliente> c;
  for (const auto& d : datos) c.push_back(NuevoCliente(d));
  return Bytes(c);
}

// The note of an accepted order of Ibáñez for Tornillos.
std::map<int, std::string> NotaDeTornillos(const std::string& cantidad, const std::string& total) {
  return {
      {2, kSuperior},
      {3, "║ Cliente :        Ibáñez         RefCliente :          CLI-01  ║"},
      {4, kSeparador},
      {5, "║ Direccion :           c\\ Real 3.  Segovia.  (40001).          ║"},
      {6, kSeparador},
      {7, "║ Producto :   Tornillos         RefProducto :     TOR-01       ║"},
      {8, "║                                                               ║"},
      {9, "║   Cantidad                 Precio                  Total      ║"},
      {10,
       Colocar(
           {{1, "║      " + cantidad}, {21, "*"}, {32, "120"}, {45, "="}, {55, total}, {65, "║"}})},
      {11, kInferior},
      {14, kContinuar}};
}

// The printed letter, in the bytes the printer gets.
std::string CartaImpresa(const DatosCliente& c, int num_cliente, const std::string& producto) {
  return cp437::DesdeUtf8(CartaDeRechazo(c, num_cliente, producto));
}

class OrdenesDelPrograma : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_ = Programa();
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
  }

  void Ficheros(const std::vector<Pedido>& pedidos,
                const std::vector<DatosCliente>& clientes) const {
    dir_.Escribir("Almacen.dat", Almacen());
    dir_.Escribir("Pedidos.dat", Bytes(pedidos));
    dir_.Escribir("Clientes.dat", Clientes(clientes));
  }

  // The printer is a path that does not exist unless a test says otherwise:
  // a run that keeps its letters on the screen must not need it.
  Opciones OpcionesCon(const std::string& lpt1 = "") const {
    Opciones o;
    o.argv = {programa_};
    o.directorio = dir_.Ruta();
    o.entorno["LPT1"] = lpt1.empty() ? dir_.Ruta("no-hay/lp0") : lpt1;
    return o;
  }

  std::string programa_;
  DirectorioTemporal dir_;
};

// ---- The menu and a whole run ----------------------------------------------

// Three orders with codes in 1..100 (1, 100 and 2) and one with code 0: the
// run takes 8 Enters and the menu key, shows two notes and a letter, and
// saves the reduced stock and nothing else. The printer is missing, and
// the run never touches it.
TEST_F(OrdenesDelPrograma, ARunWithNotesAndALetterOnTheScreen) {
  Ficheros(
      {NuevoPedido(1, 1, 3), NuevoPedido(0, 1, 5), NuevoPedido(100, 2, 300), NuevoPedido(2, 1, 50)},
      {kIbanez, kNunez});
  TerminalVirtual t(OpcionesCon());
  ASSERT_TRUE(Tras(t, kInicializacion, "\r"));  // 1
  ASSERT_TRUE(Tras(t, kCarga, "\r"));           // 2
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t));
  ASSERT_TRUE(t.Teclear("1"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t)) << "the menu stays during the wait before the first order";
  ASSERT_TRUE(t.Teclear("\r"));  // 3

  ASSERT_TRUE(t.EsperarTexto("360"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(PantallaEs(t, NotaDeTornillos("3", "360"), {46, 14}));
  ASSERT_TRUE(t.Teclear("\r"));  // 4

  // The order with code 0 brought no screen; the next is the note for
  // product 100, whose total 300 x 200 is shown whole, and whose client's
  // long name pushes the reference up to the border.
  ASSERT_TRUE(t.EsperarTexto("BIS-100"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(3), "║ Cliente : Comercial Núñez         RefCliente :          CLI-02║");
  EXPECT_EQ(t.Fila(5), "║ Direccion :           c\\ Mayor 1.  Soria.  (42001).           ║");
  EXPECT_EQ(t.Fila(7), "║ Producto :    Bisagras         RefProducto :    BIS-100       ║");
  EXPECT_EQ(
      t.Fila(10),
      Colocar({{1, "║      300"}, {21, "*"}, {32, "200"}, {45, "="}, {55, "60000"}, {65, "║"}}));
  EXPECT_EQ(t.Cursor(), (Posicion{46, 14}));
  ASSERT_TRUE(t.Teclear("\r"));  // 5

  // Product 2 cannot give 50 of its 20: the letter, on the screen.
  ASSERT_TRUE(t.EsperarTexto("Lamentamos no poder"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(PantallaEs(t,
                         {{2, kSuperior},
                          {3, "║ Cliente :        Ibáñez         RefCliente :          CLI-01  ║"},
                          {4, kSeparador},
                          {5, "║ Direccion :             C\\ Real 3.  Segovia.  (40001).        ║"},
                          {6, kSeparador},
                          {7, "║ Lamentamos no poder atender su solicitud de   Tuercas         ║"},
                          {8, "║ por no poseer la cantidad de género requerida. Lamentamos las ║"},
                          {9, "║ molestias, y le agradeceríamos que volviese a cursar su       ║"},
                          {10, "║ solicitud dentro de unos días.                                ║"},
                          {11, "║                                                               ║"},
                          {12, "║ Atentamente : XXXXX   Director comercial de la empresa.       ║"},
                          {13, kInferior},
                          {16, kContinuar}},
                         {46, 16}));
  ASSERT_TRUE(t.Teclear("\r"));  // 6

  ASSERT_TRUE(Tras(t, kAprovisionamiento, "\r"));  // 7
  ASSERT_TRUE(t.EsperarTexto(kActualizacion));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_FALSE(t.Terminado()) << "the run ended before its eighth Enter";
  ASSERT_TRUE(t.Teclear("\r"));  // 8
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(t.AjustesRestablecidos());

  // 10 - 3 and 1000 - 300 stored; product 2 and every other byte as before.
  EXPECT_EQ(dir_.Leer("Almacen.dat"), ConExistencias(ConExistencias(Almacen(), 0, 7), 2, 700));
}

// The menu takes one key without Enter: "1" and Alt+N choose the screen,
// "2" and Alt+M the printer. Every other key, extended keys and a lone ESC
// among them, leaves the menu as it stands.
struct CasoDeMenu {
  const char* nombre;
  std::string tecla;
  bool impresora;
  friend void PrintTo(const CasoDeMenu& c, std::ostream* os) { *os << c.nombre; }
};

class Menu : public OrdenesDelPrograma, public ::testing::WithParamInterface<CasoDeMenu> {};

TEST_P(Menu, ChoosesWithOneKeyWithoutEnter) {
  Ficheros({NuevoPedido(2, 1, 50)}, {kIbanez});
  dir_.Escribir("impresora.txt", "");
  TerminalVirtual t(OpcionesCon(dir_.Ruta("impresora.txt")));
  ASSERT_TRUE(HastaElMenu(t));
  // F1, Alt+1, Alt+X, Enter, Backspace, other characters, and ESC alone.
  ASSERT_TRUE(
      t.Teclear("90a \r\x7f\x1bOP\x1b[15~\x1b"
                "1\x1bx3"));
  ASSERT_TRUE(t.Teclear("\x1b"));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t));

  ASSERT_TRUE(t.Teclear(GetParam().tecla));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_TRUE(EsMenu(t));
  ASSERT_TRUE(t.Teclear("\r"));
  if (GetParam().impresora) {
    ASSERT_TRUE(PantallaDeCartaImpresa(t));
    EXPECT_EQ(dir_.Leer("impresora.txt"), CartaImpresa(kIbanez, 1, "Tuercas"));
  } else {
    ASSERT_TRUE(t.EsperarTexto("Lamentamos no poder"));
    ASSERT_TRUE(t.EsperarSilencio());
    EXPECT_EQ(t.Fila(16), kContinuar);
    EXPECT_EQ(dir_.Leer("impresora.txt"), "");
  }
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(HastaElFin(t));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
}

INSTANTIATE_TEST_SUITE_P(Teclas, Menu,
                         ::testing::Values(CasoDeMenu{"Uno", "1", false},
                                           CasoDeMenu{"Dos", "2", true},
                                           CasoDeMenu{"AltN", "\x1bn", false},
                                           CasoDeMenu{"AltM", "\x1bm", true}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// ---- Runs that end in the order run ----------------------------------------

// Each failure ends the run with its report where the cursor stood, leaves
// "Almacen.dat" as it was (also after accepted orders), never reaches the
// supply letters, and gives the terminal its settings back.
struct CasoDeFallo {
  const char* nombre;
  std::function<void(const DirectorioTemporal&)> preparar;  // "Pedidos.dat" and "Clientes.dat"
  std::string tecla;                                        // at the menu
  int intros;                                               // Enters after it, one per screen
  int codigo;
  int fila;                          // where the report is written,
  std::string antes;                 // after this text
  std::map<int, std::string> fondo;  // the rest of the screen
  std::string lugar;                 // what the report's location names
  bool impresora = false;            // the printer is an existing file
  // Else LPT1, when given: "|..." as it is, else a name in the run's
  // directory (which `preparar` may make a link or a FIFO).
  std::string lpt1 = "";
  friend void PrintTo(const CasoDeFallo& c, std::ostream* os) { *os << c.nombre; }
};

// Every name of a directory with the bytes of a regular file, the target
// of a link, or the kind of anything else (a FIFO is never opened); the
// lock file aside.
std::map<std::string, std::string> Contenidos(const DirectorioTemporal& d) {
  std::map<std::string, std::string> r;
  for (const std::string& n : d.Nombres()) {
    // The run's lock file, which every run that reaches its load leaves.
    if (n == ".Almacen.dat.cerrojo") continue;
    const auto estado = std::filesystem::symlink_status(d.Ruta(n));
    if (std::filesystem::is_regular_file(estado))
      r[n] = d.Leer(n);
    else if (std::filesystem::is_symlink(estado))
      r[n] = "link to " + std::filesystem::read_symlink(d.Ruta(n)).string();
    else
      r[n] = "not a file";
  }
  return r;
}

class FalloDePedidos : public OrdenesDelPrograma,
                       public ::testing::WithParamInterface<CasoDeFallo> {};

TEST_P(FalloDePedidos, EndsWithItsCodeAndTheStockUntouched) {
  const CasoDeFallo& caso = GetParam();
  dir_.Escribir("Almacen.dat", Almacen());
  caso.preparar(dir_);
  if (caso.impresora) dir_.Escribir("impresora.txt", "");
  std::string lpt1 = caso.impresora ? dir_.Ruta("impresora.txt") : "";
  if (!caso.lpt1.empty())
    lpt1 = caso.lpt1[0] == '|' || caso.lpt1[0] == '/' ? caso.lpt1 : dir_.Ruta(caso.lpt1);
  // The order run writes none of the files it finds, and makes none.
  const auto antes = Contenidos(dir_);
  TerminalVirtual t(OpcionesCon(lpt1));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear(caso.tecla));
  for (int i = 0; i < caso.intros; ++i) {
    ASSERT_TRUE(t.EsperarSilencio());
    ASSERT_TRUE(t.Teclear("\r"));
  }
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), caso.codigo);
  EXPECT_TRUE(Informe(t, caso.codigo, caso.fila, caso.antes, caso.fondo, caso.lugar));
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen());
  EXPECT_FALSE(dir_.Existe("Aprovisi.dat"));
  EXPECT_EQ(Contenidos(dir_), antes);
  if (caso.impresora) {
    EXPECT_EQ(dir_.Leer("impresora.txt"), "") << "a line of the letter was printed";
  }
}

std::function<void(const DirectorioTemporal&)> Con(std::string pedidos, std::string clientes) {
  return [=](const DirectorioTemporal& d) {
    d.Escribir("Pedidos.dat", pedidos);
    d.Escribir("Clientes.dat", clientes);
  };
}
std::function<void(const DirectorioTemporal&)> SoloPedidos(std::string pedidos) {
  return [=](const DirectorioTemporal& d) { d.Escribir("Pedidos.dat", pedidos); };
}

// The files, and then `nombre` made a symbolic link to `destino`, a hard
// link to it, or a FIFO.
std::function<void(const DirectorioTemporal&)> ConEnlace(
    std::function<void(const DirectorioTemporal&)> antes, std::string destino, std::string nombre) {
  return [=](const DirectorioTemporal& d) {
    antes(d);
    ASSERT_EQ(::symlink(destino.c_str(), d.Ruta(nombre).c_str()), 0);
  };
}
std::function<void(const DirectorioTemporal&)> ConEnlaceDuro(
    std::function<void(const DirectorioTemporal&)> antes, std::string destino, std::string nombre) {
  return [=](const DirectorioTemporal& d) {
    antes(d);
    ASSERT_EQ(::link(d.Ruta(destino).c_str(), d.Ruta(nombre).c_str()), 0);
  };
}
// The files, with "Almacen.dat" moved into the folder `carpeta` and a
// link to it left in its place: its backup goes beside it there.
std::function<void(const DirectorioTemporal&)> ConAlmacenEn(
    std::function<void(const DirectorioTemporal&)> antes, std::string carpeta) {
  return [=](const DirectorioTemporal& d) {
    antes(d);
    ASSERT_EQ(::mkdir(d.Ruta(carpeta).c_str(), 0755), 0);
    const std::string destino = carpeta + "/Almacen.dat";
    ASSERT_EQ(::rename(d.Ruta("Almacen.dat").c_str(), d.Ruta(destino).c_str()), 0);
    ASSERT_EQ(::symlink(destino.c_str(), d.Ruta("Almacen.dat").c_str()), 0);
  };
}
std::function<void(const DirectorioTemporal&)> ConFifo(
    std::function<void(const DirectorioTemporal&)> antes, std::string nombre) {
  return [=](const DirectorioTemporal& d) {
    antes(d);
    ASSERT_EQ(::mkfifo(d.Ruta(nombre).c_str(), 0600), 0);
  };
}

const std::string kDosClientes = Clientes({kIbanez, kNunez});
const std::string kUnPedido = Bytes(std::vector{NuevoPedido(1, 1, 3)});
// One order of product 1 for a client of two: 3 is accepted, 50 refused.
std::function<void(const DirectorioTemporal&)> DelCliente(int cliente, int cantidad) {
  return Con(Bytes(std::vector{NuevoPedido(1, cliente, cantidad)}), kDosClientes);
}
const std::string kDosPedidosYTresBytes =
    Bytes(std::vector{NuevoPedido(1, 1, 3), NuevoPedido(1, 1, 2)}) + std::string("\x01\x01\x00", 3);
// Menu rows above "Selección : ", where the report follows the menu key.
const std::map<int, std::string> kSobreElMenu = {kMenu.begin(), kMenu.find(8)};
std::map<int, std::string> SinFila14(std::map<int, std::string> filas) {
  filas.erase(14);
  return filas;
}
const std::string kTrasElAviso = kContinuar + " ";

INSTANTIATE_TEST_SUITE_P(
    Casos, FalloDePedidos,
    ::testing::Values(
        // Neither file: "Pedidos.dat" is opened first.
        CasoDeFallo{"FaltaPedidos", [](const DirectorioTemporal&) {}, "1", 0, 2, 8, kSeleccion,
                    kSobreElMenu, "Pedidos.dat"},
        CasoDeFallo{"FaltaClientes", SoloPedidos(kUnPedido), "1", 0, 2, 8, kSeleccion, kSobreElMenu,
                    "Clientes.dat"},
        CasoDeFallo{"FaltaClientesSinPedidos", SoloPedidos(""), "1", 0, 2, 8, kSeleccion,
                    kSobreElMenu, "Clientes.dat"},
        // The printer is chosen but does not exist: not ready, before any
        // order is handled.
        CasoDeFallo{"FaltaLaImpresora", Con(kUnPedido, kDosClientes), "2", 0, 152, 8, kSeleccion,
                    kSobreElMenu, ""},
        // A missing device is never made, nor a print command of nothing run;
        // a FIFO that nobody reads neither hangs the start nor is printed to.
        CasoDeFallo{"FaltaElDispositivo", Con(kUnPedido, kDosClientes), "2", 0, 152, 8, kSeleccion,
                    kSobreElMenu, "/dev/almacen-no-hay-lp", false, "/dev/almacen-no-hay-lp"},
        CasoDeFallo{"OrdenVacia", Con(kUnPedido, kDosClientes), "2", 0, 152, 8, kSeleccion,
                    kSobreElMenu, "AbrirImpresora", false, "|"},
        CasoDeFallo{"FifoSinLector", ConFifo(Con(kUnPedido, kDosClientes), "lpt"), "2", 0, 152, 8,
                    kSeleccion, kSobreElMenu, "AbrirImpresora", false, "lpt"},
        // A printer that is one of the run's files is refused, by name,
        // through a link, or before a file of that name exists.
        CasoDeFallo{"ImpresoraEsPedidos", Con(kUnPedido, kDosClientes), "2", 0, 5, 8, kSeleccion,
                    kSobreElMenu, "(Pedidos.dat)", false, "Pedidos.dat"},
        CasoDeFallo{"ImpresoraEnlazaAlAlmacen",
                    ConEnlace(Con(kUnPedido, kDosClientes), "Almacen.dat", "lpt"), "2", 0, 5, 8,
                    kSeleccion, kSobreElMenu, "lpt (Almacen.dat)", false, "lpt"},
        CasoDeFallo{"ImpresoraEsOtroNombreDeClientes",
                    ConEnlaceDuro(Con(kUnPedido, kDosClientes), "Clientes.dat", "lpt"), "2", 0, 5,
                    8, kSeleccion, kSobreElMenu, "lpt (Clientes.dat)", false, "lpt"},
        CasoDeFallo{"ImpresoraSeraLaCopia",
                    ConEnlace(Con(kUnPedido, kDosClientes), "Almacen.bak", "lpt"), "2", 0, 5, 8,
                    kSeleccion, kSobreElMenu, "lpt (Almacen.bak)", false, "lpt"},
        CasoDeFallo{"ImpresoraSeraLaCopiaJuntoAlAlmacenEnlazado",
                    ConAlmacenEn(Con(kUnPedido, kDosClientes), "X"), "2", 0, 5, 8, kSeleccion,
                    kSobreElMenu, "X/Almacen.bak (Almacen.bak)", false, "X/Almacen.bak"},
        // Two whole orders are handled (two Enters, two notes), then the
        // three bytes left cannot be read: no order is in hand.
        CasoDeFallo{"UltimoPedidoIncompleto", Con(kDosPedidosYTresBytes, kDosClientes), "1", 2, 100,
                    14, kTrasElAviso, SinFila14(NotaDeTornillos("2", "240")),
                    "LeerRegistro Pedidos.dat."},
        // A client that "Clientes.dat" does not hold: the wait, the cleared
        // screen, then the report, which names the order and its client,
        // for an accepted order and for a letter.
        CasoDeFallo{"ClienteTrasElUltimo",
                    DelCliente(3, 3),
                    "1",
                    1,
                    100,
                    1,
                    "",
                    {},
                    "LeerCliente Clientes.dat (pedido 1, cliente 3)."},
        CasoDeFallo{"ClienteCero",
                    DelCliente(0, 3),
                    "1",
                    1,
                    100,
                    1,
                    "",
                    {},
                    "LeerCliente Clientes.dat (pedido 1, cliente 0)."},
        CasoDeFallo{"ClienteMinimo",
                    DelCliente(-32768, 3),
                    "1",
                    1,
                    100,
                    1,
                    "",
                    {},
                    "LeerCliente Clientes.dat (pedido 1, cliente -32768)."},
        CasoDeFallo{"ClienteTrasElUltimoEnCarta",
                    DelCliente(3, 50),
                    "1",
                    1,
                    100,
                    1,
                    "",
                    {},
                    "LeerCliente Clientes.dat (pedido 1, cliente 3)."},
        CasoDeFallo{"ClienteTrasElUltimoEnCartaImpresa",
                    DelCliente(3, 50),
                    "2",
                    1,
                    100,
                    1,
                    "",
                    {},
                    "LeerCliente Clientes.dat (pedido 1, cliente 3).",
                    true},
        // Orders are counted over every record, the ones passed over (codes
        // 0 and 101) too: the fourth names client 9.
        CasoDeFallo{"ClienteTrasPedidosPasados",
                    Con(Bytes(std::vector{NuevoPedido(0, 1, 3), NuevoPedido(1, 1, 3),
                                          NuevoPedido(101, 2, 3), NuevoPedido(1, 9, 50)}),
                        kDosClientes),
                    "1",
                    2,
                    100,
                    1,
                    "",
                    {},
                    "LeerCliente Clientes.dat (pedido 4, cliente 9)."},
        // A printer that takes no byte fails at the letter's first line
        // (under the line end the letter gives the console first), and the
        // report names the order being printed.
        CasoDeFallo{
            "ImpresoraLlenaEnLaCarta",
            Con(Bytes(std::vector{NuevoPedido(1, 1, 3), NuevoPedido(1, 2, 50)}), kDosClientes),
            "2",
            2,
            101,
            2,
            "",
            {},
            "CartaRechazo/Impresora /dev/full (pedido 2, cliente 2).",
            false,
            "/dev/full"}),
    [](const auto& i) { return std::string(i.param.nombre); });

// ---- Rejection letters on the printer --------------------------------------

// Letters to a printer that is a file: appended after what it held, one
// directly after the other, while the console shows only the empty screen
// and the typed keys echoed from column 65 of row 5. Clients 9 and 10 share
// their address; client 3's name of 30 characters is printed whole.
TEST_F(OrdenesDelPrograma, PrintedLettersAreAppendedToTheFile) {
  std::vector<DatosCliente> clientes(10, kIbanez);
  clientes[2].nombre = "Distribuciones Peñalara Madrid";
  clientes[8].nombre = "Cliente nueve";
  clientes[9].nombre = "Cliente diez";
  Ficheros({NuevoPedido(1, 9, 7), NuevoPedido(1, 10, 7), NuevoPedido(2, 3, 17)}, clientes);
  const std::string antes = "hoja anterior\r\n";
  dir_.Escribir("impresora.txt", antes);
  TerminalVirtual t(OpcionesCon(dir_.Ruta("impresora.txt")));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PantallaDeCartaImpresa(t)) << "letter " << i + 1;
    ASSERT_TRUE(t.Teclear("ok"));
    ASSERT_TRUE(EsperarQue(
        t,
        [&] {
          return SoloFilas(t, {{5, std::string(64, ' ') + "ok"}}) && t.Cursor() == Posicion{67, 5};
        },
        "\"ok\" echoed from column 65 of row 5"));
    ASSERT_TRUE(t.Teclear("\r"));
  }
  ASSERT_TRUE(HastaElFin(t));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  const std::string esperado = antes + CartaImpresa(clientes[8], 9, "Tornillos") +
                               CartaImpresa(clientes[9], 10, "Tornillos") +
                               CartaImpresa(clientes[2], 3, "Tuercas");
  EXPECT_EQ(dir_.Leer("impresora.txt"), esperado);
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen());
}

// Without LPT1 the printer comes from the user's settings file, read when
// the printer is chosen: a path there that does not exist yet is made and
// takes the letter; a file that names no printer properly ends the run with
// 152 at the choice, naming the file, the line and the fault; with the
// screen chosen it is never looked at.
struct CasoDeAjustes {
  const char* nombre;
  std::string ajustes;  // "@" is the test's directory
  std::string tecla;
  int codigo;
  std::string lugar;  // the report's place, "@" for the settings file
  friend void PrintTo(const CasoDeAjustes& c, std::ostream* os) { *os << c.nombre; }
};

class ImpresoraDeAjustes : public OrdenesDelPrograma,
                           public ::testing::WithParamInterface<CasoDeAjustes> {};

TEST_P(ImpresoraDeAjustes, ReadWhenThePrinterIsChosen) {
  const CasoDeAjustes& caso = GetParam();
  const auto con_dir = [&](std::string t) {
    const std::string ruta = dir_.Ruta(".");
    for (auto i = t.find('@'); i != std::string::npos; i = t.find('@', i + ruta.size()))
      t.replace(i, 1, ruta);
    return t;
  };
  Ficheros({NuevoPedido(2, 2, 50)}, {kIbanez, kNunez});
  std::filesystem::create_directories(dir_.Ruta("config/almacen"));
  dir_.Escribir("config/almacen/impresora", con_dir(caso.ajustes));
  Opciones o = OpcionesCon();
  o.entorno.erase("LPT1");
  o.entorno["XDG_CONFIG_HOME"] = dir_.Ruta("config");
  TerminalVirtual t(o);
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear(caso.tecla));
  if (caso.codigo == 0) {
    // The wait before the order, then the letter's.
    ASSERT_TRUE(t.Teclear("\r"));
    ASSERT_TRUE(t.EsperarSilencio());
    ASSERT_TRUE(t.Teclear("\r"));
    ASSERT_TRUE(HastaElFin(t));
    EXPECT_EQ(t.CodigoDeSalida(), 0);
    EXPECT_EQ(dir_.Existe("cartas.txt") ? dir_.Leer("cartas.txt") : "none",
              caso.tecla == "2" ? CartaImpresa(kNunez, 2, "Tuercas") : "none");
    return;
  }
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), caso.codigo);
  std::string lugar = caso.lugar;
  lugar.replace(lugar.find('@'), 1, dir_.Ruta("config/almacen/impresora"));
  EXPECT_TRUE(Informe(t, caso.codigo, 8, kSeleccion, kSobreElMenu, lugar));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ImpresoraDeAjustes,
    ::testing::Values(
        CasoDeAjustes{"FicheroNuevo", "# the office's printer\n\n  @/cartas.txt  \r\n", "2", 0, ""},
        CasoDeAjustes{"RutaRelativa", "# printer\ncartas.txt\n", "2", 152,
                      "ProcesoDePedidos/AbrirImpresora @ (line 2: not an absolute path or "
                      "|command)."},
        CasoDeAjustes{"DosImpresoras", "@/cartas.txt\n|lp\n", "2", 152,
                      "ProcesoDePedidos/AbrirImpresora @ (line 2: a second printer line)."},
        CasoDeAjustes{"MalPeroEnPantalla", "cartas.txt\n", "1", 0, ""}),
    [](const auto& i) { return std::string(i.param.nombre); });

// The printer as a command fed on its standard input: a command that takes
// every letter and ends well completes the run; its own output and its
// messages never reach the screen.
struct CasoDeOrden {
  const char* nombre;
  std::string orden;  // "%" stands for the file the command writes
  friend void PrintTo(const CasoDeOrden& c, std::ostream* os) { *os << c.nombre; }
};

std::string ConPapel(std::string orden, const std::string& papel) {
  if (const auto i = orden.find('%'); i != std::string::npos) orden.replace(i, 1, papel);
  return orden;
}

class ImpresoraOrden : public OrdenesDelPrograma,
                       public ::testing::WithParamInterface<CasoDeOrden> {};

TEST_P(ImpresoraOrden, ReceivesTheLetterAndTheRunEnds) {
  Ficheros({NuevoPedido(1, 1, 3), NuevoPedido(2, 2, 50)}, {kIbanez, kNunez});
  TerminalVirtual t(OpcionesCon(ConPapel(GetParam().orden, dir_.Ruta("papel.txt"))));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(t.EsperarTexto("360"));
  ASSERT_TRUE(t.EsperarSilencio());
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(PantallaDeCartaImpresa(t));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(HastaElFin(t));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(
      PantallaEs(t, {{12, EnColumna18(kActualizacion)}, {14, EnColumna18(kTerminar)}}, {1, 15}));
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), ConExistencias(Almacen(), 0, 7));
  ASSERT_TRUE(dir_.Existe("papel.txt")) << "the command got nothing";
  EXPECT_EQ(dir_.Leer("papel.txt"), CartaImpresa(kNunez, 2, "Tuercas"));
}

INSTANTIATE_TEST_SUITE_P(Ordenes, ImpresoraOrden,
                         ::testing::Values(CasoDeOrden{"Cat", "|cat > %"},
                                           CasoDeOrden{"EscribeEnSuSalida",
                                                       "|tee %; echo salida; echo error >&2"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// A command that fails, or ends before it has read every printed byte,
// ends the run with 160 before the supply letters and the write-back, so
// the run can simply be made again: "Almacen.dat" and "Aprovisi.dat" are as
// they were. A command that is gone is noticed at the next line printed to
// it, or at the end of the order run; what it wrote on its standard error
// follows the report once the terminal is given back.
struct CasoDeOrdenFallida {
  const char* nombre;
  std::string orden;    // "%" stands for the file the command writes
  bool al_final;        // the letter was taken whole: the end of the order run fails
  std::string mensaje;  // the command's own words, shown after the report (the
                        // report names the command, so they are not in it)
  friend void PrintTo(const CasoDeOrdenFallida& c, std::ostream* os) { *os << c.nombre; }
};

class ImpresoraOrdenFallida : public OrdenesDelPrograma,
                              public ::testing::WithParamInterface<CasoDeOrdenFallida> {};

TEST_P(ImpresoraOrdenFallida, EndsWithAWriteFaultSavingNothing) {
  const CasoDeOrdenFallida& caso = GetParam();
  Ficheros({NuevoPedido(1, 1, 3), NuevoPedido(2, 2, 50)}, {kIbanez, kNunez});
  const std::string aprovisi = "cartas de ayer\r\n\f\r\n";
  dir_.Escribir("Aprovisi.dat", aprovisi);
  TerminalVirtual t(OpcionesCon(ConPapel(caso.orden, dir_.Ruta("papel.txt"))));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(t.EsperarTexto("360"));
  ASSERT_TRUE(t.EsperarSilencio());
  ASSERT_TRUE(t.Teclear("\r"));
  // The letter's screen, unless the command was found gone while printing.
  ASSERT_TRUE(EsperarQue(
      t,
      [&] {
        return t.Terminado() || (t.Cursor() == Posicion{65, 5} && SoloFilas(t, {}));
      },
      "the screen of a printed letter, or the end"));
  if (!t.Terminado()) {
    ASSERT_TRUE(t.Teclear("\r"));
  }
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 160);
  std::string pantalla;
  for (int f = 1; f <= kFilas; ++f) pantalla += t.FilaCompleta(f);
  const auto informe = pantalla.find("Runtime error 160 at ");
  ASSERT_NE(informe, std::string::npos) << t.Volcado();
  if (caso.al_final) {
    EXPECT_EQ(pantalla.find("Runtime error 160 at ProcesoDePedidos/CerrarImpresora |"), informe)
        << t.Volcado();
    EXPECT_EQ(dir_.Leer("papel.txt"), CartaImpresa(kNunez, 2, "Tuercas"));
  }
  if (!caso.mensaje.empty()) {
    const auto mensaje = pantalla.find(caso.mensaje);
    EXPECT_TRUE(mensaje != std::string::npos && mensaje > informe)
        << "the command's message is not under the report\n"
        << t.Volcado();
  }
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen()) << "the stock was saved";
  EXPECT_EQ(dir_.Leer("Aprovisi.dat"), aprovisi) << "the supply letters were written";
}

INSTANTIATE_TEST_SUITE_P(
    Ordenes, ImpresoraOrdenFallida,
    ::testing::Values(
        CasoDeOrdenFallida{"FallaTrasLeer", "|cat > %; exit 1", true, ""},
        CasoDeOrdenFallida{"Falso", "|false", false, ""},
        CasoDeOrdenFallida{"TerminaSinLeer", "|exit 0", false, ""},
        // The letter waits in the pipe until the command ends with 0.
        CasoDeOrdenFallida{"TerminaTrasUnRatoSinLeer", "|sleep 1", false, ""},
        CasoDeOrdenFallida{"LeeSoloDiezBytes", "|sh -c 'head -c 10 >/dev/null'", false, ""},
        CasoDeOrdenFallida{
            "DiceSuErrorYFalla",
            "|cat > %; m=scheduler; echo \"lp: Error - $m not responding\" >&2; exit 1", true,
            "lp: Error - scheduler not responding"},
        CasoDeOrdenFallida{"DiceSuErrorSinLeer",
                           "|m=scheduler; echo \"lp: Error - $m not responding\" >&2; exit 1",
                           false, "lp: Error - scheduler not responding"},
        // Its control bytes are shown as the screen shows them: no escape
        // sequence of it clears the report away or colours the terminal.
        CasoDeOrdenFallida{"DiceSuErrorConEscapes",
                           "|cat > %; printf '\\033[2J\\033[31mmal\\007\\n' >&2; exit 1", true,
                           "←[2J←[31mmal•"}),
    [](const auto& i) { return std::string(i.param.nombre); });

// The command gets the printed bytes on its standard input and nothing
// else of the program's: none of the run's files, nor its terminal (the
// shell's own descriptors aside).
TEST_F(OrdenesDelPrograma, TheCommandInheritsNoOtherDescriptors) {
  Ficheros({NuevoPedido(2, 2, 50)}, {kIbanez, kNunez});
  DirectorioTemporal fuera;
  TerminalVirtual t(OpcionesCon("|cat > /dev/null; ls -l /proc/$$/fd/ > " + fuera.Ruta("fds.txt")));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(PantallaDeCartaImpresa(t));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(HastaElFin(t));
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  const std::string fds = fuera.Leer("fds.txt");
  ASSERT_NE(fds.find(" 0 -> pipe:"), std::string::npos) << fds;
  EXPECT_EQ(fds.find(dir_.Ruta()), std::string::npos) << fds;
  EXPECT_EQ(fds.find("/dev/pts"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("/dev/tty"), std::string::npos) << fds;
}

// "2.401": thousands with a dot, as the wait's line writes them.
std::string ConPuntos(std::size_t n) {
  std::string cifras = std::to_string(n);
  for (int i = static_cast<int>(cifras.size()) - 3; i > 0; i -= 3)
    cifras.insert(static_cast<std::size_t>(i), ".");
  return cifras;
}

// A print command that never ends, or never reads: after 2 s the last row
// says what the run waits for, and Ctrl-C (the key) or SIGINT from outside
// ends the run as Ctrl-C does everywhere (255, nothing saved); the
// command's whole group is ended with it.
struct CasoDeEspera {
  const char* nombre;
  std::string orden;  // "%" stands for the file that receives the shell's number
  bool sin_leer;      // the letters stay in the pipe
  int senal;          // sent from outside; 0: the Ctrl-C key
  friend void PrintTo(const CasoDeEspera& c, std::ostream* os) { *os << c.nombre; }
};

class EsperaDeLaOrden : public OrdenesDelPrograma,
                        public ::testing::WithParamInterface<CasoDeEspera> {};

TEST_P(EsperaDeLaOrden, SaysItIsWaitingAndCtrlCEndsIt) {
  const CasoDeEspera& caso = GetParam();
  Ficheros({NuevoPedido(2, 2, 50), NuevoPedido(2, 1, 50)}, {kIbanez, kNunez});
  TerminalVirtual t(OpcionesCon(ConPapel(caso.orden, dir_.Ruta("grupo"))));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(PantallaDeCartaImpresa(t));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(PantallaDeCartaImpresa(t));
  ASSERT_TRUE(t.Teclear("\r"));
  const std::size_t cartas =
      CartaImpresa(kNunez, 2, "Tuercas").size() + CartaImpresa(kIbanez, 1, "Tuercas").size();
  const std::string linea =
      "Esperando a la orden de impresión: " +
      (caso.sin_leer ? ConPuntos(cartas) + " bytes sin leer" : std::string("a que termine"));
  ASSERT_TRUE(t.EsperarTexto(linea, 6000ms));
  EXPECT_EQ(t.Fila(kFilas), linea);
  if (caso.senal)
    t.Senalar(caso.senal);
  else
    ASSERT_TRUE(t.Teclear("\x03"));
  ASSERT_TRUE(t.EsperarFin(3000ms));
  // SIGINT is Ctrl-C; SIGTERM and its like end the run by the signal.
  if (caso.senal == 0 || caso.senal == SIGINT)
    EXPECT_EQ(t.CodigoDeSalida(), 255);
  else
    EXPECT_EQ(t.Senal(), caso.senal) << "exit status " << t.CodigoDeSalida();
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen()) << "the stock was saved";
  const std::string grupo = dir_.Leer("grupo");
  ASSERT_FALSE(grupo.empty()) << "the command never started";
  // Its processes are gone once their parent (the system) has reaped them.
  bool quedan = true;
  for (int i = 0; i < 100 && quedan; ++i) {
    quedan = ::kill(-std::stoi(grupo), 0) == 0 || errno != ESRCH;
    if (quedan) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(quedan) << "the command's group is still there";
}

INSTANTIATE_TEST_SUITE_P(
    Ordenes, EsperaDeLaOrden,
    ::testing::Values(CasoDeEspera{"LeeYNoTermina", "|echo $$ > %; cat > /dev/null; sleep 600",
                                   false, 0},
                      CasoDeEspera{"NoLee", "|echo $$ > %; sleep 1000", true, SIGINT},
                      CasoDeEspera{"NoLeeYSIGTERM", "|echo $$ > %; sleep 1000", true, SIGTERM},
                      CasoDeEspera{"NoLeeYSIGQUIT", "|echo $$ > %; sleep 1000", true, SIGQUIT}),
    [](const auto& i) { return std::string(i.param.nombre); });

// A command that is slow but ends well: the line stands while it is
// waited for and the row is put back after; a key typed meanwhile answers
// the screen after the wait.
TEST_F(OrdenesDelPrograma, TheKeysOfTheWaitAreKeptForLater) {
  Ficheros({NuevoPedido(2, 2, 50)}, {kIbanez, kNunez});
  TerminalVirtual t(OpcionesCon("|sleep 3; cat > " + dir_.Ruta("papel.txt")));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(PantallaDeCartaImpresa(t));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarTexto("Esperando a la orden de impresión: ", 5000ms));
  ASSERT_TRUE(t.Teclear("\r"));  // the supply letters' screen, still to come
  ASSERT_TRUE(t.EsperarTexto(kActualizacion, 5000ms));
  ASSERT_TRUE(t.EsperarSilencio());
  EXPECT_EQ(t.Fila(kFilas), "") << t.Volcado();
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_EQ(dir_.Leer("papel.txt"), CartaImpresa(kNunez, 2, "Tuercas"));
}

// A FIFO whose reader goes away between two letters: the next letter's
// write fails (160, with its report), it does not kill the run.
TEST_F(OrdenesDelPrograma, AFifoThatLosesItsReaderIsAWriteFault) {
  Ficheros({NuevoPedido(2, 2, 50), NuevoPedido(2, 1, 50)}, {kIbanez, kNunez});
  const std::string fifo = dir_.Ruta("lpt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int lector = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(lector, 0);
  TerminalVirtual t(OpcionesCon(fifo));
  ASSERT_TRUE(HastaElMenu(t));
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(PantallaDeCartaImpresa(t));
  char buf[4096];
  EXPECT_GT(::read(lector, buf, sizeof buf), 0) << "the first letter never came";
  ::close(lector);
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 160) << "signal " << t.Senal();
  std::string pantalla;
  for (int f = 1; f <= kFilas; ++f) pantalla += t.FilaCompleta(f);
  EXPECT_NE(pantalla.find("Runtime error 160 at CartaRechazo/"), std::string::npos) << t.Volcado();
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen());
}

}  // namespace
}  // namespace pruebas
