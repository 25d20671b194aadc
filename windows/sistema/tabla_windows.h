// A table of Windows calls that have no POSIX name (the console's, the
// print command's): the same mechanism as the host layer's table
// (sistema/sistema.h), its fields typed with Windows' calling convention.
// In the table's namespace, ALMACEN_TABLA_WINDOWS(LISTA) declares, for the
// X-macro list LISTA of X(name, result, argument types...):
//   struct Tabla   one typed field per entry, named as the call;
//   tabla          the functions called now;
//   kOriginales    Windows' own, as the table starts;
//   Entrada, kNombres, kEntradas   the entries by name, in order;
//   Reemplazar(nombre, f)  puts `f` in the entry named `nombre` (nullptr:
//                  Windows' own) and returns what was there, nullptr when
//                  no entry has that name;
//   RestaurarTodas()  Windows' own back in every entry.
// ALMACEN_TABLA_WINDOWS_DEFINIDA(LISTA), in one source file, defines them.
// The entries are plain function pointers, so a control handler's thread
// may call through them while the main thread stands suspended.
#pragma once

#include <windows.h>

#include <string_view>

#include "sistema/tabla_de_llamadas.h"

#define ALMACEN_TABLA_WINDOWS(LISTA)                            \
  struct Tabla {                                                \
    LISTA(ALMACEN_CAMPO_WINDOWS)                                \
  };                                                            \
  extern Tabla tabla;                                           \
  extern const Tabla kOriginales;                               \
  ALMACEN_ENTRADAS_DE_TABLA(LISTA)                              \
  using Generica = void (*)();                                  \
  Generica Reemplazar(std::string_view nombre, Generica nueva); \
  void RestaurarTodas();
#define ALMACEN_CAMPO_WINDOWS(nombre, R, ...) R(WINAPI* nombre)(__VA_ARGS__);

#define ALMACEN_TABLA_WINDOWS_DEFINIDA(LISTA)                      \
  constexpr Tabla kOriginales = {LISTA(ALMACEN_ORIGINAL_WINDOWS)}; \
  constinit Tabla tabla = kOriginales;                             \
  Generica Reemplazar(std::string_view nombre, Generica nueva) {   \
    ALMACEN_REEMPLAZAR_EN_TABLA(LISTA)                             \
  }                                                                \
  void RestaurarTodas() { tabla = kOriginales; }
#define ALMACEN_ORIGINAL_WINDOWS(nombre, ...) .nombre = ::nombre,
