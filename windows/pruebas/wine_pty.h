// What the pseudo-terminal tests of almacen.exe share: the demo's files
// made by the Linux almacen-datos, and a run of almacen.exe under Wine (or
// of the Linux build's almacen) in a folder, the letters going to a file.
//
// herramientas/windows.sh names the program in ALMACEN_EXE and passes on
// Wine's variables; the Linux programs are this build's.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/terminal_virtual.h"

namespace pruebas {

inline std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? v : "";
}

// The demo's files in `dir`, by the Linux almacen-datos, and an empty
// printer file.
inline void Ejemplo(const DirectorioTemporal& dir) {
  Arranque a;
  a.argumentos = {ALMACEN_DATOS_LINUX, "ejemplo", dir.Ruta()};
  a.entorno = {{"PATH", "/usr/bin:/bin"}};
  for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* valor = std::getenv(v)) a.entorno.emplace_back(v, valor);
  ASSERT_EQ(Esperar(Lanzar(a)), 0);
  dir.Escribir("impresora.txt", "");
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

// almacen.exe under Wine, or the Linux almacen, in `dir` with LPT1 naming
// the file impresora.txt there.
inline Opciones Ejecucion(const DirectorioTemporal& dir, bool windows) {
  Opciones o;
  if (windows) {
    o = AlmacenEnWine(dir.Ruta());
  } else {
    o.argv = {ALMACEN_PROGRAMA_LINUX};
    o.directorio = dir.Ruta();
  }
  o.entorno["LPT1"] = "impresora.txt";
  return o;
}

// A Linux path as Windows programs under Wine name it (drive Z: is /).
inline std::string RutaDeWine(const std::string& ruta) {
  std::string r = "Z:" + ruta;
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

// Types `tecla` and waits for the screen to change and settle.
inline ::testing::AssertionResult Pulsar(TerminalVirtual& t, const char* tecla) {
  using namespace std::chrono_literals;
  const std::vector<std::string> antes = t.Pantalla();
  if (auto r = t.Teclear(tecla); !r) return r;
  const auto fin = std::chrono::steady_clock::now() + 10s;
  while (t.Pantalla() == antes && !t.Terminado() && std::chrono::steady_clock::now() < fin)
    if (auto r = t.EsperarSilencio(20ms); !r) return r;
  return t.EsperarSilencio(300ms);
}

}  // namespace pruebas
