// SQLite, loaded when a history is first opened (libsqlite3.so.0 by
// dlopen), not when the program starts: a run draws its first screen
// before it opens the history, and loading the library at exec would put
// its cost before that screen.
#pragma once

#include <sqlite3.h>

#include <string>

namespace historia {

// The functions of SQLite's that the history calls, named without the
// "sqlite3_" of theirs.
// clang-format off
#define ALMACEN_SQLITE(X) \
  X(open_v2) X(close_v2) X(exec) X(free) X(errmsg) X(errstr) \
  X(system_errno) X(busy_timeout) X(db_config) X(prepare_v2) X(finalize) X(step) \
  X(reset) X(clear_bindings) X(bind_int64) X(bind_text) X(bind_blob) X(bind_null) \
  X(column_int64) X(column_type) X(column_blob) X(column_bytes) X(vfs_find)
// clang-format on

struct Sqlite {
#define ALMACEN_SQLITE_CAMPO(nombre) decltype(&::sqlite3_##nombre) nombre;
  ALMACEN_SQLITE(ALMACEN_SQLITE_CAMPO)
#undef ALMACEN_SQLITE_CAMPO
};

// Loads the library the first time; false with the loader's words in
// `motivo` when it cannot be loaded.
bool CargarSqlite(std::string& motivo);
// The functions once loaded (CargarSqlite returned true).
const Sqlite& Sql();

}  // namespace historia
