// What a run did, counted in memory as the phases go: per product, per
// client and in total. No system call: the history gets it all at the end
// of the run.
#pragma once

#include <array>
#include <cstdint>

#include "almacen/producto.h"
#include "pedidos/pedido.h"

namespace historia {

struct CuentaProducto {
  std::int64_t unidades = 0;
  std::int64_t aceptados = 0;
  std::int64_t rechazados = 0;
};

struct CuentaCliente {
  std::int32_t aceptados = 0;
  std::int32_t rechazados = 0;
  std::int64_t unidades = 0;
  Cadena<30> nombre{};  // code page 437, as the clients file has it
  bool visto = false;
};

inline constexpr int kClientes = 32768;  // client numbers 0..32767

struct CuentasDeEjecucion {
  std::array<CuentaProducto, MaxProductos + 1> productos{};
  // The clients by number, allocated once for the run.
  CuentaCliente* clientes = nullptr;
  std::int64_t atendidos = 0, aceptados = 0, rechazados = 0, pasados = 0;
  std::int64_t unidades = 0, valor = 0, cartas = 0;
  // The table as the load left it: each product's stock before the run.
  TablaAlmacen antes{};
  bool usada = false;  // a client was counted

  void Aceptado(const Pedido& p, const Producto& producto) {
    const int codigo = p.CodProducto;
    const std::int64_t cantidad = p.Cantidad.Valor();
    ++atendidos;
    ++aceptados;
    unidades += cantidad;
    valor += cantidad * producto.Precio.Valor();
    auto& c = productos[static_cast<std::size_t>(codigo)];
    ++c.aceptados;
    c.unidades += cantidad;
    if (CuentaCliente* k = Cliente(p.NumCliente.Valor())) {
      ++k->aceptados;
      k->unidades += cantidad;
    }
  }
  void Rechazado(const Pedido& p) {
    ++atendidos;
    ++rechazados;
    ++productos[static_cast<std::size_t>(p.CodProducto)].rechazados;
    if (CuentaCliente* k = Cliente(p.NumCliente.Valor())) ++k->rechazados;
  }
  void Pasado() { ++pasados; }
  // Every count back to zero, for another run in the same process.
  void Reiniciar();
  // The client's name, as its record was read.
  void Nombre(std::int16_t numero, const ::Cliente& c) {
    if (CuentaCliente* k = Cliente(numero); k && !k->visto) {
      k->nombre = c.Nombre;
      k->visto = true;
      usada = true;
    }
  }

 private:
  CuentaCliente* Cliente(std::int16_t numero) {
    if (clientes == nullptr || numero < 0) return nullptr;
    return &clientes[numero];
  }
};

// The run's counts; the client table is allocated at the first call.
CuentasDeEjecucion& Cuentas();

}  // namespace historia
