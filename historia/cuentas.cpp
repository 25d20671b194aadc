#include "historia/cuentas.h"

#include <cstdlib>
#include <algorithm>

namespace historia {

CuentasDeEjecucion& Cuentas() {
  static CuentasDeEjecucion c;
  // Zero-filled by calloc: the pages of clients never seen are never
  // touched, so they cost no memory.
  if (c.clientes == nullptr)
    c.clientes = static_cast<CuentaCliente*>(std::calloc(kClientes, sizeof(CuentaCliente)));
  return c;
}

void CuentasDeEjecucion::Reiniciar() {
  CuentaCliente* tabla = clientes;
  const bool limpiar = usada;
  *this = CuentasDeEjecucion{};
  clientes = tabla;
  // Only a table that was written to is cleared: a fresh one is all zero
  // and untouched.
  if (limpiar && clientes != nullptr) std::fill_n(clientes, kClientes, CuentaCliente{});
}

}  // namespace historia
