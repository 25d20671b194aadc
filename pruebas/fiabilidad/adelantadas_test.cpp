// Keys typed ahead on a terminal: the screens they answer are never sent,
// the run ends exactly as when the keys come one at a time, and the screen
// the program waits at last is the whole model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;
using pruebas::Milisegundos;
using pruebas::TerminalVirtual;

constexpr int kPedidos = 50;

// Fifty orders: most accepted (a note each), every fifth refused (a letter
// to the printer file).
Escenario Cincuenta() {
  Escenario e;
  e.almacen = pruebas::Bytes(std::vector<Producto>{
      pruebas::NuevoProducto(
          {.codigo = 1, .nombre = "Tornillos", .minimo = 0, .existencias = 1000}),
      pruebas::NuevoProducto({.codigo = 2, .nombre = "Tuercas", .minimo = 0, .existencias = 0}),
  });
  std::vector<Pedido> pedidos;
  for (int i = 0; i < kPedidos; ++i)
    pedidos.push_back(pruebas::NuevoPedido(i % 5 == 4 ? 2 : 1, 1 + i % 2, 1));
  e.pedidos = pruebas::Bytes(pedidos);
  e.clientes = pruebas::Bytes(std::vector<Cliente>{
      pruebas::NuevoCliente({.nombre = "Comercial Ibáñez", .referencia = "CLI-01"}),
      pruebas::NuevoCliente({.nombre = "Suministros Peña", .referencia = "CLI-02"}),
  });
  e.impresora_previa = "";
  return e;
}

// Up to the first order's note; then one Enter per order and the three of
// the end (the order run and the supply letters).
const std::string kHastaElPrimero = "\r\r2\r";
const std::string kResto = std::string(kPedidos + 2, '\r');

struct Fin {
  int codigo = -1;
  std::string almacen, impresora, aprovisi;
  std::vector<std::string> filas;
  TerminalVirtual::Posicion cursor{};
  int escrituras = 0;  // writes to the terminal after the first order's note
};

Fin Correr(bool de_golpe) {
  DirectorioTemporal d, fuera;
  const Escenario e = Cincuenta();
  Preparar(d, e);
  pruebas::Opciones o;
  o.argv = {Programa()};
  o.directorio = d.Ruta();
  o.entorno = EntornoBase(true);
  o.entorno["TERM"] = "xterm";
  o.entorno["LPT1"] = d.Ruta(kImpresora);
  o.entorno["FALLO_TRAZA"] = fuera.Ruta("traza");
  TerminalVirtual t(o);
  Fin f;
  EXPECT_TRUE(t.EsperarTexto("Proceso de inicialización concluido."));
  EXPECT_TRUE(t.Teclear(kHastaElPrimero));
  EXPECT_TRUE(t.EsperarTexto("Comercial Ibáñez"));
  EXPECT_TRUE(t.EsperarSilencio());
  const std::size_t antes = LeerTraza(fuera.Ruta("traza")).size();
  if (de_golpe) {
    EXPECT_TRUE(t.Teclear(kResto));
  } else {
    for (char c : kResto) {
      EXPECT_TRUE(t.Teclear(std::string(1, c)));
      EXPECT_TRUE(t.EsperarSilencio(Milisegundos(30)));
    }
  }
  EXPECT_TRUE(t.EsperarFin());
  f.codigo = t.CodigoDeSalida();
  for (int fila = 1; fila <= pruebas::kFilas; ++fila) f.filas.push_back(t.FilaCompleta(fila));
  f.cursor = t.Cursor();
  const std::vector<Llamada> traza = LeerTraza(fuera.Ruta("traza"));
  for (std::size_t i = antes; i < traza.size(); ++i)
    if (traza[i].tipo == "write" && traza[i].clase == "terminal") ++f.escrituras;
  f.almacen = d.Leer("Almacen.dat");
  f.impresora = d.Leer(kImpresora);
  f.aprovisi = d.Existe("Aprovisi.dat") ? d.Leer("Aprovisi.dat") : "";
  return f;
}

TEST(TeclasAdelantadas, FiftyEntersAtOnceEndAsOneByOneWithFewerScreens) {
  if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
  const Fin una_a_una = Correr(false);
  const Fin de_golpe = Correr(true);
  ASSERT_EQ(una_a_una.codigo, 0);
  EXPECT_EQ(de_golpe.codigo, 0);
  EXPECT_EQ(de_golpe.almacen, una_a_una.almacen) << "the stock differs";
  EXPECT_NE(de_golpe.almacen, Cincuenta().almacen) << "the stock was not written back";
  EXPECT_EQ(de_golpe.impresora, una_a_una.impresora) << "the letters differ";
  EXPECT_EQ(de_golpe.aprovisi, una_a_una.aprovisi);
  // One at a time, every answered screen is drawn; typed ahead, fewer
  // screens than orders reach the terminal.
  EXPECT_GE(una_a_una.escrituras, kPedidos);
  EXPECT_LT(de_golpe.escrituras, kPedidos);
  // The last screen is whole: the same cells and cursor as one at a time.
  EXPECT_EQ(de_golpe.filas, una_a_una.filas);
  EXPECT_EQ(de_golpe.cursor, una_a_una.cursor);
}

}  // namespace
}  // namespace fiabilidad
