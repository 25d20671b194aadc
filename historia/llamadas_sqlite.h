// SQLite's own system calls, routed through the host layer's table: its
// Unix VFS takes a replacement for each call it names, and every one it
// offers here is given a function that calls the table's wrapper, so a
// test that fails the table's calls fails SQLite's too. What SQLite calls
// outside its VFS table is listed with the table's exceptions in
// sistema/sistema.h.
#pragma once

#include <string_view>

namespace historia {

// Gives SQLite's Unix VFS the table's calls. Idempotent; called before
// each database is opened. False when SQLite has no Unix VFS.
bool EncaminarLlamadasDeSqlite();

// Whether `nombre`, a call SQLite's Unix VFS names, is routed through the
// table: given a function of the table's, or made by SQLite from calls
// that are.
bool EncaminadaPorLaTabla(std::string_view nombre);

}  // namespace historia
