#include "llamadas_procesos.h"

namespace llamadas_procesos {

constexpr Tabla kOriginales = {
#define ALMACEN_ORIGINAL_PROCESOS(nombre, ...) .nombre = ::nombre,
    ALMACEN_LLAMADAS_PROCESOS(ALMACEN_ORIGINAL_PROCESOS)
#undef ALMACEN_ORIGINAL_PROCESOS
};

constinit Tabla tabla = kOriginales;

Generica Reemplazar(std::string_view nombre, Generica nueva) {
  ALMACEN_REEMPLAZAR_EN_TABLA(ALMACEN_LLAMADAS_PROCESOS)
}

void RestaurarTodas() { tabla = kOriginales; }

}  // namespace llamadas_procesos
