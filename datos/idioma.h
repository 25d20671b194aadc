// Messages of almacen-datos in the user's language. The source holds them
// in English; Tr looks each one up in the "almacen-datos" catalogue, so a
// Spanish locale shows the Spanish text. Mark every message the user reads
// with Tr("..."), whole, so the catalogue can be extracted from the source.
#pragma once

#include <libintl.h>

inline const char* Tr(const char* mensaje) { return ::dgettext("almacen-datos", mensaje); }
