/*
 * Gives each test a private directory on disk and the records to fill it with. The constructor
 * creates the directory and fixes the path that the other methods prepend to a file name; the
 * destructor deletes the tree. The builder functions turn plain values into record structs, which
 * a caller serialises with Bytes() and hands to Escribir().
 */
#include "pruebas/escenario.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace pruebas {

namespace fs = std::filesystem;

DirectorioDePrueba::DirectorioDePrueba() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the template must
  // be a writable string.
  std::string plantilla = std::string(base && *base ? base : "/tmp") + "/almacen-prueba-XXXXXX";
  if (mkdtemp(plantilla.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + plantilla);
  ruta_ = plantilla;
}

DirectorioDePrueba::~DirectorioDePrueba() {
  // With an error_code, a failed removal is ignored instead of throwing out of a destructor.
  std::error_code e;
  // A test may have left read-only entries behind; root removes them all
  // the same, and so does the owner of the directory.
  fs::remove_all(ruta_, e);
}

std::string DirectorioDePrueba::Ruta(std::string_view nombre) const {
  return ruta_ + "/" + std::string(nombre);
}

void DirectorioDePrueba::Escribir(std::string_view nombre, std::string_view bytes) const {
  std::ofstream f(Ruta(nombre), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out a failed open or write, which the stream's destructor would swallow.
  if (!f.flush()) throw std::runtime_error("cannot write " + Ruta(nombre));
}

std::string DirectorioDePrueba::Leer(std::string_view nombre) const {
  std::ifstream f(Ruta(nombre), std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << Ruta(nombre);
    return "";
  }
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool DirectorioDePrueba::Existe(std::string_view nombre) const {
  std::error_code e;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(Ruta(nombre), e));
}

std::vector<std::string> DirectorioDePrueba::Nombres() const {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(ruta_)) r.push_back(e.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(r.begin(), r.end());
  return r;
}

Producto NuevoProducto(const DatosProducto& d) {
  Producto p{};
  // The code must fit in -128..127: 200 would be stored as -56.
  p.Codigo = static_cast<std::int8_t>(d.codigo);
  PonerTexto(p.Nombre, d.nombre);
  PonerTexto(p.RefProducto, d.referencia);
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
  p.CodProducto = static_cast<std::int8_t>(producto);
  p.NumCliente.Poner(static_cast<std::int16_t>(cliente));
  p.Cantidad.Poner(static_cast<std::int16_t>(cantidad));
  return p;
}

// Takes no client number; NuevoPedido puts that in the order.
Cliente NuevoCliente(const DatosCliente& d) {
  Cliente c{};
  PonerTexto(c.Nombre, d.nombre);
  PonerTexto(c.RefCliente, d.referencia);
  PonerTexto(c.Direccion1, d.direccion1);
  PonerTexto(c.Direccion2, d.direccion2);
  PonerTexto(c.Direccion3, d.direccion3);
  return c;
}

}  // namespace pruebas
