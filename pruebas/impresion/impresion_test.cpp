// The letters of a run printed through a real print system, as an office
// prints them: the program's printer is the command
//   iconv -f CP437 -t UTF-8 | lp -d PDF -o media=A4 -o cpi=13 -o lpi=7
// and "Aprovisi.dat" is sent the same way after the run. The print system
// is a CUPS scheduler of the test's own whose queue renders text to PDF
// (its text filter, then the generic PDF driver). What arrives is checked
// twice: the spooled document, byte for byte, and the PDF, by its pages and
// by where ink lies on them (the text filter draws glyphs without text, so
// there is nothing to extract).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pruebas/apoyo/cartas.h"
#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/impresion/servidor_cups.h"

namespace pruebas {
namespace {

using namespace std::chrono_literals;

// The options that the README gives for A4: 13 characters to the inch puts
// the widest line of a letter (92 characters) on one printed line, with
// room left for a printer's own margins; 7 lines to the inch keeps the
// lines in proportion to the narrower characters.
constexpr int kCpi = 13;
constexpr int kLpi = 7;
const std::string kOpciones = "-o media=A4 -o cpi=13 -o lpi=7";
const std::string kImpresora = "|iconv -f CP437 -t UTF-8 | lp -d PDF " + kOpciones;

// ---- The run's data --------------------------------------------------------

// Client 1 fills every field: its address line is the widest line a letter
// can have, 42 + 20 + 20 + 10 = 92 characters, and its name line 82.
const DatosCliente kRias{.nombre = "Distribuciones Rías Baixas, SL",
                         .referencia = "CLI-000001",
                         .direccion1 = "Avenida de la Marina",
                         .direccion2 = "Vilagarcía de Arousa",
                         .direccion3 = "Pontevedra"};
const DatosCliente kRelleno{.nombre = "Otro cliente",
                            .referencia = "CLI-0000XX",
                            .direccion1 = "Real 1",
                            .direccion2 = "Lugo",
                            .direccion3 = "Lugo"};
const DatosCliente kPena{.nombre = "Colmado Peña",
                         .referencia = "CLI-000010",
                         .direccion1 = "Sierpes 8",
                         .direccion2 = "Sevilla",
                         .direccion3 = "Sevilla"};

// Product 1 comes down to its minimum (its supplier's address line is 91
// characters); product 3 is at its minimum from the start; product 2 is
// refused and stays well above it.
const DatosProducto kMejillones{.codigo = 1,
                                .nombre = "Mejillones",
                                .referencia = "MEJ-0001",
                                .precio = 250,
                                .minimo = 5,
                                .existencias = 10,
                                .proveedor = "Conservera del Atlántico, S.A.",
                                .direccion1 = "Muelle de Bouzas 140",
                                .direccion2 = "Vilagarcía de Arousa",
                                .direccion3 = "Pontevedra"};
const DatosProducto kBerberechos{.codigo = 2,
                                 .nombre = "Berberechos",
                                 .referencia = "BER-0002",
                                 .precio = 310,
                                 .minimo = 4,
                                 .existencias = 20,
                                 .proveedor = "Mariscos Galicia",
                                 .direccion1 = "Porto 2",
                                 .direccion2 = "Noia",
                                 .direccion3 = "A Coruña"};
const DatosProducto kPulpo{.codigo = 3,
                           .nombre = "Pulpo",
                           .referencia = "PUL-0003",
                           .precio = 900,
                           .minimo = 3,
                           .existencias = 3,
                           .proveedor = "Lonja de Burela",
                           .direccion1 = "Porto 1",
                           .direccion2 = "Burela",
                           .direccion3 = "Lugo"};

std::string Almacen() {
  return Bytes(
      std::vector{NuevoProducto(kMejillones), NuevoProducto(kBerberechos), NuevoProducto(kPulpo)});
}

// Orders: 8 of product 1 for client 1 (refused: 2 would be left, under 5),
// 5 of it for client 10 (accepted: 5 left, its minimum), 30 of product 2 for
// client 10 (refused).
std::string Pedidos() {
  return Bytes(std::vector{NuevoPedido(1, 1, 8), NuevoPedido(1, 10, 5), NuevoPedido(2, 10, 30)});
}

std::string Clientes() {
  std::vector<Cliente> c(10, NuevoCliente(kRelleno));
  c[0] = NuevoCliente(kRias);
  c[9] = NuevoCliente(kPena);
  return Bytes(c);
}

const std::string kCartasDeRechazo =
    CartaDeRechazo(kRias, 1, "Mejillones") + CartaDeRechazo(kPena, 10, "Berberechos");
const std::string kCartasDeAprovisionamiento =
    CartaDeAprovisionamiento(kMejillones) + CartaDeAprovisionamiento(kPulpo);

// ---- Reading a PDF ---------------------------------------------------------

// The number after "Pages:" in pdfinfo's report; -1 when there is none.
int Paginas(const Resultado& pdfinfo) {
  std::smatch m;
  if (!std::regex_search(pdfinfo.salida, m, std::regex(R"(Pages:\s+(\d+))"))) return -1;
  return std::stoi(m[1]);
}

// Where a page has ink, in points (the page rendered at 72 dots per inch).
struct Tinta {
  bool vacia = true;
  int ancho_pagina = 0, alto_pagina = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the inked box, last row and column included
  double Columnas() const { return (x1 - x0 + 1) * kCpi / 72.0; }
  double Lineas() const { return (y1 - y0 + 1) * kLpi / 72.0; }
};

::testing::AssertionResult LeerTinta(const ServidorCups& s, const std::string& pdf, int pagina,
                                     const std::string& raiz, Tinta& tinta) {
  const std::string p = std::to_string(pagina);
  const Resultado r = Ejecutar(
      {"/usr/bin/pdftoppm", "-gray", "-r", "72", "-f", p, "-l", p, "-singlefile", pdf, raiz},
      s.Entorno(), 60s);
  if (r.estado != 0) return ::testing::AssertionFailure() << "pdftoppm failed: " << r.salida;
  std::ifstream f(raiz + ".pgm", std::ios::binary);
  std::string magia;
  int ancho = 0, alto = 0, maximo = 0;
  f >> magia >> ancho >> alto >> maximo;
  f.get();
  if (magia != "P5" || ancho <= 0 || alto <= 0 || maximo != 255)
    return ::testing::AssertionFailure() << "pdftoppm wrote no grey image";
  std::vector<unsigned char> px(static_cast<std::size_t>(ancho) * static_cast<std::size_t>(alto));
  if (!f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size())))
    return ::testing::AssertionFailure() << "the grey image is cut short";
  tinta = Tinta{};
  tinta.ancho_pagina = ancho;
  tinta.alto_pagina = alto;
  for (int y = 0; y < alto; ++y) {
    for (int x = 0; x < ancho; ++x) {
      if (px[static_cast<std::size_t>(y) * static_cast<std::size_t>(ancho) +
             static_cast<std::size_t>(x)] >= 128)
        continue;
      if (tinta.vacia) {
        tinta = Tinta{false, ancho, alto, x, y, x, y};
      } else {
        tinta.x0 = std::min(tinta.x0, x);
        tinta.x1 = std::max(tinta.x1, x);
        tinta.y1 = y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- The run ---------------------------------------------------------------

class ImpresionPorCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    if (!servidor_.Falta().empty())
      GTEST_SKIP() << "no print system to test against: " << servidor_.Falta();
    ASSERT_EQ(servidor_.CrearColaPdf(), "");
    dir_.Escribir("Almacen.dat", Almacen());
    dir_.Escribir("Pedidos.dat", Pedidos());
    dir_.Escribir("Clientes.dat", Clientes());
  }

  Opciones OpcionesDeLaTirada() const {
    Opciones o;
    o.argv = {Programa()};
    o.directorio = dir_.Ruta();
    o.entorno["LPT1"] = kImpresora;
    o.entorno["CUPS_SERVER"] = servidor_.Direccion();
    return o;
  }

  // A whole run with the letters to the printer, acknowledging each screen.
  static ::testing::AssertionResult Tirada(TerminalVirtual& t) {
    for (const auto& texto : {kInicializacion, kCarga}) {
      if (auto r = t.EsperarTexto(texto); !r) return r;
      if (auto r = t.EsperarSilencio(); !r) return r;
      if (auto r = t.Teclear("\r"); !r) return r;
    }
    if (auto r = t.EsperarTexto(kSeleccion); !r) return r;
    if (auto r = t.EsperarSilencio(); !r) return r;
    // The menu key, the wait at the start of the order run, then one Enter
    // after each of the three orders' screens.
    if (auto r = t.Teclear("2"); !r) return r;
    for (const char* tras : {"", "", "CLI-000010", ""}) {
      if (*tras) {
        if (auto r = t.EsperarTexto(tras); !r) return r;
      }
      if (auto r = t.EsperarSilencio(); !r) return r;
      if (auto r = t.Teclear("\r"); !r) return r;
    }
    for (const auto& texto : {kAprovisionamiento, kActualizacion}) {
      if (auto r = t.EsperarTexto(texto, 30s); !r) return r;
      if (auto r = t.EsperarSilencio(); !r) return r;
      if (auto r = t.Teclear("\r"); !r) return r;
    }
    return t.EsperarFin(30s);
  }

  // Sends a file of the run's directory to the queue through the shell, as
  // a user types it.
  Resultado Imprimir(const std::string& orden) const {
    return Ejecutar({"/bin/sh", "-c", orden}, servidor_.Entorno(), 60s, dir_.Ruta());
  }

  Resultado Pdfinfo() const {
    return Ejecutar({"/usr/bin/pdfinfo", servidor_.RutaDelPdf()}, servidor_.Entorno(), 60s);
  }

  ServidorCups servidor_;
  DirectorioTemporal dir_;
};

// The refusal letters go through the program's print command to the print
// system, which keeps them byte for byte as UTF-8 and renders them on one
// A4 page: the 24 lines of two letters, every one of them whole on its
// line (a line too wide for the page would be wrapped onto the next, and
// the ink would be taller and narrower).
TEST_F(ImpresionPorCups, LasCartasDeRechazoSeImprimenEnA4) {
  TerminalVirtual t(OpcionesDeLaTirada());
  ASSERT_TRUE(Tirada(t));
  ASSERT_EQ(t.CodigoDeSalida(), 0);

  ASSERT_EQ(servidor_.EsperarTrabajo(1), "completed") << servidor_.Registro();
  EXPECT_EQ(servidor_.Documento(1), kCartasDeRechazo);
  const Resultado info = Pdfinfo();
  ASSERT_EQ(info.estado, 0) << info.salida;
  EXPECT_EQ(Paginas(info), 1) << info.salida;
  EXPECT_NE(info.salida.find("595 x 842 pts (A4)"), std::string::npos) << info.salida;

  Tinta tinta;
  ASSERT_TRUE(LeerTinta(servidor_, servidor_.RutaDelPdf(), 1, dir_.Ruta("pagina"), tinta));
  ASSERT_FALSE(tinta.vacia);
  EXPECT_NEAR(tinta.Columnas(), 92, 1.0) << "the widest line is not drawn whole on one line";
  // From the top of the first line's glyphs to the foot of the 24th: a
  // little less than 24 lines, and one more for each wrapped line.
  EXPECT_GT(tinta.Lineas(), 23) << "the letters take fewer than 24 lines";
  EXPECT_LE(tinta.Lineas(), 24) << "a line of the letters was wrapped";
  // Inside the page, clear of its edges.
  EXPECT_GT(tinta.x0, 0);
  EXPECT_LT(tinta.x1, tinta.ancho_pagina - 1);

  // The accepted order was saved: product 1 down from 10 to 5.
  std::string almacen = Almacen();
  almacen[28] = 5;
  EXPECT_EQ(dir_.Leer("Almacen.dat"), almacen);
}

// "Aprovisi.dat" printed the same way: byte for byte its letters, one page
// each, and one blank page more, because the text filter starts a page at
// the last letter's form feed and puts the CR LF after it there. Leaving
// out those two bytes gives one page per letter, as almacen-datos cartas
// does.
TEST_F(ImpresionPorCups, LasCartasDeAprovisionamientoSonUnaPaginaCadaUna) {
  TerminalVirtual t(OpcionesDeLaTirada());
  ASSERT_TRUE(Tirada(t));
  ASSERT_EQ(t.CodigoDeSalida(), 0);
  ASSERT_EQ(servidor_.EsperarTrabajo(1), "completed") << servidor_.Registro();

  const Resultado entera =
      Imprimir("iconv -f CP437 -t UTF-8 Aprovisi.dat | lp -d PDF " + kOpciones);
  ASSERT_EQ(entera.estado, 0) << entera.salida;
  ASSERT_EQ(servidor_.EsperarTrabajo(2), "completed") << servidor_.Registro();
  EXPECT_EQ(servidor_.Documento(2), kCartasDeAprovisionamiento);
  EXPECT_EQ(Paginas(Pdfinfo()), 3);
  Tinta tinta;
  for (int pagina : {1, 2}) {
    ASSERT_TRUE(LeerTinta(servidor_, servidor_.RutaDelPdf(), pagina, dir_.Ruta("pagina"), tinta));
    EXPECT_NEAR(tinta.Columnas(), pagina == 1 ? 91 : 65, 1.0) << "page " << pagina;
  }
  ASSERT_TRUE(LeerTinta(servidor_, servidor_.RutaDelPdf(), 3, dir_.Ruta("pagina"), tinta));
  EXPECT_TRUE(tinta.vacia) << "the last page is not blank";

  const Resultado recortada =
      Imprimir("iconv -f CP437 -t UTF-8 Aprovisi.dat | head -c -2 | lp -d PDF " + kOpciones);
  ASSERT_EQ(recortada.estado, 0) << recortada.salida;
  ASSERT_EQ(servidor_.EsperarTrabajo(3), "completed") << servidor_.Registro();
  EXPECT_EQ(Paginas(Pdfinfo()), 2);
}

#ifdef ALMACEN_DATOS_PROGRAMA
// The README's recipe for letters ready to post: the print command puts
// "almacen-datos cartas" before lp, and "Aprovisi.dat" goes the same way.
// Each letter is a page of its own, with the date above it; the spooled
// document is the letters byte for byte in UTF-8 with a form feed between
// two of them (a supply letter's own form feed is that one), and no blank
// page follows the last.
TEST_F(ImpresionPorCups, CartasPoneCadaCartaEnSuPagina) {
  const std::string cartas =
      std::string(ALMACEN_DATOS_PROGRAMA) + " cartas --fecha=2026-12-24 --lugar Madrid";
  const std::string fecha = std::string(34, ' ') + "Madrid, 24 de diciembre de 2026\r\n\r\n";
  Opciones o = OpcionesDeLaTirada();
  o.entorno["LPT1"] = "|" + cartas + " | lp -d PDF " + kOpciones;
  TerminalVirtual t(o);
  ASSERT_TRUE(Tirada(t));
  ASSERT_EQ(t.CodigoDeSalida(), 0);
  ASSERT_EQ(servidor_.EsperarTrabajo(1), "completed") << servidor_.Registro();
  EXPECT_EQ(servidor_.Documento(1), fecha + CartaDeRechazo(kRias, 1, "Mejillones") + "\f" + fecha +
                                        CartaDeRechazo(kPena, 10, "Berberechos"));

  const auto una_por_pagina = [&](int cartas_impresas) {
    ASSERT_EQ(Paginas(Pdfinfo()), cartas_impresas);
    for (int pagina = 1; pagina <= cartas_impresas; ++pagina) {
      Tinta tinta;
      ASSERT_TRUE(LeerTinta(servidor_, servidor_.RutaDelPdf(), pagina, dir_.Ruta("pagina"), tinta));
      ASSERT_FALSE(tinta.vacia) << "page " << pagina;
      // The date, a blank line and the letter's 12 lines, none wrapped:
      // from the top of the date's glyphs to the foot of the last line.
      EXPECT_GT(tinta.Lineas(), 13) << "page " << pagina;
      EXPECT_LE(tinta.Lineas(), 14) << "page " << pagina;
    }
  };
  una_por_pagina(2);

  const Resultado suministro = Imprimir(cartas + " < Aprovisi.dat | lp -d PDF " + kOpciones);
  ASSERT_EQ(suministro.estado, 0) << suministro.salida;
  ASSERT_EQ(servidor_.EsperarTrabajo(2), "completed") << servidor_.Registro();
  const std::string mejillones = CartaDeAprovisionamiento(kMejillones);
  const std::string pulpo = CartaDeAprovisionamiento(kPulpo);
  EXPECT_EQ(servidor_.Documento(2), fecha + mejillones.substr(0, mejillones.size() - 2) + fecha +
                                        pulpo.substr(0, pulpo.size() - 2));
  una_por_pagina(2);
}
#endif

// With the scheduler stopped, lp fails. The run must end with 160 before
// the supply letters and the write-back, so that nothing of it is saved and
// it can simply be made again, and lp's own message must reach the user
// after the report.
TEST_F(ImpresionPorCups, UnaImpresionQueFallaNoGuardaNada) {
  servidor_.Parar();
  TerminalVirtual t(OpcionesDeLaTirada());
  for (const auto& texto : {kInicializacion, kCarga}) {
    ASSERT_TRUE(t.EsperarTexto(texto));
    ASSERT_TRUE(t.EsperarSilencio());
    ASSERT_TRUE(t.Teclear("\r"));
  }
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  ASSERT_TRUE(t.EsperarSilencio());
  // Every key the run would need, typed ahead: the run must stop before it
  // has used them all.
  ASSERT_TRUE(t.Teclear("2\r\r\r\r\r\r"));
  ASSERT_TRUE(t.EsperarFin(30s));
  EXPECT_EQ(t.CodigoDeSalida(), 160);
  int informe = 0, mensaje = 0;
  for (int f = 1; f <= kFilas; ++f) {
    if (!informe && t.Fila(f).find("Runtime error 160 at ") != std::string::npos) informe = f;
    if (informe && !mensaje && t.Fila(f).find("lp: ") != std::string::npos) mensaje = f;
  }
  EXPECT_GT(informe, 0) << "no report of 160\n" << t.Volcado();
  EXPECT_GT(mensaje, 0) << "lp's message is not shown after the report\n" << t.Volcado();
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen());
  EXPECT_FALSE(dir_.Existe("Aprovisi.dat"));
}

// The run ended (Ctrl-C) while lp streams the letters into its job: the
// print command's group is stopped before it has the end of its input, so
// the print system completes no job, and none is left pending once the
// scheduler's timeout for an unfinished job (5 s here) has passed.
TEST_F(ImpresionPorCups, UnaTiradaInterrumpidaNoImprimeNada) {
  // Run from a shell, as a user runs it: the program is not the session
  // leader, whose end would hang up the terminal's foreground group (the
  // command too, in a program that left it there).
  Opciones o = OpcionesDeLaTirada();
  o.argv = {"/bin/sh", "-c", "\"$0\"; e=$?; sleep 2; exit $e", Programa()};
  TerminalVirtual t(o);
  for (const auto& texto : {kInicializacion, kCarga}) {
    ASSERT_TRUE(t.EsperarTexto(texto));
    ASSERT_TRUE(t.EsperarSilencio());
    ASSERT_TRUE(t.Teclear("\r"));
  }
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  ASSERT_TRUE(t.EsperarSilencio());
  // The first order's letter goes to lp, which opens its job.
  ASSERT_TRUE(t.Teclear("2\r"));
  ASSERT_TRUE(t.EsperarSilencio(1500ms));
  ASSERT_TRUE(t.Teclear("\x03"));
  ASSERT_TRUE(t.EsperarFin(10s));
  EXPECT_EQ(t.CodigoDeSalida(), 255);
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen());

  const auto Pendientes = [&] {
    return Ejecutar({"/usr/bin/lpstat", "-W", "not-completed", "-o"}, servidor_.Entorno(), 30s);
  };
  Resultado pendientes;
  for (int i = 0; i < 60; ++i) {
    pendientes = Pendientes();
    if (pendientes.estado == 0 && pendientes.salida.empty()) break;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(pendientes.estado, 0) << pendientes.salida;
  EXPECT_EQ(pendientes.salida, "") << "a job is still pending";
  const Resultado hechos =
      Ejecutar({"/usr/bin/lpstat", "-W", "completed", "-o"}, servidor_.Entorno(), 30s);
  if (!hechos.salida.empty()) {
    // Ended jobs are listed whatever their end: the first one must not have
    // been printed.
    EXPECT_NE(servidor_.EsperarTrabajo(1, 10s), "completed") << servidor_.Registro();
  }
}

}  // namespace
}  // namespace pruebas
