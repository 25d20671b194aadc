/*
 * Judges a printer path by its text alone, without looking at the disk, so the answers also hold
 * for a path that does not exist yet. Because BajoDev only compares names, SeCreaSiFalta must be
 * given a path with its links already followed, or a link into /dev would pass for an ordinary
 * file.
 */
#include "reglas/impresora.h"

#include <cctype>

#include "sistema/reemplazo.h"

namespace impresion {

bool EsOrden(std::string_view ruta) { return !ruta.empty() && ruta.front() == '|'; }

bool NombraOrden(std::string_view ruta) {
  return EsOrden(ruta) && ruta.find_first_not_of(" \t", 1) != std::string_view::npos;
}

bool EsAbsoluta(std::string_view ruta) {
  if (!ruta.empty() && ruta.front() == '/') return true;
#ifdef _WIN32
  // \\server\queue, \folder, and a drive's path: C:\ or C:/.
  if (!ruta.empty() && ruta.front() == '\\') return true;
  if (ruta.size() >= 3 && std::isalpha(static_cast<unsigned char>(ruta[0])) && ruta[1] == ':' &&
      (ruta[2] == '/' || ruta[2] == '\\'))
    return true;
#endif
  return false;
}

// A command such as "|lp" is not absolute and would be joined to dir like a file name, so commands
// must be set aside with EsOrden first.
std::string RutaDeImpresora(const std::string& ruta, const std::string& dir) {
  return EsAbsoluta(ruta) ? ruta : reemplazo::Junto(dir, ruta);
}

bool EsExplicita(const ajustes::Impresora& elegida) {
  return elegida.origen != ajustes::Origen::PorDefecto;
}

bool BajoDev(const std::string& resuelta) {
#ifdef _WIN32
  // Windows' devices are names in any folder: LPT1 to LPT9, COM1 to COM9,
  // PRN, AUX, NUL, with or without an extension.
  std::string nombre = reemplazo::Base(resuelta);
  nombre = nombre.substr(0, nombre.find('.'));
  for (char& c : nombre) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (nombre == "PRN" || nombre == "AUX" || nombre == "NUL") return true;
  if (nombre.size() == 4 && (nombre.starts_with("LPT") || nombre.starts_with("COM")) &&
      nombre[3] >= '1' && nombre[3] <= '9')
    return true;
  return resuelta.starts_with("//./") || resuelta.starts_with("\\\\.\\");
#else
  // The slash in the prefix keeps "/device/lp0" out; "/dev" itself has none and is compared apart.
  return resuelta == "/dev" || resuelta.starts_with("/dev/");
#endif
}

bool SeCreaSiFalta(const ajustes::Impresora& elegida, const std::string& resuelta) {
  return EsExplicita(elegida) && !BajoDev(resuelta);
}

}  // namespace impresion
