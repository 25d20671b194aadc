// almacen-datos informe: its options, the history's rows of the period,
// and the page or table written out.
#include <limits.h>

#include <filesystem>

#include "datos/comandos.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "datos/informe.h"
#include "reglas/propios.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

// The run's file that `ruta` is in `directorio`, or whose name it has in
// any folder (another folder's stock is a stock too), or "".
std::string FicheroDeLaEjecucion(const fs::path& ruta, const fs::path& directorio) {
  // The directory's own files are asked about first; the names below then catch what is left, such
  // as -o /otra/Almacen.dat while the report is on another folder.
  if (std::string propio = propios::DeLaEjecucion(directorio.string()).Cual(ruta.string());
      !propio.empty())
    return propio;
  for (const char* nombre : {kFicheroAlmacen, kFicheroPedidos, kFicheroClientes,
                             kFicheroAprovisionamiento, kFicheroCopia})
    if (MismoNombre(ruta.filename().string(), nombre)) return nombre;
  return {};
}

}  // namespace

const char* AyudaInforme() {
  return Tr(R"(
A report to send or print:
  informe [--desde FECHA] [--hasta FECHA] [-o FICHERO] [DIRECTORIO]
      Write one HTML page (standard output without -o) with what the
      changes of the stock in DIRECTORIO did from --desde to --hasta
      (AAAA-MM-DD, local time, both days included; with neither, the last
      applied run): the totals, every change, the products with their
      stock charted, the clients' refused orders. It holds its style and
      charts itself and fetches nothing; a browser prints it on A4.
  informe --csv productos|cambios|clientes [--separador S | --excel] ...
      Write that table of the report as CSV instead.
)");
}

// Returns kSalidaBien or kSalidaUso. The arguments are checked before the history is read, and the
// whole text is built before any of it is written, so a refused argument or an unreadable history
// leaves both the file and `salida` untouched.
int Informe(const OpcionesInforme& o, std::ostream& salida, std::ostream& errores) {
  auto falla = [&](const std::string& mensaje) {
    errores << "almacen-datos: " << mensaje << '\n';
    return kSalidaUso;
  };
  PeriodoInforme periodo;
  if (o.desde) {
    // The start takes the day's first second and the end below its last, so the same date in both
    // options covers that whole day.
    periodo.desde = InicioDelDia(*o.desde);
    if (!periodo.desde)
      return falla(
          Formato(Tr("--desde: '{1}' is no date; give it as AAAA-MM-DD (2026-12-01)"), {*o.desde}));
  }
  if (o.hasta) {
    periodo.hasta = FinDelDia(*o.hasta);
    if (!periodo.hasta)
      return falla(
          Formato(Tr("--hasta: '{1}' is no date; give it as AAAA-MM-DD (2026-12-01)"), {*o.hasta}));
  }
  // With one end missing there is nothing to compare and the period stays open on that side. Both
  // texts can be dereferenced here, since each end is set only from its own option.
  if (periodo.desde && periodo.hasta && *periodo.desde > *periodo.hasta)
    return falla(Formato(Tr("the period ends ({1}) before it starts ({2})"), {*o.hasta, *o.desde}));

  const fs::path directorio = o.directorio.empty() ? fs::path(".") : o.directorio;
  // A report is never written over one of the run's own files.
  if (!o.fichero.empty())
    if (const std::string propio = FicheroDeLaEjecucion(o.fichero, directorio); !propio.empty())
      return falla(Formato(Tr("-o {1}: that is the run's file {2}; name another file"),
                           {o.fichero.string(), propio}));

  FilasHistoria historia;
  if (const std::string motivo = LeerFilasHistoria(directorio, historia); !motivo.empty())
    return falla(motivo);

  DatosInforme datos;
  // The folder as an absolute path, its links kept as named; as given
  // when the current directory cannot be told.
  datos.carpeta = directorio.lexically_normal().string();
  if (char actual[PATH_MAX]; !directorio.is_absolute()) {
    datos.carpeta = directorio.string();
    // Only the current directory is resolved; the given part is joined to it and tidied as text,
    // without looking at the disk.
    if (sistema::RutaReal(".", actual))
      datos.carpeta = (fs::path(actual) / directorio).lexically_normal().string();
  }
  // In /srv/datos the default "." normalizes to "/srv/datos/", and the slash is dropped here; the
  // size test keeps the root "/" whole.
  if (datos.carpeta.size() > 1 && datos.carpeta.ends_with('/')) datos.carpeta.pop_back();
  datos.periodo = periodo;
  datos.hecho = sistema::Ahora();
  datos.filas = FilasDelPeriodo(historia, periodo);

  const std::string texto = o.tabla ? InformeCsv(datos, *o.tabla, o.formato) : InformeHtml(datos);
  if (!o.fichero.empty()) {
    if (const std::string motivo = EscribirSeguro(o.fichero, texto); !motivo.empty())
      return falla(o.fichero.string() + ": " + motivo);
    return kSalidaBien;
  }
  salida << texto;
  // The stream may still hold the text in its buffer; the flush makes a full disk or a closed pipe
  // show in the test below, before success is reported.
  salida.flush();
  if (!salida) return falla(Tr("standard output: write failed"));
  return kSalidaBien;
}

