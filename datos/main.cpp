// almacen-datos: the record files of almacen to and from CSV, and a
// pre-flight check of a directory.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "datos/comandos.h"
#include "datos/idioma.h"
#include "sistema/sistema.h"

#ifndef ALMACEN_LOCALEDIR_RELATIVO
#error "ALMACEN_LOCALEDIR_RELATIVO comes from the build"
#endif

namespace {

// The user's locale, and the message catalogues installed beside the
// program (<prefix>/share/locale for <prefix>/bin), so that the installed
// package and a copy in another prefix both find theirs. The variable
// ALMACEN_DATOS_LOCALEDIR names another place (the build tree's, for tests).
void PrepararIdioma() {
  std::setlocale(LC_ALL, "");
  std::string directorio;
  if (const char* otro = std::getenv("ALMACEN_DATOS_LOCALEDIR"); otro && *otro) {
    directorio = otro;
  } else {
    std::error_code ec;
    const auto programa = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;  // the messages stay in English
    directorio = (programa.parent_path() / ALMACEN_LOCALEDIR_RELATIVO).lexically_normal().string();
  }
  ::bindtextdomain("almacen-datos", directorio.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file, so that none becomes standard output.
  if (sistema::TaparDescriptoresEstandar() != 0) return kSalidaUso;
  std::ios::sync_with_stdio(false);
  PrepararIdioma();
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  return Principal(argumentos, std::cout, std::cerr);
}
