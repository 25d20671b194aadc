#include "historia/cuentas.h"

#include <cstdlib>

namespace historia {

CuentasDeEjecucion& Cuentas() {
  static CuentasDeEjecucion c;
  // Zero-filled by calloc: the pages of clients never seen are never
  // touched, so they cost no memory.
  if (c.clientes == nullptr)
    c.clientes = static_cast<CuentaCliente*>(std::calloc(kClientes, sizeof(CuentaCliente)));
  return c;
}

}  // namespace historia
