#include "reglas/impresora.h"

#include "sistema/reemplazo.h"

namespace impresion {

bool EsOrden(std::string_view ruta) { return !ruta.empty() && ruta.front() == '|'; }

bool NombraOrden(std::string_view ruta) {
  return EsOrden(ruta) && ruta.find_first_not_of(" \t", 1) != std::string_view::npos;
}

std::string RutaDeImpresora(const std::string& ruta, const std::string& dir) {
  return !ruta.empty() && ruta.front() == '/' ? ruta : reemplazo::Junto(dir, ruta);
}

bool EsExplicita(const ajustes::Impresora& elegida) {
  return elegida.origen != ajustes::Origen::PorDefecto;
}

bool BajoDev(const std::string& resuelta) {
  return resuelta == "/dev" || resuelta.starts_with("/dev/");
}

bool SeCreaSiFalta(const ajustes::Impresora& elegida, const std::string& resuelta) {
  return EsExplicita(elegida) && !BajoDev(resuelta);
}

}  // namespace impresion
