// Messages in the user's language, for almacen-datos and for almacen's
// help and argument errors. The source holds them in English; Tr looks
// each one up in the "almacen-datos" catalogue, so a Spanish locale shows
// the Spanish text. Mark every message the user reads with Tr("..."),
// whole, so the catalogue can be extracted from the source. The program's
// own screens, letters and failure report are not messages: they keep
// their bytes.
#pragma once

#include <libintl.h>

#include <cstdio>
#include <initializer_list>
#include <string>

inline const char* Tr(const char* mensaje) { return ::dgettext("almacen-datos", mensaje); }
// A message that depends on a count: the catalogue's form for n.
inline const char* TrN(const char* uno, const char* varios, unsigned long n) {
  return ::dngettext("almacen-datos", uno, varios, n);
}

// A message (translated with Tr) with {1}, {2}, ... filled in, so that a
// translation may put the values in another order.
inline std::string Formato(std::string r, std::initializer_list<std::string> valores) {
  std::size_t n = 1;
  for (const std::string& v : valores) {
    const std::string marca = "{" + std::to_string(n++) + "}";
    for (std::size_t i = r.find(marca); i != std::string::npos; i = r.find(marca, i + v.size()))
      r.replace(i, marca.size(), v);
  }
  return r;
}

// A code of the program's reports, in its three digits ("005").
inline std::string Codigo3(int codigo) {
  char texto[8];
  std::snprintf(texto, sizeof texto, "%03d", codigo);
  return texto;
}

// The user's locale for `categoria` (LC_ALL, or LC_MESSAGES alone), and
// the catalogue installed beside the program: `relativo` leads from the
// program's folder to the locale folder (../share/locale for <prefix>/bin),
// so the installed package and a copy in another prefix both find theirs.
// The variable ALMACEN_DATOS_LOCALEDIR names another place (the build
// tree's, for tests). With LC_MESSAGES alone the messages come in the
// character set of the user's locale all the same.
void PrepararIdioma(const char* relativo, int categoria);
