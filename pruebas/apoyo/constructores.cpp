/*
 * Builds test records from readable values by starting from a value-initialized record, narrowing
 * the numbers to the field widths and passing texts through PonerTexto. A character that code page
 * 437 lacks marks the test as failed, yet the record is still returned. The short forms fill a
 * data struct and delegate to the long ones.
 */
#include "pruebas/apoyo/constructores.h"

#include <cstdint>

namespace pruebas {

Producto NuevoProducto(const DatosProducto& d) {
  Producto p{};
  // The cast wraps without warning: only -128 to 127 survive, and 200 would be stored as -56.
  p.Codigo = static_cast<std::int8_t>(d.codigo);
  PonerTexto(p.Nombre, d.nombre);
  PonerTexto(p.RefProducto, d.referencia);
  // Prices and quantities keep 16 bits, so 40000 would become -25536.
  p.Precio.Poner(static_cast<std::int16_t>(d.precio));
  p.StockMinimo.Poner(static_cast<std::int16_t>(d.minimo));
  p.Existencias.Poner(static_cast<std::int16_t>(d.existencias));
  PonerTexto(p.Proveedor.Nombre, d.proveedor);
  PonerTexto(p.Proveedor.Direccion1, d.direccion1);
  PonerTexto(p.Proveedor.Direccion2, d.direccion2);
  PonerTexto(p.Proveedor.Direccion3, d.direccion3);
  return p;
}

Pedido NuevoPedido(int producto, int cliente, int cantidad) {
  Pedido p{};
  // Wraps as in NuevoProducto: an order for product 300 would name product 44.
  p.CodProducto = static_cast<std::int8_t>(producto);
  p.NumCliente.Poner(static_cast<std::int16_t>(cliente));
  p.Cantidad.Poner(static_cast<std::int16_t>(cantidad));
  return p;
}

Cliente NuevoCliente(const DatosCliente& d) {
  Cliente c{};
  PonerTexto(c.Nombre, d.nombre);
  PonerTexto(c.RefCliente, d.referencia);
  PonerTexto(c.Direccion1, d.direccion1);
  PonerTexto(c.Direccion2, d.direccion2);
  PonerTexto(c.Direccion3, d.direccion3);
  return c;
}

Producto NuevoProducto(int codigo, std::string_view nombre, int precio, int minimo,
                       int existencias) {
  const std::string n = std::to_string(codigo);
  // The addresses are emptied explicitly, since an omitted field would take its DatosProducto
  // default, such as "Mayor 12".
  return NuevoProducto({.codigo = codigo,
                        .nombre = std::string(nombre),
                        .referencia = "REF-" + n,
                        .precio = precio,
                        .minimo = minimo,
                        .existencias = existencias,
                        .proveedor = "Proveedor " + n,
                        .direccion1 = "",
                        .direccion2 = "",
                        .direccion3 = ""});
}

Cliente NuevoCliente(std::string_view nombre) {
  return NuevoCliente({.nombre = std::string(nombre),
                       .referencia = "CLI",
                       .direccion1 = "Mayor 1",
                       .direccion2 = "Madrid",
                       .direccion3 = "Madrid"});
}

}  // namespace pruebas
