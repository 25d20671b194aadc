// SQLite's calls on Windows: its Windows VFS calls Windows itself, and the
// table has no entries of that shape, so none is routed through it. The
// history's files are still named, opened and replaced by the table's
// calls where the history code makes them.
#include "historia/llamadas_sqlite.h"

namespace historia {

bool EncaminarLlamadasDeSqlite() { return false; }

bool EncaminadaPorLaTabla(std::string_view) { return false; }

}  // namespace historia
