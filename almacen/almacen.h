// The product table's phases: empty it, load "Almacen.dat", write it back.
#pragma once

#include "almacen/producto.h"
#include "comun/ficheros.h"
#include "sistema/huella.h"
#include "sistema/registros.h"

// Phase 1: every slot free.
void ProcesoDeInicializacion(TablaAlmacen& Almacen);
// Phase 2: "Almacen.dat" into the table.
void ProcesoDeCarga(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroAlmacen);
// Phase 5: the table into "Almacen.dat". `PedidosLeidos` is the orders
// file as the order run read it (ProcesoDePedidos): its size and SHA-256 go
// into the tag that the write-back sets on the new stock file.
void ProcesoDeActualizacion(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroAlmacen,
                            huella::Huella& PedidosLeidos);
