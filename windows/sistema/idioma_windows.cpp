// The messages' language on Windows: the catalogue compiled in for the
// locale variables (LC_ALL, then LC_MESSAGES, then LANG, as on Linux), or,
// with none of them set, for the locale of Windows' settings ("es-ES").
#include <windows.h>

#include <cstdlib>

#include "catalogo.h"
#include "sistema/idioma.h"

void PrepararIdioma(const char*, int) {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* valor = std::getenv(variable); valor != nullptr && *valor != '\0') {
      catalogo::Elegir(valor);
      return;
    }
  }
  wchar_t nombre[LOCALE_NAME_MAX_LENGTH];
  if (::GetUserDefaultLocaleName(nombre, LOCALE_NAME_MAX_LENGTH) == 0) return;
  char corto[LOCALE_NAME_MAX_LENGTH] = {};
  for (int i = 0; i + 1 < LOCALE_NAME_MAX_LENGTH && nombre[i] != L'\0'; ++i)
    corto[i] = nombre[i] < 128 ? static_cast<char>(nombre[i]) : '?';
  catalogo::Elegir(corto);
}
