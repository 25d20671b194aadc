#include "historia/biblioteca_sqlite.h"

#include <dlfcn.h>

namespace historia {
namespace {

Sqlite funciones{};
bool cargada = false;

}  // namespace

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

const Sqlite& Sql() { return funciones; }

}  // namespace historia
