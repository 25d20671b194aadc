/*
 * Builds the per-product and per-client rows that the history stores with a change, and reads the
 * files they come from. Stock bytes become a table indexed by product code, which starts with its
 * slots marked free and is filled record by record; the row builders then skip free slots.
 * Separate helpers pass a whole file block by block to a string or a hash.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "historia/cuentas.h"
#include "historia/historia.h"
#include "sistema/huella.h"
#include "sistema/sistema.h"

namespace historia {

namespace {

TablaAlmacen Libre() {
  TablaAlmacen t{};
  for (int n = 1; n <= MaxProductos; ++n) t[n].Precio.Poner(PrecioLibre);
  return t;
}

// Records into the table: a code's last record wins.
void Poner(TablaAlmacen& t, std::string_view bytes) {
  // A partial record at the end is ignored. The copy is needed because the bytes may not be
  // aligned for a Producto.
  for (std::size_t i = 0; i + sizeof(Producto) <= bytes.size(); i += sizeof(Producto)) {
    Producto p;
    std::memcpy(&p, bytes.data() + i, sizeof p);
    // The code is the index into the table, so one outside 1..MaxProductos is dropped.
    if (p.Codigo >= 1 && p.Codigo <= MaxProductos) t[p.Codigo] = p;
  }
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

// Only products present after the run get a row, unlike FilasEntre, which also keeps removed ones.
// Both outputs are cleared first, and a null client table leaves the clients empty.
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
    // Clients whose record was not read have no name and get no row, even if orders were counted
    // for them.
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

std::vector<FilaProducto> FilasEntre(const TablaAlmacen& a, const TablaAlmacen& d) {
  std::vector<FilaProducto> r;
  for (int n = 1; n <= MaxProductos; ++n) {
    const bool en_antes = !EstaLibre(a[n]), en_despues = !EstaLibre(d[n]);
    if (!en_antes && !en_despues) continue;
    // A removed product takes its name and price from the earlier table: with 12 in stock before,
    // its row goes from 12 to 0.
    FilaProducto f = Fila(en_despues ? d[n] : a[n]);
    f.antes = en_antes ? a[n].Existencias.Valor() : 0;
    f.despues = en_despues ? d[n].Existencias.Valor() : 0;
    r.push_back(f);
  }
  return r;
}

std::vector<FilaProducto> FilasEntre(std::string_view antes, std::string_view despues) {
  TablaAlmacen a = Libre(), d = Libre();
  Poner(a, antes);
  Poner(d, despues);
  return FilasEntre(a, d);
}

// A file that cannot be opened gives a table with every product free.
TablaAlmacen CargarStock(const std::string& ruta) {
  TablaAlmacen t = Libre();
  const int fd = sistema::Abrir(ruta.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return t;
  static char bloque[64 * 1024];
  std::size_t lleno = 0;
  for (;;) {
    // Reads after the bytes left over from the last round, which are always less than one record.
    const ssize_t n = sistema::Leer(fd, bloque + lleno, sizeof bloque - lleno);
    if (n <= 0) break;
    lleno += static_cast<std::size_t>(n);
    // Were a record 40 bytes, a full block of 65536 would hold 1638 records and carry 16 bytes to
    // the next round.
    const std::size_t enteros = lleno - lleno % sizeof(Producto);
    Poner(t, std::string_view(bloque, enteros));
    std::memmove(bloque, bloque + enteros, lleno - enteros);
    lleno -= enteros;
  }
  sistema::CerrarDescriptor(fd);
  return t;
}

namespace {

// Hands `cada` every block of the file, in order; false with errno set
// when it cannot be opened or read.
template <typename F>
bool RecorrerFichero(const std::string& ruta, F cada) {
  const int fd = sistema::Abrir(ruta.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char bloque[65536];
  for (;;) {
    const ssize_t n = sistema::Leer(fd, bloque, sizeof bloque);
    if (n < 0) {
      // Closing may change errno, which the caller reads for the cause.
      const int e = errno;
      sistema::CerrarDescriptor(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    cada(bloque, static_cast<std::size_t>(n));
  }
  sistema::CerrarDescriptor(fd);
  return true;
}

}  // namespace

// On failure, bytes holds whatever was read before the error.
bool LeerTodo(const std::string& ruta, std::string& bytes) {
  bytes.clear();
  return RecorrerFichero(ruta, [&](const char* b, std::size_t n) { bytes.append(b, n); });
}

// Both outputs are written only on success.
bool HuellaDeFichero(const std::string& ruta, std::string& sha, std::int64_t& tamano) {
  huella::Huella h;
  if (!RecorrerFichero(ruta, [&](const char* b, std::size_t n) { h.Anadir(b, n); })) return false;
  tamano = static_cast<std::int64_t>(h.Tamano());
  sha = h.Hex();
  return true;
}

}  // namespace historia
