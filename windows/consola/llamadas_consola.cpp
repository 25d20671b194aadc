#include "llamadas_consola.h"

namespace llamadas_consola {

constexpr Tabla kOriginales = {
#define ALMACEN_ORIGINAL_CONSOLA(nombre, ...) .nombre = ::nombre,
    ALMACEN_LLAMADAS_CONSOLA(ALMACEN_ORIGINAL_CONSOLA)
#undef ALMACEN_ORIGINAL_CONSOLA
};

constinit Tabla tabla = kOriginales;

Generica Reemplazar(std::string_view nombre, Generica nueva) {
#define ALMACEN_REEMPLAZAR_CONSOLA(campo, ...)                                                \
  if (nombre == #campo) {                                                                     \
    const Generica previa = reinterpret_cast<Generica>(tabla.campo);                          \
    tabla.campo = nueva ? reinterpret_cast<decltype(tabla.campo)>(nueva) : kOriginales.campo; \
    return previa;                                                                            \
  }
  ALMACEN_LLAMADAS_CONSOLA(ALMACEN_REEMPLAZAR_CONSOLA)
#undef ALMACEN_REEMPLAZAR_CONSOLA
  return nullptr;
}

void RestaurarTodas() { tabla = kOriginales; }

}  // namespace llamadas_consola
