// The history's rows for the report, read through the history's own API
// (read only: a report never settles or records anything).
#include <algorithm>
#include <cstdio>

#include "datos/comandos.h"
#include "datos/informe.h"
#include "historia/historia.h"
#include "sistema/reemplazo.h"

namespace fs = std::filesystem;

namespace {

// Turns the stored history of one stock file into the plain rows the report works on.
// LeerFilasHistoria finds the stock file, opens its history for reading and walks its changes
// once, copying each change and then the product and client rows that belong to it. The small
// functions before it translate what differs in form: Clase and Estado the enums, Huella the hex
// digests, Corto the widths of numbers. A history that does not open ends the work with a message
// and no rows.
ClaseCambio Clase(historia::Clase c) {
  switch (c) {
    case historia::Clase::Ejecucion:
      return ClaseCambio::Ejecucion;
    case historia::Clase::Importacion:
      return ClaseCambio::Importacion;
    case historia::Clase::Deshacer:
      return ClaseCambio::Deshacer;
    case historia::Clase::Fuera:
      return ClaseCambio::Fuera;
    case historia::Clase::Primera:
      break;
  }
  return ClaseCambio::Primero;
}

EstadoCambio Estado(historia::Estado e) {
  switch (e) {
    case historia::Estado::Pendiente:
      return EstadoCambio::Pendiente;
    case historia::Estado::Aplicado:
      return EstadoCambio::Aplicado;
    case historia::Estado::NoAplicado:
      break;
  }
  return EstadoCambio::NoAplicado;
}

// A SHA-256 in hex as its 32 bytes; zeros where it is not one.
Huella256 Huella(const std::string& hex) {
  // A text of any length but 64 digits gives zeros at once, so no pair below is read past its end.
  Huella256 r{};
  if (hex.size() != 2 * r.size()) return r;
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) return Huella256{};
    r[i] = static_cast<std::uint8_t>(v);
  }
  return r;
}

// Values outside 16 bits stop at the nearest limit: 40000 becomes 32767, where a bare cast would
// wrap to -25536.
std::int16_t Corto(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

std::string LeerFilasHistoria(const std::filesystem::path& directorio, FilasHistoria& filas) {
  filas = {};
  const fs::path dir = directorio.empty() ? fs::path(".") : directorio;
  const std::string stock = reemplazo::Resolver((dir / Rasgos<Producto>::kFichero).string());
  historia::Error error;
  const auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Lectura, error);
  if (!h) return MotivoDeHistoria(error, historia::RutasDe(stock).base);
  for (const historia::Cambio& c : h->Cambios()) {
    CambioHistoria r{};
    r.numero = c.numero;
    r.hora = c.hora;
    r.clase = Clase(c.clase);
    r.estado = Estado(c.estado);
    r.repeticion = c.repeticion;
    // Every negative number is brought to kNingunCambio, so that readers can compare with that one
    // value.
    r.deshecho_por = c.deshecho_por < 0 ? kNingunCambio : c.deshecho_por;
    r.usuario.Poner(c.usuario);
    r.salida = c.salida;
    r.stock_antes = Huella(c.antes_sha);
    r.stock_despues = Huella(c.despues_sha);
    r.tamano_pedidos = c.pedidos_tamano;
    r.huella_pedidos = Huella(c.pedidos_sha);
    r.tratados = c.totales.atendidos;
    r.aceptados = c.totales.aceptados;
    r.rechazados = c.totales.rechazados;
    r.saltados = c.totales.pasados;
    r.unidades = c.totales.unidades;
    r.valor = c.totales.valor;
    r.cartas = c.totales.cartas;
    filas.cambios.push_back(r);
    // The product rows of all changes share one vector, so each carries its change's number.
    for (const historia::FilaProducto& p : h->Productos(c.numero)) {
      ProductoEnCambio f{};
      f.cambio = c.numero;
      f.codigo = Corto(p.codigo);
      f.nombre.Poner(p.nombre);
      f.precio = Corto(p.precio);
      f.minimo = Corto(p.minimo);
      f.antes = Corto(p.antes);
      f.despues = Corto(p.despues);
      f.unidades = p.unidades;
      f.aceptados = p.aceptados;
      f.rechazados = p.rechazados;
      filas.productos.push_back(f);
    }
    for (const historia::FilaCliente& k : h->Clientes(c.numero)) {
      ClienteEnCambio f{};
      f.cambio = c.numero;
      f.numero = Corto(k.numero);
      f.nombre.Poner(k.nombre);
      f.aceptados = k.aceptados;
      f.rechazados = k.rechazados;
      f.unidades = k.unidades;
      filas.clientes.push_back(f);
    }
  }
  // Only the changes are put in order, lowest number first; product and client rows stay as they
  // were read and are tied to a change by `cambio`.
  std::stable_sort(
      filas.cambios.begin(), filas.cambios.end(),
      [](const CambioHistoria& a, const CambioHistoria& b) { return a.numero < b.numero; });
  return {};
}
