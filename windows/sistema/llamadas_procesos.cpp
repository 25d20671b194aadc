/*
 * Expands the header's list of calls here, so a call added there needs no edit in this source.
 */
#include "llamadas_procesos.h"

namespace llamadas_procesos {

ALMACEN_TABLA_WINDOWS_DEFINIDA(ALMACEN_LLAMADAS_PROCESOS)

}  // namespace llamadas_procesos
