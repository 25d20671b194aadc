/*
 * Tells which kind of record a file holds, from an option word, its exact name, the stem of its
 * name or its size, and turns a kind back into its word and file name. The name lookups give
 * nothing when no kind fits; the size lookup can give several, and the caller must choose.
 */
#include "datos/tipos.h"

#include <algorithm>
#include <cctype>

bool MismoNombre(std::string_view a, std::string_view b) {
  // Takes unsigned chars because tolower is undefined for negative values, which bytes above 127
  // can be as plain char.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<Tipo> TipoDeOpcion(std::string_view nombre) {
  if (nombre == "productos") return Tipo::Productos;
  if (nombre == "pedidos") return Tipo::Pedidos;
  if (nombre == "clientes") return Tipo::Clientes;
  return std::nullopt;
}

std::optional<Tipo> TipoDeFichero(const std::filesystem::path& ruta) {
  const std::string nombre = ruta.filename().string();
  if (MismoNombre(nombre, Rasgos<Producto>::kFichero)) return Tipo::Productos;
  if (MismoNombre(nombre, Rasgos<Pedido>::kFichero)) return Tipo::Pedidos;
  if (MismoNombre(nombre, Rasgos<Cliente>::kFichero)) return Tipo::Clientes;
  return std::nullopt;
}

std::string_view NombreDeTipo(Tipo tipo) {
  switch (tipo) {
    case Tipo::Productos:
      return "productos";
    case Tipo::Pedidos:
      return "pedidos";
    case Tipo::Clientes:
      break;
  }
  return "clientes";
}

std::string_view FicheroDeTipo(Tipo tipo) {
  return SegunTipo(tipo, []<typename R>() { return Rasgos<R>::kFichero; });
}

std::optional<Tipo> TipoPorRaiz(const std::filesystem::path& ruta) {
  const std::string nombre = ruta.filename().string();
  // With no dot, find gives npos and the whole name is the stem.
  const std::string_view raiz = std::string_view(nombre).substr(0, nombre.find('.'));
  for (const Tipo tipo : {Tipo::Productos, Tipo::Pedidos, Tipo::Clientes}) {
    const std::string_view fichero = FicheroDeTipo(tipo);
    const std::string_view base = fichero.substr(0, fichero.find('.'));
    if (raiz.size() < base.size() || !MismoNombre(raiz.substr(0, base.size()), base)) continue;
    if (raiz.size() == base.size()) return tipo;
    // In range: the stem is longer than the base here. "almacen-lunes" passes with its '-',
    // "AlmacenX" does not.
    const char siguiente = raiz[base.size()];
    if (siguiente == ' ' || siguiente == '-' || siguiente == '_' ||
        std::isdigit(static_cast<unsigned char>(siguiente)))
      return tipo;
  }
  return std::nullopt;
}

// 95 bytes give Pedidos and Clientes; 0 bytes give all three.
std::vector<Tipo> TiposPorTamano(std::uint64_t bytes) {
  std::vector<Tipo> r;
  for (const Tipo tipo : {Tipo::Productos, Tipo::Pedidos, Tipo::Clientes})
    if (bytes % SegunTipo(tipo, []<typename R>() { return sizeof(R); }) == 0) r.push_back(tipo);
  return r;
}
