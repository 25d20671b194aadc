// What the whole-program tests share: the program under test and the texts
// its screens are recognised by.
#pragma once

#include <cstdlib>
#include <string>

namespace pruebas {

// The binary under test: $ALMACEN_PROGRAMA, else the one built with the
// tests.
inline std::string Programa() {
  if (const char* p = std::getenv("ALMACEN_PROGRAMA"); p && *p) return p;
#ifdef ALMACEN_PROGRAMA
  return ALMACEN_PROGRAMA;
#else
  return "";
#endif
}

inline const std::string kInicializacion = "Proceso de inicialización concluido.";
inline const std::string kCarga = "Proceso de carga concluido.";
inline const std::string kAprovisionamiento = "Proceso de aprovisionamiento concluido.";
inline const std::string kActualizacion = "Proceso de actualización concluido.";
inline const std::string kSeleccion = "Selección : ";

}  // namespace pruebas
