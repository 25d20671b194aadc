#include "programa/secuencia.h"

#include "almacen/almacen.h"
#include "aprovisionamiento/aprovisionamiento.h"
#include "consola/consola.h"
#include "pedidos/pedidos.h"
#include "sistema/fallo.h"
#include "sistema/impresora.h"

int EjecutarPrograma() {
  // The program's data, zero-filled before anything else happens; they
  // live for this run only. What a signal handler or the failure stop must
  // give back lives with its owner, in the list of the system side.
  TablaAlmacen Almacen{};
  FicheroDeRegistros FicheroAlmacen;
  FicheroDeRegistros FicheroPedidos;
  FicheroDeClientes FicheroClientes;
  // "Pedidos.dat" as the order run read it, for the write-back's tag.
  huella::Huella PedidosLeidos;
  AbrirConsola();
  AbrirImpresora();
  ProcesoDeInicializacion(Almacen);
  ProcesoDeCarga(Almacen, FicheroAlmacen);
  ProcesoDePedidos(Almacen, FicheroPedidos, FicheroClientes, PedidosLeidos);
  ProcesoDeAprovisionamiento(Almacen);
  ProcesoDeActualizacion(Almacen, FicheroAlmacen, PedidosLeidos);
  FinDeEjecucion();
  return 0;
}
