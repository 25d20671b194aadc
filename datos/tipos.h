// The three kinds of record file, their fields and their CSV columns.
//
// The records themselves are the program's own (Producto, Pedido, Cliente);
// this only names their fields in file order, so that one generic export,
// import and check serve all three.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "almacen/producto.h"
#include "pedidos/pedido.h"
#include "reglas/propios.h"
#include "sistema/binario.h"

enum class Tipo { Productos, Pedidos, Clientes };

// Names (of files, of CSV columns) compare in any letter case.
bool MismoNombre(std::string_view a, std::string_view b);

// The kind named by --tipo: "productos", "pedidos" or "clientes".
std::optional<Tipo> TipoDeOpcion(std::string_view nombre);
// The kind of a file by its name: "Almacen.dat", "Pedidos.dat" or
// "Clientes.dat", in any letter case.
std::optional<Tipo> TipoDeFichero(const std::filesystem::path& ruta);
// The kind by the stem of the name, as a copy of a record file is named
// ("Almacen.bak", "almacen-lunes.dat", "Pedidos 2"): the name before its
// first dot is the record file's, alone or followed by a blank, a '-', a
// '_' or a digit, in any letter case.
std::optional<Tipo> TipoPorRaiz(const std::filesystem::path& ruta);
// The kinds whose whole records make up a file of that many bytes.
std::vector<Tipo> TiposPorTamano(std::uint64_t bytes);
// The word --tipo takes for a kind, and its record file's name.
std::string_view NombreDeTipo(Tipo tipo);
std::string_view FicheroDeTipo(Tipo tipo);

template <typename R, typename Q>
concept De = std::same_as<std::remove_const_t<R>, Q>;

// Each record's fields in file order with their column names: f(name, field).
template <De<Producto> R, typename F>
void Campos(R& p, F&& f) {
  f("Codigo", p.Codigo);
  f("Nombre", p.Nombre);
  f("RefProducto", p.RefProducto);
  f("Precio", p.Precio);
  f("StockMinimo", p.StockMinimo);
  f("Existencias", p.Existencias);
  f("ProveedorNombre", p.Proveedor.Nombre);
  f("ProveedorDireccion1", p.Proveedor.Direccion1);
  f("ProveedorDireccion2", p.Proveedor.Direccion2);
  f("ProveedorDireccion3", p.Proveedor.Direccion3);
}

template <De<Pedido> R, typename F>
void Campos(R& p, F&& f) {
  f("CodProducto", p.CodProducto);
  f("NumCliente", p.NumCliente);
  f("Cantidad", p.Cantidad);
}

template <De<Cliente> R, typename F>
void Campos(R& c, F&& f) {
  f("Nombre", c.Nombre);
  f("RefCliente", c.RefCliente);
  f("Direccion1", c.Direccion1);
  f("Direccion2", c.Direccion2);
  f("Direccion3", c.Direccion3);
}

template <typename T>
inline constexpr bool kEsCadena = false;
template <std::size_t N>
inline constexpr bool kEsCadena<Cadena<N>> = true;

template <typename R>
struct Rasgos;
template <>
struct Rasgos<Producto> {
  static constexpr std::string_view kFichero = kFicheroAlmacen;
  static constexpr bool kNumerado = false;
};
template <>
struct Rasgos<Pedido> {
  static constexpr std::string_view kFichero = kFicheroPedidos;
  static constexpr bool kNumerado = false;
};
// Clients carry no number of their own: client n is record n - 1, and the
// CSV shows that number in a first column.
template <>
struct Rasgos<Cliente> {
  static constexpr std::string_view kFichero = kFicheroClientes;
  static constexpr bool kNumerado = true;
};

inline constexpr std::string_view kColumnaNumero = "NumCliente";

// The CSV header of a record type.
template <typename R>
std::vector<std::string> Cabecera() {
  std::vector<std::string> nombres;
  if constexpr (Rasgos<R>::kNumerado) nombres.emplace_back(kColumnaNumero);
  const R r{};
  Campos(r, [&](std::string_view nombre, const auto&) { nombres.emplace_back(nombre); });
  return nombres;
}

// Runs f.template operator()<R>() with the record type of a kind.
template <typename F>
decltype(auto) SegunTipo(Tipo tipo, F&& f) {
  switch (tipo) {
    case Tipo::Productos:
      return f.template operator()<Producto>();
    case Tipo::Pedidos:
      return f.template operator()<Pedido>();
    case Tipo::Clientes:
      break;
  }
  return f.template operator()<Cliente>();
}
