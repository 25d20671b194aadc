// What the record files should become, worked out from the files' bytes
// alone, by the rules of the load, the order run and the write-back, so
// that the program's results can be checked against it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

inline constexpr std::size_t kTamanoProducto = 114;
inline constexpr std::size_t kTamanoPedido = 5;

// The product table: slot n holds the 114 bytes of product code n.
struct Tabla {
  std::array<std::string, 101> ranura;  // index 0 unused

  // Every slot free: zeros, and the price -1.
  Tabla();
  bool Libre(int codigo) const;
};

// The table after loading these records (whole records only): a code in
// 1..100 takes its slot, a later record of the same code wins.
Tabla Cargar(std::string_view almacen);

// Applies the orders (whole records only) to the table: an order for a
// code in 1..100 is accepted when the exact new stock is at least the
// minimum and fits in 16 bits, and then stored.
void Pedir(Tabla& tabla, std::string_view pedidos);

// The stock file the write-back makes: the used slots in code order, then
// the old file's records whose code has no slot, in their order.
std::string Reescribir(const Tabla& tabla, std::string_view almacen_viejo);

}  // namespace fuzz
