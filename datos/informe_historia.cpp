// The history's rows for the report.
#include "datos/idioma.h"
#include "datos/informe.h"

std::string LeerFilasHistoria(const std::filesystem::path& directorio, FilasHistoria& filas) {
  filas = {};
  return Formato(Tr("{1}: no history of the stock's changes is kept here yet"),
                 {directorio.string()});
}
