// The records the program reads, built from readable values. They need
// only the record layouts and GoogleTest, so the tests of both builds use
// them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "almacen/producto.h"
#include "cp437/cp437.h"
#include "pedidos/pedido.h"

namespace pruebas {

// Puts a UTF-8 text, every character of which code page 437 has, into a
// text field.
template <std::size_t N>
void PonerTexto(Cadena<N>& campo, std::string_view utf8) {
  std::size_t perdidos = 0;
  campo.Poner(cp437::DesdeUtf8(utf8, &perdidos));
  if (perdidos != 0) ADD_FAILURE() << "not in code page 437: " << utf8;
}

// The records, one builder each: every field has a plain value unless
// given, e.g. NuevoProducto({.codigo = 3, .existencias = 4}).
struct DatosProducto {
  int codigo = 1;
  std::string nombre = "Tornillos";
  std::string referencia = "TOR-01";
  int precio = 120;
  int minimo = 4;
  int existencias = 10;
  std::string proveedor = "Ferretería Núñez";
  std::string direccion1 = "Mayor 12";
  std::string direccion2 = "Valladolid";
  std::string direccion3 = "47001";
};
Producto NuevoProducto(const DatosProducto& datos);

Pedido NuevoPedido(int producto, int cliente, int cantidad);

struct DatosCliente {
  std::string nombre = "Comercial Ibáñez";
  std::string referencia = "CLI-01";
  std::string direccion1 = "Real 3";
  std::string direccion2 = "Segovia";
  std::string direccion3 = "40001";
};
Cliente NuevoCliente(const DatosCliente& datos);

// The short forms the command-line tests use: the reference "REF-<code>",
// the supplier "Proveedor <code>" and no supplier address; a customer
// "CLI" of Mayor 1, Madrid.
Producto NuevoProducto(int codigo, std::string_view nombre, int precio, int minimo,
                       int existencias);
Cliente NuevoCliente(std::string_view nombre);

}  // namespace pruebas
