#include "sistema/idioma.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "sistema/sistema.h"

void PrepararIdioma(const char* relativo, int categoria) {
  std::setlocale(categoria, "");
  if (categoria != LC_ALL) {
    // The character set is LC_CTYPE's, which stays "C" here: the user's is
    // asked for without making it the program's.
    if (const locale_t usuario = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
      ::bind_textdomain_codeset("almacen-datos", ::nl_langinfo_l(CODESET, usuario));
      ::freelocale(usuario);
    }
  }
  std::string directorio;
  if (const char* otro = std::getenv("ALMACEN_DATOS_LOCALEDIR"); otro && *otro) {
    directorio = otro;
  } else {
    char programa[PATH_MAX];
    const ssize_t n = sistema::LeerEnlace("/proc/self/exe", programa, sizeof programa - 1);
    if (n <= 0) return;  // the messages stay in English
    const std::filesystem::path ruta(std::string(programa, static_cast<std::size_t>(n)));
    directorio = (ruta.parent_path() / relativo).lexically_normal().string();
  }
  ::bindtextdomain("almacen-datos", directorio.c_str());
}
