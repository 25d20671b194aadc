#include "datos/tipos.h"

#include <algorithm>
#include <cctype>

bool MismoNombre(std::string_view a, std::string_view b) {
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
