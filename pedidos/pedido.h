// The order and client records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sistema/binario.h"

// One order of "Pedidos.dat": 5 bytes.
struct Pedido {
  std::int8_t CodProducto;
  Entero16 NumCliente;
  Entero16 Cantidad;
};

// One client of "Clientes.dat": 95 bytes. Client n is record n - 1.
struct Cliente {
  Cadena<30> Nombre;
  Cadena<10> RefCliente;
  Cadena<20> Direccion1;
  Cadena<20> Direccion2;
  Cadena<10> Direccion3;
};

static_assert(sizeof(Pedido) == 5);
static_assert(offsetof(Pedido, NumCliente) == 1);
static_assert(offsetof(Pedido, Cantidad) == 3);
static_assert(sizeof(Cliente) == 95);
static_assert(offsetof(Cliente, RefCliente) == 31);
static_assert(offsetof(Cliente, Direccion1) == 42);
static_assert(offsetof(Cliente, Direccion2) == 63);
static_assert(offsetof(Cliente, Direccion3) == 84);
static_assert(Registro<Pedido> && Registro<Cliente>);

inline constexpr std::uint16_t kTamanoPedido = sizeof(Pedido);
inline constexpr std::uint16_t kTamanoCliente = sizeof(Cliente);
