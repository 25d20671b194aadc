#include "historia/biblioteca_sqlite.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace historia {
namespace {

Sqlite funciones{};
bool cargada = false;

}  // namespace

#ifdef _WIN32
// On Windows SQLite is built into the program: its functions as they are.
bool CargarSqlite(std::string&) {
  if (cargada) return true;
#define ALMACEN_SQLITE_ENLAZAR(nombre) funciones.nombre = &::sqlite3_##nombre;
  ALMACEN_SQLITE(ALMACEN_SQLITE_ENLAZAR)
#undef ALMACEN_SQLITE_ENLAZAR
  cargada = true;
  return true;
}
#else
bool CargarSqlite(std::string& motivo) {
  if (cargada) return true;
  // The same object as a program linked with it has, when one is.
  void* biblioteca = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (biblioteca == nullptr) {
    const char* dicho = ::dlerror();
    motivo = dicho ? dicho : "libsqlite3.so.0 cannot be loaded";
    return false;
  }
  Sqlite f{};
#define ALMACEN_SQLITE_CARGAR(nombre)                                                       \
  f.nombre = reinterpret_cast<decltype(f.nombre)>(::dlsym(biblioteca, "sqlite3_" #nombre)); \
  if (f.nombre == nullptr) {                                                                \
    motivo = "libsqlite3.so.0 has no sqlite3_" #nombre;                                     \
    return false;                                                                           \
  }
  ALMACEN_SQLITE(ALMACEN_SQLITE_CARGAR)
#undef ALMACEN_SQLITE_CARGAR
  funciones = f;
  cargada = true;
  return true;
}
#endif

const Sqlite& Sql() { return funciones; }

}  // namespace historia
