#include "llamadas_consola.h"

namespace llamadas_consola {

constexpr Tabla kOriginales = {
#define ALMACEN_ORIGINAL_CONSOLA(nombre, ...) .nombre = ::nombre,
    ALMACEN_LLAMADAS_CONSOLA(ALMACEN_ORIGINAL_CONSOLA)
#undef ALMACEN_ORIGINAL_CONSOLA
};

constinit Tabla tabla = kOriginales;

Generica Reemplazar(std::string_view nombre, Generica nueva) {
  ALMACEN_REEMPLAZAR_EN_TABLA(ALMACEN_LLAMADAS_CONSOLA)
}

void RestaurarTodas() { tabla = kOriginales; }

}  // namespace llamadas_consola
