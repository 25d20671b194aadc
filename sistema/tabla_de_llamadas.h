// What every table of calls is made of, from its X-macro list of entries
// X(name, result, argument types...): the entries by name and the swap of
// one entry by its name. The host layer's table (sistema.h) and the
// Windows console's (windows/consola/llamadas_consola.h) are both made of
// it; each declares its own struct of typed fields, since the Windows one
// has its own calling convention.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

// In a namespace holding a table: the enum Entrada, the names kNombres in
// the order of the table, and their count kEntradas.
#define ALMACEN_ENTRADAS_DE_TABLA(LISTA)                                      \
  enum class Entrada : std::size_t { LISTA(ALMACEN_ENTRADA_DE_TABLA) };       \
  inline constexpr const char* kNombres[] = {LISTA(ALMACEN_NOMBRE_DE_TABLA)}; \
  inline constexpr std::size_t kEntradas = std::size(kNombres);
#define ALMACEN_ENTRADA_DE_TABLA(nombre, ...) nombre,
#define ALMACEN_NOMBRE_DE_TABLA(nombre, ...) #nombre,

// The body of Reemplazar(std::string_view nombre, Generica nueva) over
// `tabla` and `kOriginales`: `nueva` (nullptr: the original) goes into
// the entry named `nombre`, and the function that was there comes back;
// nullptr when no entry has that name.
#define ALMACEN_REEMPLAZAR_EN_TABLA(LISTA) \
  LISTA(ALMACEN_REEMPLAZAR_ENTRADA)        \
  return nullptr;
#define ALMACEN_REEMPLAZAR_ENTRADA(campo, ...)                                                \
  if (nombre == #campo) {                                                                     \
    const Generica previa = reinterpret_cast<Generica>(tabla.campo);                          \
    tabla.campo = nueva ? reinterpret_cast<decltype(tabla.campo)>(nueva) : kOriginales.campo; \
    return previa;                                                                            \
  }
