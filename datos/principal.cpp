// The command line of almacen-datos.
#include <optional>

#include "datos/comandos.h"

#ifndef ALMACEN_VERSION
#error "ALMACEN_VERSION comes from the build"
#endif

namespace {

constexpr std::string_view kAyuda =
    R"(Usage: almacen-datos COMMAND [ARGUMENTS]
Keeps the record files of the warehouse stock program almacen as CSV.

Commands:
  exportar [--tipo T] FICHERO
      Write the records of FICHERO as CSV (UTF-8) on standard output.
  importar [--tipo T] ENTRADA.csv FICHERO
      Check every row of ENTRADA.csv; when all are right, write FICHERO
      from them, else list the faults and write nothing.
  comprobar [DIRECTORIO]
      List what a run of almacen would meet in the Almacen.dat, Pedidos.dat
      and Clientes.dat of DIRECTORIO (default: the current directory).

The kind of FICHERO comes from its name (Almacen.dat, Pedidos.dat or
Clientes.dat, in any letter case) or from --tipo productos|pedidos|clientes.

Options:
  -h, --help     show this help and exit
  -V, --version  show the version and exit

Exit status: 0 done (comprobar: the run would go through); 1 faults in the
data (comprobar: the run would end with a failure); 2 the command itself
failed (bad arguments, a file that cannot be read or written).
)";

}  // namespace

int Principal(const std::vector<std::string>& argumentos, std::ostream& salida,
              std::ostream& errores) {
  auto uso = [&](const std::string& mensaje) {
    errores << "almacen-datos: " << mensaje << " (see almacen-datos --help)\n";
    return kSalidaUso;
  };
  if (argumentos.empty())
    return uso("a command is missing: exportar, importar or comprobar");

  const std::string& orden = argumentos[0];
  if (orden == "--help" || orden == "-h") {
    salida << kAyuda;
    return kSalidaBien;
  }
  if (orden == "--version" || orden == "-V") {
    salida << "almacen-datos " ALMACEN_VERSION "\n";
    return kSalidaBien;
  }
  if (orden != "exportar" && orden != "importar" && orden != "comprobar")
    return uso("unknown command '" + orden + "'");

  std::optional<Tipo> tipo;
  std::vector<std::string> posicionales;
  bool opciones = true;
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (!opciones || a == "-" || !a.starts_with("-")) {
      posicionales.push_back(a);
    } else if (a == "--") {
      opciones = false;
    } else if (a == "--help" || a == "-h") {
      salida << kAyuda;
      return kSalidaBien;
    } else if (a == "--tipo" || a.starts_with("--tipo=")) {
      std::string valor;
      if (a != "--tipo")
        valor = a.substr(7);
      else if (i + 1 < argumentos.size())
        valor = argumentos[++i];
      else
        return uso("--tipo needs productos, pedidos or clientes");
      tipo = TipoDeOpcion(valor);
      if (!tipo)
        return uso("unknown --tipo '" + valor +
                   "': productos, pedidos or clientes");
    } else {
      return uso("unknown option '" + a + "'");
    }
  }

  if (orden == "comprobar") {
    if (tipo) return uso("comprobar takes no --tipo");
    if (posicionales.size() > 1)
      return uso("comprobar takes at most one DIRECTORIO");
    return Comprobar(posicionales.empty() ? "" : posicionales[0], salida,
                     errores);
  }

  const std::size_t esperados = orden == "exportar" ? 1 : 2;
  if (posicionales.size() != esperados)
    return uso(orden == "exportar" ? "exportar needs one FICHERO"
                                   : "importar needs ENTRADA.csv and FICHERO");
  const std::string& fichero = posicionales.back();
  if (!tipo) tipo = TipoDeFichero(fichero);
  if (!tipo)
    return uso("cannot tell the kind of '" + fichero +
               "' from its name; give --tipo productos, pedidos or clientes");
  if (orden == "exportar") return Exportar(fichero, *tipo, salida, errores);
  return Importar(posicionales[0], fichero, *tipo, errores);
}
