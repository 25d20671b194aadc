/*
 * Works out the expected stock file on raw record bytes held in strings. Cargar builds the table,
 * Pedir changes it in place, and Reescribir joins it with the same old bytes that Cargar read.
 * Only the stock field is ever rewritten, so every other byte of a record passes through
 * unchanged.
 */
#include "pruebas/fuzz/modelo.h"

#include <array>
#include <cstdint>

namespace fuzz {
namespace {

// Field offsets of the product and order records.
constexpr std::size_t kPrecio = 24;
constexpr std::size_t kStockMinimo = 26;
constexpr std::size_t kExistencias = 28;
constexpr std::size_t kCantidad = 3;

// Low byte first, signed: 2C 01 gives 300, FF FF gives -1. Without the unsigned casts a low byte
// of 80 or more would spread its sign over the high one.
int Entero(std::string_view s, std::size_t en) {
  const auto bajo = static_cast<unsigned char>(s[en]);
  const auto alto = static_cast<unsigned char>(s[en + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bajo | alto << 8));
}

void Poner(std::string& s, std::size_t en, int valor) {
  const auto u = static_cast<std::uint16_t>(valor);
  s[en] = static_cast<char>(u & 0xFF);
  s[en + 1] = static_cast<char>(u >> 8);
}

// The code is a signed byte: C8 reads as -56, so EnTabla refuses it.
int Codigo(std::string_view registro) { return static_cast<std::int8_t>(registro[0]); }

bool EnTabla(int codigo) { return codigo >= 1 && codigo <= 100; }

}  // namespace

Tabla::Tabla() {
  for (auto& r : ranura) {
    r.assign(kTamanoProducto, '\0');
    Poner(r, kPrecio, -1);
  }
}

// A loaded record priced -1 counts as free too, and Reescribir leaves it out.
bool Tabla::Libre(int codigo) const {
  return Entero(ranura[static_cast<std::size_t>(codigo)], kPrecio) == -1;
}

Tabla Cargar(std::string_view almacen) {
  Tabla t;
  for (std::size_t i = 0; i + kTamanoProducto <= almacen.size(); i += kTamanoProducto) {
    const std::string_view r = almacen.substr(i, kTamanoProducto);
    if (EnTabla(Codigo(r))) t.ranura[static_cast<std::size_t>(Codigo(r))] = r;
  }
  return t;
}

void Pedir(Tabla& tabla, std::string_view pedidos) {
  for (std::size_t i = 0; i + kTamanoPedido <= pedidos.size(); i += kTamanoPedido) {
    const std::string_view p = pedidos.substr(i, kTamanoPedido);
    if (!EnTabla(Codigo(p))) continue;
    std::string& producto = tabla.ranura[static_cast<std::size_t>(Codigo(p))];
    // The int difference cannot wrap: stock 32767 less a quantity of -1 gives 32768, which is
    // refused.
    const int nuevas = Entero(producto, kExistencias) - Entero(p, kCantidad);
    if (nuevas >= Entero(producto, kStockMinimo) && nuevas <= INT16_MAX)
      Poner(producto, kExistencias, nuevas);
  }
}

std::string Reescribir(const Tabla& tabla, std::string_view almacen_viejo) {
  std::string nuevo;
  // A record that a later one of its code displaced comes first.
  std::array<std::size_t, 101> ultimo{};
  for (std::size_t i = 0; i + kTamanoProducto <= almacen_viejo.size(); i += kTamanoProducto)
    if (const int c = Codigo(almacen_viejo.substr(i, kTamanoProducto)); EnTabla(c))
      ultimo[static_cast<std::size_t>(c)] = i + 1;
  // With codes 5, 7, 5, ultimo[5] is 229, so the record at offset 0 is copied here and the one at
  // 228 comes from its slot.
  for (std::size_t i = 0; i + kTamanoProducto <= almacen_viejo.size(); i += kTamanoProducto) {
    const std::string_view r = almacen_viejo.substr(i, kTamanoProducto);
    if (EnTabla(Codigo(r)) && ultimo[static_cast<std::size_t>(Codigo(r))] != i + 1) nuevo += r;
  }
  for (int c = 1; c <= 100; ++c)
    if (!tabla.Libre(c)) nuevo += tabla.ranura[static_cast<std::size_t>(c)];
  // These records never entered the table, so no order has changed them.
  for (std::size_t i = 0; i + kTamanoProducto <= almacen_viejo.size(); i += kTamanoProducto) {
    const std::string_view r = almacen_viejo.substr(i, kTamanoProducto);
    if (!EnTabla(Codigo(r))) nuevo += r;
  }
  return nuevo;
}

}  // namespace fuzz
