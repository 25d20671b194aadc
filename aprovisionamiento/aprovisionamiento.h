// Supply requests: a letter to the supplier of every product whose stock
// has come down to its minimum, in "Aprovisi.dat".
#pragma once

#include "almacen/producto.h"
#include "comun/ficheros.h"
#include "sistema/texto.h"

// Phase 4.
void ProcesoDeAprovisionamiento(const TablaAlmacen& Almacen);

// One 13-line letter for a product, ending with a form feed line.
void CartaAprovisionamiento(FicheroDeTexto& Fichero, Producto DatosProducto);
