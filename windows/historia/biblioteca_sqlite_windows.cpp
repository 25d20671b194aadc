// SQLite on Windows: built into the programs (there is no library of it
// to load), so its functions are there from the start.
#include "historia/biblioteca_sqlite.h"

namespace historia {
namespace {

constexpr Sqlite kFunciones = {
#define ALMACEN_SQLITE_FUNCION(nombre) .nombre = ::sqlite3_##nombre,
    ALMACEN_SQLITE(ALMACEN_SQLITE_FUNCION)
#undef ALMACEN_SQLITE_FUNCION
};

}  // namespace

bool CargarSqlite(std::string&) { return true; }

const Sqlite& Sql() { return kFunciones; }

}  // namespace historia
