// almacen.exe under Wine in the pseudo-terminal: the program that
// herramientas/windows.sh names in ALMACEN_EXE, with Wine's variables.
#pragma once

#include <cstdlib>
#include <string>

#include "pruebas/apoyo/terminal_virtual.h"

namespace pruebas {

inline std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? v : "";
}

// almacen.exe run by Wine in `directorio`.
inline Opciones AlmacenEnWine(const std::string& directorio) {
  Opciones o;
  o.argv = {"/usr/bin/wine", Variable("ALMACEN_EXE")};
  for (const char* v : {"WINEPREFIX", "WINEARCH", "WINEDEBUG", "HOME"})
    if (const char* valor = std::getenv(v)) o.entorno[v] = valor;
  o.directorio = directorio;
  return o;
}

// A Linux path as Windows programs under Wine name it (drive Z: is /).
inline std::string RutaDeWine(const std::string& ruta) {
  std::string r = "Z:" + ruta;
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

}  // namespace pruebas
