/*
 * Defines the call table from the entry list in its header.
 */
#include "llamadas_consola.h"

namespace llamadas_consola {

ALMACEN_TABLA_WINDOWS_DEFINIDA(ALMACEN_LLAMADAS_CONSOLA)

}  // namespace llamadas_consola
