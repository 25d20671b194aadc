// The product record and the product table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sistema/binario.h"

inline constexpr int MaxProductos = 100;
inline constexpr std::int16_t PrecioLibre = -1;

// The supplier of a product: 84 bytes.
struct Proveedor {
  Cadena<30> Nombre;
  Cadena<20> Direccion1;
  Cadena<20> Direccion2;
  Cadena<10> Direccion3;
};

// One product: 114 bytes, the same in memory and in "Almacen.dat".
struct Producto {
  std::int8_t Codigo;
  Cadena<11> Nombre;
  Cadena<10> RefProducto;
  Entero16 Precio;
  Entero16 StockMinimo;
  Entero16 Existencias;
  struct Proveedor Proveedor;
};

static_assert(sizeof(Proveedor) == 84);
static_assert(sizeof(Producto) == 114);
static_assert(offsetof(Producto, Nombre) == 1);
static_assert(offsetof(Producto, RefProducto) == 13);
static_assert(offsetof(Producto, Precio) == 24);
static_assert(offsetof(Producto, StockMinimo) == 26);
static_assert(offsetof(Producto, Existencias) == 28);
static_assert(offsetof(Producto, Proveedor) == 30);
static_assert(offsetof(Producto, Proveedor.Direccion1) == 61);
static_assert(offsetof(Producto, Proveedor.Direccion2) == 82);
static_assert(offsetof(Producto, Proveedor.Direccion3) == 103);
static_assert(Registro<Producto>);

inline constexpr std::uint16_t kTamanoProducto = sizeof(Producto);

// The product table: slot n (1..100) holds product code n. Index 0 is not
// used, so that slots are addressed by code as they stand.
struct TablaAlmacen {
  std::array<Producto, MaxProductos + 1> ranuras;

  Producto& operator[](int codigo) { return ranuras[codigo]; }
  const Producto& operator[](int codigo) const { return ranuras[codigo]; }
};

inline bool EstaLibre(const Producto& p) { return p.Precio.Valor() == PrecioLibre; }
