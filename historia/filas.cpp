#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "historia/cuentas.h"
#include "historia/historia.h"
#include "sistema/sistema.h"

namespace historia {

namespace {

// The table a stock file's bytes load into: a code's last record wins.
TablaAlmacen Cargar(std::string_view bytes, std::array<bool, MaxProductos + 1>& usado) {
  TablaAlmacen t{};
  usado.fill(false);
  for (std::size_t i = 0; i + sizeof(Producto) <= bytes.size(); i += sizeof(Producto)) {
    Producto p;
    std::memcpy(&p, bytes.data() + i, sizeof p);
    if (p.Codigo >= 1 && p.Codigo <= MaxProductos) {
      t[p.Codigo] = p;
      usado[static_cast<std::size_t>(p.Codigo)] = true;
    }
  }
  return t;
}

FilaProducto Fila(const Producto& p) {
  FilaProducto f;
  f.codigo = p.Codigo;
  f.nombre = std::string(p.Nombre.Texto());
  f.precio = p.Precio.Valor();
  f.minimo = p.StockMinimo.Valor();
  return f;
}

}  // namespace

void FilasDeLaEjecucion(const CuentasDeEjecucion& cuentas, const TablaAlmacen& despues,
                        std::vector<FilaProducto>& productos, std::vector<FilaCliente>& clientes) {
  productos.clear();
  clientes.clear();
  for (int n = 1; n <= MaxProductos; ++n) {
    if (EstaLibre(despues[n])) continue;
    FilaProducto f = Fila(despues[n]);
    f.antes = EstaLibre(cuentas.antes[n]) ? 0 : cuentas.antes[n].Existencias.Valor();
    f.despues = despues[n].Existencias.Valor();
    const CuentaProducto& c = cuentas.productos[static_cast<std::size_t>(n)];
    f.unidades = c.unidades;
    f.aceptados = c.aceptados;
    f.rechazados = c.rechazados;
    productos.push_back(f);
  }
  if (cuentas.clientes == nullptr) return;
  for (int n = 0; n < kClientes; ++n) {
    const CuentaCliente& c = cuentas.clientes[n];
    if (!c.visto) continue;
    FilaCliente f;
    f.numero = n;
    f.nombre = std::string(c.nombre.Texto());
    f.aceptados = c.aceptados;
    f.rechazados = c.rechazados;
    f.unidades = c.unidades;
    clientes.push_back(f);
  }
}

std::vector<FilaProducto> FilasEntre(std::string_view antes, std::string_view despues) {
  std::array<bool, MaxProductos + 1> en_antes{}, en_despues{};
  const TablaAlmacen a = Cargar(antes, en_antes);
  const TablaAlmacen d = Cargar(despues, en_despues);
  std::vector<FilaProducto> r;
  for (int n = 1; n <= MaxProductos; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (!en_antes[i] && !en_despues[i]) continue;
    FilaProducto f = Fila(en_despues[i] ? d[n] : a[n]);
    f.antes = en_antes[i] ? a[n].Existencias.Valor() : 0;
    f.despues = en_despues[i] ? d[n].Existencias.Valor() : 0;
    r.push_back(f);
  }
  return r;
}

bool LeerTodo(const std::string& ruta, std::string& bytes) {
  bytes.clear();
  const int fd = sistema::Abrir(ruta.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char bloque[65536];
  for (;;) {
    const ssize_t n = sistema::Leer(fd, bloque, sizeof bloque);
    if (n < 0) {
      const int e = errno;
      sistema::Cerrar(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    bytes.append(bloque, static_cast<std::size_t>(n));
  }
  sistema::Cerrar(fd);
  return true;
}

}  // namespace historia
