// What a run counts in memory: the totals, per product and per client,
// and a second run in the same process starting from zero.
#include "historia/cuentas.h"

#include <gtest/gtest.h>

#include "pruebas/apoyo/constructores.h"

namespace {

using pruebas::NuevoPedido;

// Aceptado takes the product code from the order and reads only the price here, so no other field
// matters.
Producto ConPrecio(int precio) { return pruebas::NuevoProducto({.precio = precio}); }

Cliente Llamado(const char* nombre) { return pruebas::NuevoCliente({.nombre = nombre}); }

}  // namespace

TEST(Cuentas, OrdersCountInTotalPerProductAndPerClient) {
  historia::CuentasDeEjecucion& c = historia::Cuentas();
  // Cuentas() hands every test the same object, so counts left by an earlier test must be cleared
  // first.
  c.Reiniciar();
  ASSERT_NE(c.clientes, nullptr);
  c.Aceptado(NuevoPedido(3, 7, 20), ConPrecio(150));
  // 32767 is the highest client number, the last element of a table of kClientes entries.
  c.Aceptado(NuevoPedido(3, 32767, 1), ConPrecio(150));
  c.Rechazado(NuevoPedido(3, 7, 500));
  c.Rechazado(NuevoPedido(5, -4, 1));  // no such client: the totals only
  c.Pasado();
  c.Nombre(7, Llamado("Ibarra"));
  c.Nombre(7, Llamado("Otro"));  // the first record read stays

  // Two accepted plus two rejected; Pasado adds to pasados alone.
  EXPECT_EQ(c.atendidos, 4);
  EXPECT_EQ(c.aceptados, 2);
  EXPECT_EQ(c.rechazados, 2);
  EXPECT_EQ(c.pasados, 1);
  // 20 + 1: the 500 units of the rejected order are not added.
  EXPECT_EQ(c.unidades, 21);
  EXPECT_EQ(c.valor, 21 * 150);
  EXPECT_EQ(c.productos[3].aceptados, 2);
  EXPECT_EQ(c.productos[3].rechazados, 1);
  EXPECT_EQ(c.productos[3].unidades, 21);
  EXPECT_EQ(c.productos[5].rechazados, 1);
  EXPECT_EQ(c.clientes[7].aceptados, 1);
  EXPECT_EQ(c.clientes[7].rechazados, 1);
  EXPECT_EQ(c.clientes[7].unidades, 20);
  EXPECT_EQ(c.clientes[7].nombre.Texto(), "Ibarra");
  EXPECT_TRUE(c.clientes[7].visto);
  EXPECT_EQ(c.clientes[32767].unidades, 1);
  // Orders alone leave visto false; only Nombre sets it.
  EXPECT_FALSE(c.clientes[32767].visto);
}

TEST(Cuentas, ASecondRunStartsFromZeroWithTheSameClientTable) {
  historia::CuentasDeEjecucion& c = historia::Cuentas();
  c.Reiniciar();
  c.Aceptado(NuevoPedido(1, 2, 5), ConPrecio(10));
  // Sets visto and usada, so that the reset below has both flags to clear.
  c.Nombre(2, Llamado("Uno"));
  historia::CuentaCliente* const tabla = c.clientes;

  c.Reiniciar();
  // Reiniciar must clear the entries in place, since a pointer taken before it has to stay valid.
  EXPECT_EQ(c.clientes, tabla);
  EXPECT_EQ(c.atendidos, 0);
  EXPECT_EQ(c.valor, 0);
  EXPECT_EQ(c.productos[1].unidades, 0);
  EXPECT_EQ(c.clientes[2].aceptados, 0);
  EXPECT_FALSE(c.clientes[2].visto);
  EXPECT_FALSE(c.usada);
}
