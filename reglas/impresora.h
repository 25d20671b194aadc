// The printer's rules that both commands follow: which path it is, which
// paths name a print command, and which are created when the printer is
// chosen. The program opens the printer by them (sistema/impresora.h);
// almacen-datos comprobar says by them what a run would meet.
#pragma once

#include <string>
#include <string_view>

#include "reglas/ajustes_impresora.h"

namespace impresion {

// "|command": the bytes go to the command's standard input.
bool EsOrden(std::string_view ruta);
// A "|" followed by something other than blanks: "|" alone names no
// command, and so no printer.
bool NombraOrden(std::string_view ruta);

// An absolute path: from the root, and on Windows also from a drive
// (C:\) or a server (\\server\queue).
bool EsAbsoluta(std::string_view ruta);

// The printer path `ruta` as a run in the directory `dir` reaches it: an
// absolute path as it is, a relative one in that directory.
std::string RutaDeImpresora(const std::string& ruta, const std::string& dir = ".");

// Named by LPT1 or a settings file, not a default device.
bool EsExplicita(const ajustes::Impresora& elegida);

// The resolved path is under /dev, where nothing is created (on Windows,
// a device name such as LPT1 or PRN).
bool BajoDev(const std::string& resuelta);

// Whether the printer, when its path does not exist, is created when it
// is chosen: an explicit path whose resolved form `resuelta`
// (propios::Resuelta) is not under /dev. A default device that is absent
// is a printer not ready.
bool SeCreaSiFalta(const ajustes::Impresora& elegida, const std::string& resuelta);

}  // namespace impresion
