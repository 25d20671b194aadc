#include "programa/secuencia.h"

#include "almacen/almacen.h"
#include "aprovisionamiento/aprovisionamiento.h"
#include "consola/consola.h"
#include "sistema/impresora.h"
#include "pedidos/pedidos.h"

namespace {

// The program's data, zero-filled before anything else happens.
TablaAlmacen Almacen{};
FicheroDeRegistros FicheroAlmacen{};
FicheroDeRegistros FicheroPedidos{};
FicheroDeRegistros FicheroClientes{};

}  // namespace

int EjecutarPrograma() {
  Almacen = TablaAlmacen{};
  AbrirConsola();
  AbrirImpresora();
  ProcesoDeInicializacion(Almacen);
  ProcesoDeCarga(Almacen, FicheroAlmacen);
  ProcesoDePedidos(Almacen, FicheroPedidos, FicheroClientes);
  ProcesoDeAprovisionamiento(Almacen);
  ProcesoDeActualizacion(Almacen, FicheroAlmacen);
  CerrarConsola();
  return 0;
}
