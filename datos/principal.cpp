// The command line of almacen-datos.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "datos/cartas.h"
#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/idioma.h"
#include "reglas/propios.h"
#include "sistema/sistema.h"

#ifndef ALMACEN_VERSION
#error "ALMACEN_VERSION comes from the build"
#endif

namespace {

// Reads the command line of almacen-datos and hands the work to the function of the command named.
// Principal takes the first argument as the command; informe gets the raw arguments for its own
// parser, while for the others LeerOpciones fills one Opciones and OpcionesAjenas refuses
// combinations that do not fit. Then Cartas or an Orden function checks the positional arguments
// and fills in defaults, or Principal does so itself. They share the `uso` callback, which prints
// the fault and gives kSalidaUso, so that a bad command line ends before any work starts.
const char* Ayuda() {
  return Tr(R"(Usage: almacen-datos COMMAND [ARGUMENTS]
Keeps the record files of the warehouse stock program almacen as CSV.

Commands:
  exportar [--tipo T] [--separador S | --excel] FICHERO [SALIDA.csv]
      Write the records of FICHERO as CSV (UTF-8) into SALIDA.csv
      (replaced whole), or on standard output. --separador ';' separates
      the fields with semicolons; --excel writes what Excel in a Spanish
      locale opens with a double click (';', CR LF line ends, UTF-8 with a
      byte order mark). A text that begins with = + - @ or ' gets a ' before
      it, so that a spreadsheet does not take it for a formula.
  importar [--tipo T] [--exacto] ENTRADA.csv FICHERO
      Check every row of ENTRADA.csv; when all are right, write FICHERO
      from them and say how many records it holds, else list the faults
      and write nothing. The fields are separated by ',' or ';' (as the
      header line has them); a file that is not UTF-8 is read as
      Windows-1252. One ' before = + - @ or ' is dropped. The glyphs that
      stand for control characters (those exportar writes for a line end,
      say) are refused, unless --exacto takes them back as the bytes
      exportar wrote them from.
  comprobar [DIRECTORIO]
      List what a run of almacen would meet in the Almacen.dat, Pedidos.dat
      and Clientes.dat of DIRECTORIO (default: the current directory).
  diferencias [--csv | --separador S | --excel] [ANTES [DESPUES]]
      List the products whose record differs from stock file ANTES
      (default Almacen.bak, the stock the last run started from) to
      DESPUES (default Almacen.dat): stock before, after and the change,
      both names of a product renamed; then the products added and
      removed, and the units that went out. ANTES and DESPUES may be
      numbers of changes of the history: N alone compares the stock before
      change N with the stock after it; N M the stock after change N with
      the stock after change M. --csv writes the same as CSV, and
      --separador and --excel in the forms of exportar. Exit status 0 the
      same, 1 they differ, 2 one could not be read.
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
  cartas [--fecha[=AAAA-MM-DD]] [--lugar LUGAR]
      A filter for printing: read the letters of almacen (its printer's
      bytes, or Aprovisi.dat) on standard input and write them as UTF-8
      with a form feed between two letters, one letter to a page.
      --fecha puts the date (today's, or the one given) above each letter,
      after LUGAR and a comma when --lugar gives a place.
  ejemplo CARPETA
      Make CARPETA a data folder with the sample data (Almacen.dat,
      Pedidos.dat, Clientes.dat), to try almacen there; a folder that
      already holds any of them is refused. The sample as CSV is in
      /usr/share/almacen/ejemplo.

The kind of FICHERO comes from --tipo productos|pedidos|clientes, or from
its name: Almacen.dat, Pedidos.dat or Clientes.dat in any letter case, or
a name that begins as one of them (Almacen.bak). exportar also tells it
from the size of a file that only one kind fits, and says so.

Options:
  -h, --help     show this help and exit
  -V, --version  show the version and exit

Exit status: 0 done (comprobar: the run would go through); 1 faults in the
data (comprobar: the run would end with a failure); 2 the command itself
failed (bad arguments, a file that cannot be read or written).
)");
}

// The date line of --fecha: today's, or AAAA-MM-DD. Empty with `motivo`
// set when the date is wrong.
std::string LineaDeFecha(const std::string& fecha, const std::string& lugar, std::string& motivo) {
  int anio = 0, mes = 0, dia = 0;
  if (fecha.empty()) {
    std::tm tm{};
    // Without a broken-down local time there is no date to print, so the user is asked to give one
    // instead.
    if (sistema::HoraDesglosada(static_cast<std::time_t>(sistema::Ahora()), &tm) == nullptr) {
      motivo = Tr("today's date cannot be had; give --fecha=AAAA-MM-DD");
      return {};
    }
    anio = tm.tm_year + 1900;
    mes = tm.tm_mon + 1;
    dia = tm.tm_mday;
  } else {
    char resto = 0;
    // The length and the extra %c close the format from both sides: "2026-1-1" has only 8
    // characters, and "2026-1-011" has 10 but leaves a last '1' for %c, which makes four
    // conversions instead of three.
    bool bien = fecha.size() == 10 &&
                std::sscanf(fecha.c_str(), "%4d-%2d-%2d%c", &anio, &mes, &dia, &resto) == 3 &&
                mes >= 1 && mes <= 12 && dia >= 1 && dia <= 31;
    if (bien) {
      // A day the month does not have (30 February) moves on to the next.
      std::tm tm{};
      // struct tm counts years from 1900 and months from 0, so 2026-12 goes in as 126 and 11.
      tm.tm_year = anio - 1900;
      tm.tm_mon = mes - 1;
      tm.tm_mday = dia;
      // Noon keeps the day the same even when summer time shifts the hour by one.
      tm.tm_hour = 12;
      // mktime rewrites the fields it normalizes: 2026-02-30 comes back as 2 March, and 2 is not
      // 30, so the date is refused.
      bien = std::mktime(&tm) != -1 && tm.tm_mday == dia;
    }
    if (!bien) {
      motivo = Tr("--fecha takes a date as AAAA-MM-DD, not") + (" '" + fecha + "'");
      return {};
    }
  }
  return FechaEnLetra(anio, mes, dia, lugar);
}

// Checks the arguments of the letters filter, builds the line to put above each letter and starts
// the filter on the process's own standard input and output. `uso` is the caller's way of
// reporting a wrong command line.
template <typename Uso>
int Cartas(const std::vector<std::string>& posicionales, const std::optional<std::string>& fecha,
           const std::optional<std::string>& lugar, std::ostream& errores, Uso&& uso) {
  if (!posicionales.empty())
    return uso(
        Tr("cartas reads standard input and takes no file; use almacen-datos cartas < "
           "FICHERO"));
  std::string linea;
  // A place alone also brings a date line: the missing date becomes "", which LineaDeFecha reads
  // as today.
  if (fecha || lugar) {
    // The place goes to the printer as it is: a line of text.
    const std::string donde = lugar.value_or("");
    // The cast matters where char is signed: the bytes of an accented letter are 0x80 or more and
    // would otherwise be negative, below 0x20, and be refused. A line feed, a tab or an escape is
    // refused, so the place stays on one line.
    if (!EsUtf8(donde) || std::ranges::any_of(donde, [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
      return uso(Tr("--lugar takes one line of text"));
    std::string motivo;
    linea = LineaDeFecha(fecha.value_or(""), donde, motivo);
    // Failure is told by `motivo`, not by the returned line.
    if (!motivo.empty()) return uso(motivo);
  }
  return FiltrarCartas(linea, STDIN_FILENO, STDOUT_FILENO, errores);
}

// A whole number of up to 18 digits (a change's number, a count of days).
bool EsNumero(const std::string& s) {
  // Eighteen digits stay below the limit of a 64-bit integer (about 9.2 times ten to the 18th), so
  // the std::stoll calls guarded by this test cannot overflow. A sign, a blank or an empty text is
  // no number.
  return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The options and arguments after the command's name.
struct Opciones {
  // An empty optional means the option was not given, which the checks after the reading need to
  // tell from a given value.
  std::optional<Tipo> tipo;
  std::optional<char> separador;
  bool excel = false;
  bool csv = false;
  bool exacto = false;
  std::optional<std::string> fecha;  // "" for today
  std::optional<std::string> lugar;
  bool nuevo = false;
  std::optional<std::int64_t> podar;
  std::vector<std::string> posicionales;
  bool ayuda = false;  // --help among them: nothing after it is read
};

// Reads the command line after the command `orden` into `o`. Returns
// what is wrong with it, or "".
std::string LeerOpciones(const std::string& orden, const std::vector<std::string>& argumentos,
                         Opciones& o) {
  bool opciones = true;
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    // The value of an option given as "--name=VALUE" or "--name VALUE".
    auto valor_de = [&](std::string_view nombre) -> std::optional<std::string> {
      // The joined form wins; in the other the next argument is taken even if it begins with a
      // dash, so "--separador --excel" is refused for the value "--excel". Taking it moves `i`, so
      // it must be called once for an option.
      if (a.size() > nombre.size() && a[nombre.size()] == '=') return a.substr(nombre.size() + 1);
      if (i + 1 < argumentos.size()) return argumentos[++i];
      return std::nullopt;
    };
    auto es = [&](std::string_view nombre) {
      return a == nombre ||
             (a.starts_with(nombre) && a.size() > nombre.size() && a[nombre.size()] == '=');
    };
    // Once "--" has been seen everything is positional, so files whose names begin with a dash can
    // be given after it. A lone "-" is positional too.
    if (!opciones || a == "-" || !a.starts_with("-")) {
      o.posicionales.push_back(a);
    } else if (a == "--") {
      opciones = false;
    } else if (a == "--help" || a == "-h") {
      // Faults before --help are still reported, since the reading has already returned on them;
      // what follows it is not looked at.
      o.ayuda = true;
      return {};
    } else if (es("--tipo")) {
      const std::optional<std::string> valor = valor_de("--tipo");
      if (!valor) return Tr("--tipo needs productos, pedidos or clientes");
      o.tipo = TipoDeOpcion(*valor);
      if (!o.tipo)
        return Tr("--tipo takes productos, pedidos or clientes, not") + (" '" + *valor + "'");
    } else if (es("--separador")) {
      const std::optional<std::string> valor = valor_de("--separador");
      if (!valor) return Tr("--separador needs ',' or ';'");
      if (*valor != "," && *valor != ";")
        return Tr("--separador takes ',' or ';', not") + (" '" + *valor + "'");
      o.separador = (*valor)[0];
    } else if (a == "--excel") {
      o.excel = true;
    } else if (a == "--csv" && (orden == "diferencias" || orden == "historial")) {
      o.csv = true;
    } else if (a == "--exacto" && orden == "importar") {
      o.exacto = true;
    } else if (orden == "cartas" && (a == "--fecha" || a.starts_with("--fecha="))) {
      // The date is taken only after '=', which ends the 8 characters of "--fecha=". In "--fecha
      // 2026-12-01" the date becomes a positional argument, and Cartas refuses it.
      o.fecha = a == "--fecha" ? "" : a.substr(8);
    } else if (orden == "cartas" && es("--lugar")) {
      o.lugar = valor_de("--lugar");
      if (!o.lugar) return Tr("--lugar needs a place");
    } else if (a == "--nuevo" && orden == "historial") {
      o.nuevo = true;
    } else if ((a == "--podar" || a.starts_with("--podar=")) && orden == "historial") {
      std::string valor;
      if (a != "--podar")
        valor = a.substr(8);
      else if (i + 1 < argumentos.size())
        valor = argumentos[++i];
      // A missing value leaves `valor` empty, which is no number either, so one test covers both
      // faults.
      if (!EsNumero(valor)) return Tr("--podar needs a number of days");
      o.podar = std::stoll(valor);
    } else {
      return Tr("unknown option:") + (" '" + a + "'");
    }
  }
  return {};
}

// The options that the command `orden` does not take, or "".
std::string OpcionesAjenas(const std::string& orden, const Opciones& o) {
  // The last condition lets historial have --separador only together with --csv, and never
  // --excel.
  if ((o.separador || o.excel) && orden != "exportar" && orden != "diferencias" &&
      !(orden == "historial" && o.csv && !o.excel))
    return Tr(
        "--separador and --excel are options of exportar and diferencias (--separador "
        "also of historial --csv)");
  if (o.separador && o.excel) return Tr("--excel sets the separator itself; give one of the two");
  // comprobar is not in this list; Principal refuses its --tipo itself.
  if (o.tipo && (orden == "diferencias" || orden == "deshacer" || orden == "historial" ||
                 orden == "cartas" || orden == "ejemplo"))
    return Tr("diferencias, historial, deshacer, cartas and ejemplo take no --tipo");
  return {};
}

// Listing, starting anew and pruning exclude one another, so the combinations are refused before
// Historial is called.
template <typename Uso>
int OrdenHistorial(const Opciones& o, std::ostream& salida, std::ostream& errores, Uso&& uso) {
  if ((o.nuevo || o.podar) && o.csv)
    return uso(Tr("--csv lists the history; it goes with neither --nuevo nor --podar"));
  if (o.nuevo && o.podar) return uso(Tr("give one of --nuevo and --podar"));
  if (o.posicionales.size() > 1) return uso(Tr("historial takes at most one DIRECTORIO"));
  OpcionesDeHistorial h;
  h.csv = o.csv;
  // The separator goes in by itself, not as a FormatoCsv, with a comma when none was given.
  h.separador = o.separador.value_or(',');
  h.nuevo = o.nuevo;
  h.podar = o.podar;
  return Historial(o.posicionales.empty() ? "" : o.posicionales[0], h, salida, errores);
}

template <typename Uso>
int OrdenDiferencias(const Opciones& o, const FormatoCsv& formato, std::ostream& salida,
                     std::ostream& errores, Uso&& uso) {
  const std::vector<std::string>& p = o.posicionales;
  if (p.size() > 2) return uso(Tr("diferencias takes at most ANTES and DESPUES"));
  // Any of the three options asks for the table form, so --separador ';' alone gives CSV without
  // --csv; with none of them the format stays empty.
  const std::optional<FormatoCsv> hoja =
      o.csv || o.excel || o.separador ? std::optional(formato) : std::nullopt;
  // Numbers name changes of the history of the current directory.
  if (!p.empty() && EsNumero(p[0]) && (p.size() == 1 || EsNumero(p[1]))) {
    std::optional<std::int64_t> m;
    // With one number `m` stays empty, which is how "diferencias 3" differs from "diferencias 3
    // 5". A number beside a file name does not come this far: both are then taken as files.
    if (p.size() == 2) m = std::stoll(p[1]);
    return DiferenciasDeCambios("", std::stoll(p[0]), m, hoja, salida, errores);
  }
  // By default the stock the last run started from, beside the file
  // that the stock file's links lead to, and the stock file.
  const propios::Propios ficheros = propios::DeLaEjecucion();
  // Each default stands on its own: one name given replaces only ANTES and is compared with the
  // stock file. A file named only with digits must be given as ./12, or it is taken for a change.
  const std::string antes = p.size() > 0 ? p[0] : ficheros.Buscar(kFicheroCopia)->ruta;
  const std::string despues = p.size() > 1 ? p[1] : std::string(kFicheroAlmacen);
  return Diferencias(antes, despues, hoja, salida, errores);
}

template <typename Uso>
int OrdenDeshacer(Opciones& o, std::ostream& salida, std::ostream& errores, Uso&& uso) {
  std::optional<std::int64_t> numero;
  // Only the first argument can be the number, so "deshacer 5 6" means change 5 in the folder 6.
  // It is removed from the list, which is why `o` is not const, and what remains can only be the
  // folder.
  if (!o.posicionales.empty() && EsNumero(o.posicionales[0])) {
    numero = std::stoll(o.posicionales[0]);
    o.posicionales.erase(o.posicionales.begin());
  }
  if (o.posicionales.size() > 1) return uso(Tr("deshacer takes at most N and one DIRECTORIO"));
  return Deshacer(o.posicionales.empty() ? "" : o.posicionales[0], numero, salida, errores);
}

template <typename Uso>
int OrdenImportar(const Opciones& o, std::ostream& errores, Uso&& uso) {
  if (o.posicionales.size() != 2) return uso(Tr("importar needs ENTRADA.csv and FICHERO"));
  const std::string& fichero = o.posicionales.back();
  std::optional<Tipo> tipo = o.tipo;
  // The kind given by --tipo wins; then the file's name is tried, and its beginning last. No kind
  // at all is a fault, because importar has to know which records to write.
  if (!tipo) tipo = TipoDeFichero(fichero);
  if (!tipo) tipo = TipoPorRaiz(fichero);
  if (!tipo)
    return uso(Tr("the kind of the file cannot be told from its name; give "
                  "--tipo productos, pedidos or clientes:") +
               (" '" + fichero + "'"));
  return Importar(o.posicionales[0], fichero, *tipo, errores, o.exacto);
}

// A new command needs its name here and a branch in Principal; with the name alone it would fall
// through to importar at the end.
constexpr std::string_view kOrdenes[] = {"exportar",    "importar", "comprobar",
                                         "diferencias", "deshacer", "historial",
                                         "informe",     "cartas",   "ejemplo"};

}  // namespace

// Returns the exit status of the process. The order of the steps counts: command name, options,
// help, options that do not fit, and only then the command itself.
int Principal(const std::vector<std::string>& argumentos, std::ostream& salida,
              std::ostream& errores) {
  auto uso = [&](const std::string& mensaje) {
    errores << "almacen-datos: " << mensaje << " (" << Tr("see almacen-datos --help") << ")\n";
    return kSalidaUso;
  };
  if (argumentos.empty())
    return uso(
        Tr("a command is missing: exportar, importar, comprobar, diferencias, historial, "
           "deshacer, informe, cartas or ejemplo"));

  const std::string& orden = argumentos[0];
  if (orden == "--help" || orden == "-h") {
    // informe keeps its help text beside its own parser, so the general help joins the two;
    // informe --help shows only its own.
    salida << Ayuda() << AyudaInforme();
    return kSalidaBien;
  }
  if (orden == "--version" || orden == "-V") {
    salida << "almacen-datos " ALMACEN_VERSION "\n";
    return kSalidaBien;
  }
  if (std::ranges::find(kOrdenes, orden) == std::end(kOrdenes))
    return uso(Tr("unknown command:") + (" '" + orden + "'"));
  // This must come before LeerOpciones, which would refuse --desde and the other options of
  // informe as unknown.
  if (orden == "informe") return OrdenInforme(argumentos, salida, errores);

  Opciones o;
  if (const std::string mal = LeerOpciones(orden, argumentos, o); !mal.empty()) return uso(mal);
  // Help comes before the check of options that do not fit, so asking for it works even beside an
  // option the command does not take.
  if (o.ayuda) {
    salida << Ayuda() << AyudaInforme();
    return kSalidaBien;
  }
  if (const std::string mal = OpcionesAjenas(orden, o); !mal.empty()) return uso(mal);
  FormatoCsv formato;
  // The two assignments never meet, since --excel with --separador has been refused above;
  // otherwise the separator would replace the one of the Excel format.
  if (o.excel) formato = kFormatoExcel;
  if (o.separador) formato.separador = *o.separador;
  if (orden == "cartas") return Cartas(o.posicionales, o.fecha, o.lugar, errores, uso);
  if (orden == "ejemplo") {
    if (o.posicionales.size() != 1) return uso(Tr("ejemplo needs one CARPETA"));
    return Ejemplo(o.posicionales[0], errores);
  }
  if (orden == "historial") return OrdenHistorial(o, salida, errores, uso);
  if (orden == "diferencias") return OrdenDiferencias(o, formato, salida, errores, uso);
  if (orden == "deshacer") return OrdenDeshacer(o, salida, errores, uso);
  if (orden == "comprobar") {
    if (o.tipo) return uso(Tr("comprobar takes no --tipo"));
    if (o.posicionales.size() > 1) return uso(Tr("comprobar takes at most one DIRECTORIO"));
    return Comprobar(o.posicionales.empty() ? "" : o.posicionales[0], salida, errores);
  }
  if (orden == "exportar") {
    if (o.posicionales.empty() || o.posicionales.size() > 2)
      return uso(Tr("exportar needs FICHERO, and takes at most SALIDA.csv after it"));
    // Without SALIDA.csv an empty name is passed on, and the kind may still be empty, since
    // exportar can tell it from the file.
    return Exportar(o.posicionales[0], o.tipo, formato,
                    o.posicionales.size() > 1 ? o.posicionales[1] : std::string(), salida, errores);
  }
  // Every other name in kOrdenes has returned by now, so what is left is importar.
  return OrdenImportar(o, errores, uso);
}
