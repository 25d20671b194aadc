// The command line of almacen-datos.
#include <optional>

#include "datos/comandos.h"
#include "datos/idioma.h"
#include "sistema/propios.h"

#ifndef ALMACEN_VERSION
#error "ALMACEN_VERSION comes from the build"
#endif

namespace {

const char* Ayuda() {
  return Tr(R"(Usage: almacen-datos COMMAND [ARGUMENTS]
Keeps the record files of the warehouse stock program almacen as CSV.

Commands:
  exportar [--tipo T] [--separador S | --excel] FICHERO
      Write the records of FICHERO as CSV (UTF-8) on standard output.
      --separador ';' separates the fields with semicolons; --excel writes
      what Excel in a Spanish locale opens with a double click (';',
      CR LF line ends, UTF-8 with a byte order mark).
  importar [--tipo T] ENTRADA.csv FICHERO
      Check every row of ENTRADA.csv; when all are right, write FICHERO
      from them, else list the faults and write nothing. The fields are
      separated by ',' or ';' (as the header line has them); a file that is
      not UTF-8 is read as Windows-1252.
  comprobar [DIRECTORIO]
      List what a run of almacen would meet in the Almacen.dat, Pedidos.dat
      and Clientes.dat of DIRECTORIO (default: the current directory).
  diferencias [--csv] [ANTES [DESPUES]]
      List the products whose record differs from stock file ANTES
      (default Almacen.bak, the stock the last run started from) to
      DESPUES (default Almacen.dat): stock before, after and the change;
      then the products added and removed, and the units that went out.
      ANTES and DESPUES may be numbers of changes of the history: N alone
      compares the stock before change N with the stock after it; N M the
      stock after change N with the stock after change M. --csv writes the
      same as CSV. Exit status 0 the same, 1 they differ, 2 one could not
      be read.
  historial [--csv] [--separador S] [DIRECTORIO]
      List the changes of the stock that the history beside Almacen.dat
      holds, newest first: number, date, kind, user, the orders file a
      run applied, its counts, the exit status, and which is the stock now.
  historial --nuevo [DIRECTORIO]
      Set the history aside (renamed, never deleted) and start a new one.
  historial --podar DIAS [DIRECTORIO]
      Remove the kept files of changes older than DIAS days; their lines
      stay.
  deshacer [N] [DIRECTORIO]
      Put Almacen.dat back as it stood before change N of the history
      (default: the last applied change), under the run's lock, and record
      that as a change of its own; say which changes it undoes.
  ejemplo CARPETA
      Make CARPETA a data folder with the sample data (Almacen.dat,
      Pedidos.dat, Clientes.dat), to try almacen there; a folder that
      already holds any of them is refused. The sample as CSV is in
      /usr/share/almacen/ejemplo.

The kind of FICHERO comes from its name (Almacen.dat, Pedidos.dat or
Clientes.dat, in any letter case) or from --tipo productos|pedidos|clientes.

Options:
  -h, --help     show this help and exit
  -V, --version  show the version and exit

Exit status: 0 done (comprobar: the run would go through); 1 faults in the
data (comprobar: the run would end with a failure); 2 the command itself
failed (bad arguments, a file that cannot be read or written).
)");
}

// A whole number of up to 18 digits (a change's number, a count of days).
bool EsNumero(const std::string& s) {
  return !s.empty() && s.size() <= 18 &&
         s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int Principal(const std::vector<std::string>& argumentos, std::ostream& salida,
              std::ostream& errores) {
  auto uso = [&](const std::string& mensaje) {
    errores << "almacen-datos: " << mensaje << " (" << Tr("see almacen-datos --help") << ")\n";
    return kSalidaUso;
  };
  if (argumentos.empty())
    return uso(Tr("a command is missing: exportar, importar, comprobar, diferencias, historial, "
                  "deshacer, informe or ejemplo"));

  const std::string& orden = argumentos[0];
  if (orden == "--help" || orden == "-h") {
    salida << Ayuda() << AyudaInforme();
    return kSalidaBien;
  }
  if (orden == "--version" || orden == "-V") {
    salida << "almacen-datos " ALMACEN_VERSION "\n";
    return kSalidaBien;
  }
  if (orden != "exportar" && orden != "importar" && orden != "comprobar" &&
      orden != "diferencias" && orden != "deshacer" && orden != "historial" &&
      orden != "ejemplo" && orden != "informe")
    return uso(Tr("unknown command:") + (" '" + orden + "'"));
  if (orden == "informe") return OrdenInforme(argumentos, salida, errores);

  std::optional<Tipo> tipo;
  std::optional<char> separador;
  bool excel = false;
  bool csv = false;
  bool nuevo = false;
  std::optional<std::int64_t> podar;
  std::vector<std::string> posicionales;
  bool opciones = true;
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (!opciones || a == "-" || !a.starts_with("-")) {
      posicionales.push_back(a);
    } else if (a == "--") {
      opciones = false;
    } else if (a == "--help" || a == "-h") {
      salida << Ayuda() << AyudaInforme();
      return kSalidaBien;
    } else if (a == "--tipo" || a.starts_with("--tipo=")) {
      std::string valor;
      if (a != "--tipo")
        valor = a.substr(7);
      else if (i + 1 < argumentos.size())
        valor = argumentos[++i];
      else
        return uso(Tr("--tipo needs productos, pedidos or clientes"));
      tipo = TipoDeOpcion(valor);
      if (!tipo)
        return uso(Tr("--tipo takes productos, pedidos or clientes, not") + (" '" + valor + "'"));
    } else if (a == "--separador" || a.starts_with("--separador=")) {
      std::string valor;
      if (a != "--separador")
        valor = a.substr(12);
      else if (i + 1 < argumentos.size())
        valor = argumentos[++i];
      else
        return uso(Tr("--separador needs ',' or ';'"));
      if (valor != "," && valor != ";")
        return uso(Tr("--separador takes ',' or ';', not") + (" '" + valor + "'"));
      separador = valor[0];
    } else if (a == "--excel") {
      excel = true;
    } else if (a == "--csv" && (orden == "diferencias" || orden == "historial")) {
      csv = true;
    } else if (a == "--nuevo" && orden == "historial") {
      nuevo = true;
    } else if ((a == "--podar" || a.starts_with("--podar=")) && orden == "historial") {
      std::string valor;
      if (a != "--podar")
        valor = a.substr(8);
      else if (i + 1 < argumentos.size())
        valor = argumentos[++i];
      if (!EsNumero(valor)) return uso(Tr("--podar needs a number of days"));
      podar = std::stoll(valor);
    } else {
      return uso(Tr("unknown option:") + (" '" + a + "'"));
    }
  }

  if ((separador || excel) && orden != "exportar" && !(orden == "historial" && csv && !excel))
    return uso(Tr("--separador and --excel are options of exportar only"));
  if (separador && excel) return uso(Tr("--excel sets the separator itself; give one of the two"));
  if (tipo && (orden == "diferencias" || orden == "deshacer" || orden == "historial" ||
               orden == "ejemplo"))
    return uso(Tr("diferencias, historial, deshacer and ejemplo take no --tipo"));
  if (orden == "ejemplo") {
    if (posicionales.size() != 1) return uso(Tr("ejemplo needs one CARPETA"));
    return Ejemplo(posicionales[0], errores);
  }
  if (orden == "historial") {
    if ((nuevo || podar) && csv) return uso(Tr("--csv lists the history; it goes with neither "
                                               "--nuevo nor --podar"));
    if (nuevo && podar) return uso(Tr("give one of --nuevo and --podar"));
    if (posicionales.size() > 1) return uso(Tr("historial takes at most one DIRECTORIO"));
    OpcionesDeHistorial o;
    o.csv = csv;
    o.separador = separador.value_or(',');
    o.nuevo = nuevo;
    o.podar = podar;
    return Historial(posicionales.empty() ? "" : posicionales[0], o, salida, errores);
  }
  if (orden == "diferencias") {
    if (posicionales.size() > 2) return uso(Tr("diferencias takes at most ANTES and DESPUES"));
    // Numbers name changes of the history of the current directory.
    if (!posicionales.empty() && EsNumero(posicionales[0]) &&
        (posicionales.size() == 1 || EsNumero(posicionales[1]))) {
      std::optional<std::int64_t> m;
      if (posicionales.size() == 2) m = std::stoll(posicionales[1]);
      return DiferenciasDeCambios("", std::stoll(posicionales[0]), m, csv, salida, errores);
    }
    // By default the stock the last run started from, beside the file
    // that the stock file's links lead to, and the stock file.
    const propios::Propios ficheros = propios::DeLaEjecucion();
    const std::string antes =
        posicionales.size() > 0 ? posicionales[0] : ficheros.Buscar(kFicheroCopia)->ruta;
    const std::string despues =
        posicionales.size() > 1 ? posicionales[1] : std::string(kFicheroAlmacen);
    return Diferencias(antes, despues, csv, salida, errores);
  }
  if (orden == "deshacer") {
    std::optional<std::int64_t> numero;
    if (!posicionales.empty() && EsNumero(posicionales[0])) {
      numero = std::stoll(posicionales[0]);
      posicionales.erase(posicionales.begin());
    }
    if (posicionales.size() > 1) return uso(Tr("deshacer takes at most N and one DIRECTORIO"));
    return Deshacer(posicionales.empty() ? "" : posicionales[0], numero, salida, errores);
  }
  if (orden == "comprobar") {
    if (tipo) return uso(Tr("comprobar takes no --tipo"));
    if (posicionales.size() > 1) return uso(Tr("comprobar takes at most one DIRECTORIO"));
    return Comprobar(posicionales.empty() ? "" : posicionales[0], salida, errores);
  }

  const std::size_t esperados = orden == "exportar" ? 1 : 2;
  if (posicionales.size() != esperados)
    return uso(orden == "exportar" ? Tr("exportar needs one FICHERO")
                                   : Tr("importar needs ENTRADA.csv and FICHERO"));
  const std::string& fichero = posicionales.back();
  if (!tipo) tipo = TipoDeFichero(fichero);
  if (!tipo)
    return uso(Tr("the kind of the file cannot be told from its name; give "
                  "--tipo productos, pedidos or clientes:") +
               (" '" + fichero + "'"));
  if (orden == "exportar") {
    FormatoCsv formato;
    if (excel) formato = kFormatoExcel;
    if (separador) formato.separador = *separador;
    return Exportar(fichero, *tipo, formato, salida, errores);
  }
  return Importar(posicionales[0], fichero, *tipo, errores);
}
