// The product table's phases: empty it, load "Almacen.dat", write it back.
#pragma once

#include "almacen/producto.h"
#include "consola/fallo.h"
#include "consola/registros.h"

inline constexpr const char* kFicheroAlmacen = "Almacen.dat";

// Phase 1: every slot free.
void ProcesoDeInicializacion(TablaAlmacen& Almacen);
// Phase 2: "Almacen.dat" into the table.
void ProcesoDeCarga(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroAlmacen);
// Phase 5: the table into "Almacen.dat".
void ProcesoDeActualizacion(TablaAlmacen& Almacen,
                            FicheroDeRegistros& FicheroAlmacen);

// The read-ahead step over a record file: sets the end flag when the
// position has reached the size, else reads the next record. `fase` names
// the caller for a failure report.
template <Registro T>
void LeerSiguiente(FicheroDeRegistros& f, T& registro, bool& fin,
                   std::string_view fase) {
  const bool al_final = FinDeFichero(f);
  Verificar(fase, "FinDeFichero", f.nombre);
  if (al_final) {
    fin = true;
    return;
  }
  LeerRegistro(f, registro);
  Verificar(fase, "LeerRegistro", f.nombre);
}