// Reads the command line of informe into OpcionesInforme and hands it to Informe. argumentos[0] is
// the command's own name, so reading starts at 1. The first fault ends the reading with a message.
int OrdenInforme(const std::vector<std::string>& argumentos, std::ostream& salida,
                 std::ostream& errores) {
  auto uso = [&](const std::string& mensaje) {
    errores << "almacen-datos: " << mensaje << " (" << Tr("see almacen-datos --help") << ")\n";
    return kSalidaUso;
  };
  OpcionesInforme o;
  std::optional<char> separador;
  bool excel = false;
  std::vector<std::string> posicionales;
  bool opciones = true;
  // An option's value, given as "--name value" or "--name=value".
  auto valor = [&](std::size_t& i, std::string_view nombre, std::string& v) {
    const std::string& a = argumentos[i];
    // For "--desde=2026-12-01" the name has 7 characters, a[7] is '=' and the value starts at 8.
    // Otherwise the next argument is taken whatever it looks like, and `i` moves on so that the
    // loop does not read it again.
    if (a.size() > nombre.size() && a[nombre.size()] == '=') {
      v = a.substr(nombre.size() + 1);
      return true;
    }
    if (i + 1 >= argumentos.size()) return false;
    v = argumentos[++i];
    return true;
  };
  // The character after the name must be '=', so a longer word such as --csvx is not taken for
  // --csv.
  auto es = [](const std::string& a, std::string_view nombre) {
    return a == nombre ||
           (a.starts_with(nombre) && a.size() > nombre.size() && a[nombre.size()] == '=');
  };
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    std::string v;
    // A lone "-" counts as a positional argument, and so does everything after "--", which lets a
    // folder's name begin with a dash.
    if (!opciones || a == "-" || !a.starts_with("-")) {
      posicionales.push_back(a);
    } else if (a == "--") {
      opciones = false;
    } else if (a == "--help" || a == "-h") {
      salida << AyudaInforme();
      return kSalidaBien;
    } else if (es(a, "--desde")) {
      if (!valor(i, "--desde", v)) return uso(Tr("--desde needs a date, AAAA-MM-DD"));
      o.desde = v;
    } else if (es(a, "--hasta")) {
      if (!valor(i, "--hasta", v)) return uso(Tr("--hasta needs a date, AAAA-MM-DD"));
      o.hasta = v;
    } else if (a == "-o" || es(a, "--salida")) {
      // An empty name is refused because Informe takes an empty `fichero` to mean standard output.
      if (!valor(i, a == "-o" ? "-o" : "--salida", v) || v.empty())
        return uso(Tr("-o needs the name of the file to write"));
      o.fichero = v;
    } else if (es(a, "--csv")) {
      if (!valor(i, "--csv", v)) return uso(Tr("--csv needs productos, cambios or clientes"));
      o.tabla = TablaDeOpcion(v);
      if (!o.tabla)
        return uso(Tr("--csv takes productos, cambios or clientes, not") + (" '" + v + "'"));
    } else if (es(a, "--separador")) {
      if (!valor(i, "--separador", v)) return uso(Tr("--separador needs ',' or ';'"));
      if (v != "," && v != ";")
        return uso(Tr("--separador takes ',' or ';', not") + (" '" + v + "'"));
      separador = v[0];
    } else if (a == "--excel") {
      excel = true;
    } else {
      return uso(Tr("unknown option:") + (" '" + a + "'"));
    }
  }
  // These checks wait until all is read, so the options may come in any order: --excel before
  // --csv cambios is as good as after it.
  if ((separador || excel) && !o.tabla)
    return uso(Tr("--separador and --excel are options of exportar and of informe --csv"));
  if (separador && excel) return uso(Tr("--excel sets the separator itself; give one of the two"));
  if (posicionales.size() > 1) return uso(Tr("informe takes at most one DIRECTORIO"));
  if (!posicionales.empty()) o.directorio = posicionales[0];
  if (excel) o.formato = kFormatoExcel;
  if (separador) o.formato.separador = *separador;
  return Informe(o, salida, errores);
}
