// What the whole-program tests share: the program under test and the texts
// its screens are recognised by.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "pruebas/apoyo/terminal_virtual.h"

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

// Why the program under test cannot be run, or empty when it can.
inline std::string FaltaElPrograma() {
  const std::string p = Programa();
  if (!p.empty() && ::access(p.c_str(), X_OK) == 0) return "";
  return "the program is not built (\"" + p + "\"); set ALMACEN_PROGRAMA";
}

inline const std::string kInicializacion = "Proceso de inicialización concluido.";
inline const std::string kCarga = "Proceso de carga concluido.";
inline const std::string kAprovisionamiento = "Proceso de aprovisionamiento concluido.";
inline const std::string kActualizacion = "Proceso de actualización concluido.";
inline const std::string kSeleccion = "Selección : ";
// The prompts of the status screens as a row reads them; each is written
// with one blank after it, where the cursor waits.
inline const std::string kContinuar = "Pulse <CUALQUIER TECLA> para continuar . . .";
inline const std::string kTerminar = "Pulse <CUALQUIER TECLA> para terminar . . .";

// The screen holds exactly the given rows; every other row is blank.
inline ::testing::AssertionResult SoloFilas(const TerminalVirtual& t,
                                            const std::map<int, std::string>& filas) {
  for (int f = 1; f <= kFilas; ++f) {
    const auto i = filas.find(f);
    const std::string esperada = i == filas.end() ? "" : i->second;
    if (t.Fila(f) != esperada)
      return ::testing::AssertionFailure() << "row " << f << " is \"" << t.Fila(f)
                                           << "\", expected \"" << esperada << "\"; screen:\n"
                                           << t.Volcado();
  }
  return ::testing::AssertionSuccess();
}

// The destination menu of the order run, cursor after "Selección : ".
inline ::testing::AssertionResult EsMenu(const TerminalVirtual& t) {
  std::string raya;
  for (int i = 0; i < 38; ++i) raya += "═";
  if (auto r = SoloFilas(t, {{1, "Dirección de los pedidos rechazados :"},
                             {2, raya},
                             {4, "  1.- Pantalla"},
                             {5, "  2.- Impresora"},
                             {8, "Selección :"}});
      !r)
    return r;
  if (t.Cursor() != TerminalVirtual::Posicion{13, 8})
    return ::testing::AssertionFailure() << "cursor not after \"Selección : \"\n" << t.Volcado();
  return ::testing::AssertionSuccess();
}

}  // namespace pruebas
