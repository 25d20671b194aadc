// The report: its figures against sums of the history's rows made here,
// the period's dates, the page's names escaped and nothing outside it, the
// CSV tables read back, and the command's errors.
#include "datos/informe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "datos/comandos.h"
#include "datos/csv.h"
#include "datos/pruebas/muestra_informe.h"
#include "datos/pruebas/orden.h"
#include "historia/historia.h"
#include "pruebas/apoyo/ficheros.h"

namespace {

using pruebas::HistoriaDeMuestra;
using pruebas::HoraDeMuestra;

// The totals the page shows, by the name of their cell.
std::map<std::string, std::int64_t> TotalesDeLaPagina(const std::string& html) {
  std::map<std::string, std::int64_t> r;
  // A cell counts only when its text is a bare whole number, so a figure printed with a separator
  // or a unit drops out of the map and the comparison with the sums fails on the missing name.
  const std::regex celda(R"re(id="total-(\w+)">(-?\d+)<)re");
  for (std::sregex_iterator i(html.begin(), html.end(), celda), fin; i != fin; ++i)
    r[(*i)[1]] = std::stoll((*i)[2]);
  return r;
}

// Gives the local calendar day of a time. Year first and zero-padded, these texts sort in date
// order, which lets the tests compare days as strings.
std::string Dia(std::int64_t segundos) {
  const std::time_t t = static_cast<std::time_t>(segundos);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char texto[16];
  std::strftime(texto, sizeof texto, "%Y-%m-%d", &tm);
  return texto;
}

// Builds a report without the command. A null date leaves that end of the period open; with both
// null the period stays as it was constructed, which the tests expect to mean the last applied
// run. The period must be set before FilasDelPeriodo cuts the rows by it.
DatosInforme Informe(const FilasHistoria& historia, const char* desde, const char* hasta) {
  DatosInforme d;
  d.carpeta = "/srv/almacen";
  if (desde) d.periodo.desde = InicioDelDia(desde);
  if (hasta) d.periodo.hasta = FinDelDia(hasta);
  // A fixed time of making keeps two pages of the same rows identical.
  d.hecho = HoraDeMuestra("2026-12-05", 8);
  d.filas = FilasDelPeriodo(historia, d.periodo);
  return d;
}

// Writes a table as CSV and parses it again, finding the separator in the text itself rather than
// taking it from the format. Row 0 is the header, so the result has one row more than the table
// has, and loops over the data start at 1.
std::vector<FilaCsv> Tabla(const DatosInforme& d, TablaInforme t, const FormatoCsv& f = {}) {
  const std::string csv = InformeCsv(d, t, f);
  return LeerCsv(csv, SeparadorDe(csv));
}

// Each period is checked in two ways: against the figures written in the case, and against sums
// made here from the raw rows with a day filter of the test's own. The written figures guard
// against a mistake made alike in the filter and in the report.
TEST(Informe, FiguresAgreeWithTheHistorysRowsSummedHere) {
  const FilasHistoria historia = HistoriaDeMuestra();
  const struct {
    const char *desde, *hasta;
    std::int64_t ejecuciones, valor;  // known beforehand, besides the sums
    std::size_t cambios;
  } casos[] = {
      {"2026-12-01", "2026-12-04", 3, 27230, 9},  // the whole history
      {"2026-12-02", "2026-12-02", 1, 5850, 3},   // a run, its repeat undone, the undo
      {"2026-12-03", "2026-12-03", 0, 0, 2},      // a failed run and a change made outside
      {"2026-12-04", nullptr, 1, 15600, 1},       // from a day on
      {nullptr, "2026-12-01", 1, 5780, 3},        // up to a day
      {"2027-01-01", "2027-01-31", 0, 0, 0},      // after the history
      {"2025-06-01", "2025-06-30", 0, 0, 0},      // before it
      {nullptr, nullptr, 1, 15600, 1},            // the last applied run
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.desde ? caso.desde : "-") + " .. " +
                 (caso.hasta ? caso.hasta : "-"));
    const DatosInforme d = Informe(historia, caso.desde, caso.hasta);
    // The changes are numbered 0 to 8 and stored in that order, so index 8 is the run of 4
    // December, the one reported when no date is given.
    const std::int64_t ultimo = historia.cambios[8].numero;  // the last applied run
    auto dentro = [&](const CambioHistoria& c) {
      if (!caso.desde && !caso.hasta) return c.numero == ultimo;
      const std::string dia = Dia(c.hora);
      return (!caso.desde || dia >= caso.desde) && (!caso.hasta || dia <= caso.hasta);
    };
    // All eight names start at zero because the maps are compared whole: in a period without
    // changes the page still shows its zeros, and a map left empty would differ from it.
    std::map<std::string, std::int64_t> suma{{"ejecuciones", 0}, {"tratados", 0}, {"aceptados", 0},
                                             {"rechazados", 0},  {"saltados", 0}, {"unidades", 0},
                                             {"valor", 0},       {"cartas", 0}};
    std::size_t cambios = 0;
    std::set<std::int64_t> contados;
    for (const CambioHistoria& c : historia.cambios) {
      if (!dentro(c)) continue;
      // Every change in the period is counted here, before the filter below, since the table of
      // changes lists failed and undone ones too. On 2 December that gives 3 changes but only 1
      // run in the totals.
      ++cambios;
      // Only applied runs that still stand add to the totals. The test for undone is >= 0 because
      // 0 is a valid change number.
      if (c.clase != ClaseCambio::Ejecucion || c.estado != EstadoCambio::Aplicado ||
          c.deshecho_por >= 0)
        continue;
      // The numbers of the counted runs pick out their product and client rows further down, which
      // name their change in `cambio`.
      contados.insert(c.numero);
      suma["ejecuciones"] += 1;
      suma["tratados"] += c.tratados;
      suma["aceptados"] += c.aceptados;
      suma["rechazados"] += c.rechazados;
      suma["saltados"] += c.saltados;
      suma["unidades"] += c.unidades;
      suma["valor"] += c.valor;
      suma["cartas"] += c.cartas;
    }
    EXPECT_EQ(suma["ejecuciones"], caso.ejecuciones);
    EXPECT_EQ(suma["valor"], caso.valor);
    EXPECT_EQ(cambios, caso.cambios);

    const std::string html = InformeHtml(d);
    // Equality of the maps also demands the same set of names, so a total cell added to the page
    // must be added to `suma` as well.
    EXPECT_EQ(TotalesDeLaPagina(html), suma);
    EXPECT_EQ(Tabla(d, TablaInforme::Cambios).size(), cambios + 1);
    // The notice of an empty period has to appear exactly when there are no changes: missing from
    // an empty page or present on a full one, it fails.
    EXPECT_EQ(cambios == 0, html.find("id=\"sin-cambios\"") != std::string::npos);

    // The products' and the clients' tables add up to the same units and
    // refusals, summed here from their own rows.
    std::int64_t unidades = 0, rechazados = 0, rechazados_clientes = 0;
    for (const ProductoEnCambio& p : historia.productos)
      if (contados.contains(p.cambio)) {
        unidades += p.unidades;
        rechazados += p.rechazados;
      }
    for (const ClienteEnCambio& c : historia.clientes)
      if (contados.contains(c.cambio)) rechazados_clientes += c.rechazados;
    std::int64_t unidades_tabla = 0, rechazados_tabla = 0, rechazados_clientes_tabla = 0;
    const auto productos = Tabla(d, TablaInforme::Productos);
    for (std::size_t i = 1; i < productos.size(); ++i) {
      // Columns 5 and 6 are Unidades and Rechazados, as the header checked in the next test shows.
      // A column moved in the CSV needs its index moved here; at() throws on a row that is too
      // short.
      unidades_tabla += std::stoll(productos[i].campos.at(5));
      rechazados_tabla += std::stoll(productos[i].campos.at(6));
    }
    const auto clientes = Tabla(d, TablaInforme::Clientes);
    for (std::size_t i = 1; i < clientes.size(); ++i)
      rechazados_clientes_tabla += std::stoll(clientes[i].campos.at(3));
    EXPECT_EQ(unidades_tabla, unidades);
    // The units are reached by three routes that must agree: the table's rows, the history's
    // product rows and the totals of the changes themselves.
    EXPECT_EQ(unidades_tabla, suma["unidades"]);
    EXPECT_EQ(rechazados_tabla, rechazados);
    EXPECT_EQ(rechazados_clientes_tabla, rechazados_clientes);
    EXPECT_EQ(rechazados_clientes_tabla, suma["rechazados"]);
  }
}

TEST(Informe, ProductsStartAndEndOverTheAppliedChangesThoseAtTheirMinimumFirst) {
  // 2 and 3 December: a run, its repeat, the undo, a failed run, a copy
  // made outside that leaves lentils below their minimum.
  const auto filas =
      Tabla(Informe(HistoriaDeMuestra(), "2026-12-02", "2026-12-03"), TablaInforme::Productos);
  // Ten products and the header. Products that did not move in the period are listed too.
  ASSERT_EQ(filas.size(), 11u);
  EXPECT_EQ(filas[0].campos,
            (std::vector<std::string>{"Codigo", "Nombre", "StockInicial", "StockFinal",
                                      "StockMinimo", "Unidades", "Rechazados", "EnMinimo"}));
  // Miel is at its minimum of 10 since the first run; lentils were copied
  // in at 8; then the others by code.
  EXPECT_EQ(filas[1].campos,
            (std::vector<std::string>{"7", "Lentejas", "25", "8", "10", "0", "0", "si"}));
  // Honey's final stock of 10 against a minimum of 10 gives "si": being equal to the minimum is
  // enough.
  EXPECT_EQ(filas[2].campos,
            (std::vector<std::string>{"8", "Miel", "10", "10", "10", "0", "0", "si"}));
  EXPECT_EQ(filas[3].campos,
            (std::vector<std::string>{"1", "Aceite", "50", "45", "20", "5", "0", "no"}));
  // Rice: 100 after the import, 70 after the run, 40 after the repeat, 70
  // after the undo; the failed run's 60 never happened.
  EXPECT_EQ(filas[4].campos,
            (std::vector<std::string>{"2", "Arroz", "100", "70", "25", "30", "0", "no"}));
  // Products 7 and 8 take rows 1 and 2, so codes 1, 2, 3 and 4 fall on rows 3 to 6. Refused orders
  // leave the stock alone: 18 before and 18 after, with 2 refusals.
  EXPECT_EQ(filas[6].campos,
            (std::vector<std::string>{"4", "Café molido", "18", "18", "12", "0", "2", "no"}));
}

// The points of each product's chart, from the path of its line.
std::map<std::string, std::vector<double>> Lineas(const std::string& html) {
  std::map<std::string, std::vector<double>> r;
  // [\s\S] is used because a dot does not match a line break in this regex grammar. The repetition
  // is lazy so that a code is paired with the first line path after it and not with the last one
  // on the page.
  const std::regex figura(R"re(data-codigo="(\d+)">[\s\S]*?<path class="linea" d="([^"]*)")re");
  for (std::sregex_iterator i(html.begin(), html.end(), figura), fin; i != fin; ++i) {
    // The path is read as pairs split at blanks: x keeps its command letter and is dropped, y is
    // kept. "M36.0 50.0 L84.2 40.0" gives {50, 40}, and the loop ends when no further pair can be
    // read.
    std::istringstream camino((*i)[2]);
    std::vector<double> ys;
    std::string x;  // "M36.0", "L84.2", ...
    double y;
    while (camino >> x >> y) ys.push_back(y);
    r[(*i)[1]] = ys;
  }
  return r;
}

TEST(Informe, EachProductsChartHasAPointPerAppliedChangeAndOneBefore) {
  const std::string html = InformeHtml(Informe(HistoriaDeMuestra(), "2026-12-01", "2026-12-04"));
  const auto lineas = Lineas(html);
  // A product whose stock never changes has a chart as well, so all ten are expected.
  ASSERT_EQ(lineas.size(), 10u);
  // Changes 0 to 8 less the failed run 6, and the stock before change 0.
  for (const auto& [codigo, ys] : lineas) EXPECT_EQ(ys.size(), 9u) << codigo;
  // Rice goes up at the import and down at the runs: higher stock, smaller y.
  const auto& arroz = lineas.at("2");
  // Point 0 is the stock before change 0, so the stock after change n is point n + 1 up to the
  // failed run. The import is change 2 and the run after it change 3: they lead to points 3 and 4.
  // In SVG y grows downwards, hence the reversed signs.
  EXPECT_LT(arroz[3], arroz[2]);
  EXPECT_GT(arroz[4], arroz[3]);
  EXPECT_NE(html.find("class=\"minimo\" x1="), std::string::npos);

  // One change: two points, before and after.
  const std::string una = InformeHtml(Informe(HistoriaDeMuestra(), "2026-12-04", "2026-12-04"));
  for (const auto& [codigo, ys] : Lineas(una)) EXPECT_EQ(ys.size(), 2u) << codigo;
}

TEST(Informe, ClientsByRefusalsNamedByTheirLatestRunTheTenMostInTheChart) {
  FilasHistoria h;
  CambioHistoria c{};
  c.clase = ClaseCambio::Ejecucion;
  c.estado = EstadoCambio::Aplicado;
  // This has to be set explicitly, because a plain 0 would name change 0 as the one that undid the
  // run, and its rows would not count.
  c.deshecho_por = kNingunCambio;
  // Two runs on the same day, at 9:00 and 10:00, numbered 0 and 1. The later one decides which
  // name a client is shown under.
  for (int n = 0; n < 2; ++n) {
    c.numero = n;
    c.hora = HoraDeMuestra("2026-12-01", 9 + n);
    h.cambios.push_back(c);
  }
  // Twelve clients refused 1..12 times in the first run; client 3 renamed
  // in the second.
  for (std::int16_t k = 1; k <= 12; ++k) {
    ClienteEnCambio f{};
    f.cambio = 0;
    f.numero = k;
    f.nombre.Poner("Cliente " + std::to_string(k));
    f.rechazados = k;
    h.clientes.push_back(f);
  }
  ClienteEnCambio otra{};
  otra.cambio = 1;
  otra.numero = 3;
  // The literal is split after \xA4 because a hexadecimal escape takes every hex digit that
  // follows, and the next letter, "a", is one.
  otra.nombre.Poner(
      "Colmado Pe\xA4"
      "a");  // ñ in code page 437
  otra.aceptados = 2;
  otra.unidades = 7;
  h.clientes.push_back(otra);

  const DatosInforme d = Informe(h, "2026-12-01", "2026-12-01");
  const auto filas = Tabla(d, TablaInforme::Clientes);
  ASSERT_EQ(filas.size(), 13u);
  // With refusals in descending order, and client k refused k times, row n holds client 13 - n:
  // client 12 on row 1, client 3 on row 10. The columns are number, name, accepted, refused and
  // units.
  EXPECT_EQ(filas[1].campos, (std::vector<std::string>{"12", "Cliente 12", "0", "12", "0"}));
  // The figures of both runs are added under the newer name: 0 + 2 accepted, 3 + 0 refused, 0 + 7
  // units. The name arrives in UTF-8 although it was stored in code page 437.
  EXPECT_EQ(filas[10].campos, (std::vector<std::string>{"3", "Colmado Peña", "2", "3", "7"}));
  const std::string html = InformeHtml(d);
  const std::regex barra(R"re(<rect class="barra")re");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(html.begin(), html.end(), barra), std::sregex_iterator()),
      10);
  // The chart is cut out of the page first, since the table names all twelve clients and a search
  // of the whole page could not tell the two apart. The brackets around each name keep "Cliente 2"
  // from matching inside a longer text.
  const std::size_t desde = html.find("<figure class=\"grafico barras\">");
  const std::string grafico = html.substr(desde, html.find("</figure>", desde) - desde);
  EXPECT_NE(grafico.find(">Colmado Peña<"), std::string::npos);  // the tenth
  EXPECT_EQ(grafico.find(">Cliente 2<"), std::string::npos);     // the eleventh: table only
  EXPECT_NE(html.find(">Cliente 2<"), std::string::npos);
}

TEST(Informe, EveryNameIsTextAndNothingOutsideThePageIsNamed) {
  // The names are replaced in rows already chosen for the report, so what is tested is the writing
  // of the page alone.
  DatosInforme d = pruebas::InformeDeMuestra();
  for (ProductoEnCambio& p : d.filas.productos)
    if (p.codigo == 1) p.nombre.Poner("<script>");
  for (ClienteEnCambio& c : d.filas.clientes)
    if (c.numero == 1) c.nombre.Poner("\"Tom & Jerry's\" </td>");
  d.filas.cambios.front().usuario.Poner("<i>root</i>");
  // \xFF can occur nowhere in valid UTF-8, so the page has to show the replacement character in
  // its place.
  d.carpeta = "/tmp/<b>carpeta</b>\xFF";
  const std::string html = InformeHtml(d);
  // These searches cover the whole page, so its own markup may not use script, b or i elements
  // either. The positive searches after them prove that the names were escaped and not simply left
  // out.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  EXPECT_EQ(html.find("Tom & "), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&quot;Tom &amp; Jerry&#39;s&quot; &lt;/td&gt;"), std::string::npos);
  EXPECT_NE(html.find("carpeta&lt;/b&gt;\xEF\xBF\xBD"), std::string::npos);  // U+FFFD

  // No address to fetch: no src, href, url(), @import, link or script;
  // the one URL is the SVG namespace's name.
  const std::regex fuera(
      R"re((src|href|action|srcset)\s*=|url\s*\(|@import|<link|<img|<iframe|<object)re",
      std::regex::icase);
  EXPECT_FALSE(std::regex_search(html, fuera));
  std::string resto = html;
  // The namespace's name is 26 characters long. Each pass removes one occurrence, and any "://"
  // left afterwards belongs to some other address.
  for (std::size_t i; (i = resto.find("http://www.w3.org/2000/svg")) != std::string::npos;)
    resto.erase(i, 26);
  EXPECT_EQ(resto.find("://"), std::string::npos);
}

TEST(Informe, ThePageIsValidHtml) {
  if (std::system("tidy -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tidy is not installed";
  pruebas::DirectorioTemporal dir;
  DatosInforme d = pruebas::InformeDeMuestra();
  for (ProductoEnCambio& p : d.filas.productos)
    if (p.codigo == 1) p.nombre.Poner("<script>");
  // The second report starts in 2030, after the whole history, so the page without changes is
  // checked as well as the full one.
  for (const DatosInforme& caso : {d, Informe(HistoriaDeMuestra(), "2030-01-01", nullptr)}) {
    dir.Escribir("informe.html", InformeHtml(caso));
    const std::string orden = "tidy -e -q '" + dir / "informe.html" + "' 2>&1";
    // tidy ends with 0 only when it has nothing to report; warnings give 1 and errors 2, so a mere
    // warning fails the test.
    EXPECT_EQ(std::system(orden.c_str()), 0) << "tidy found errors or warnings";
  }
}

TEST(Informe, TheCsvTablesReadBackInEachForm) {
  DatosInforme d = pruebas::InformeDeMuestra();
  for (ProductoEnCambio& p : d.filas.productos)
    if (p.codigo == 1) p.nombre.Poner("A;b,\"c\"");  // every special character of a CSV
  for (const FormatoCsv& formato : {FormatoCsv{}, FormatoCsv{';', "\n", false}, kFormatoExcel})
    for (TablaInforme t :
         {TablaInforme::Productos, TablaInforme::Cambios, TablaInforme::Clientes}) {
      SCOPED_TRACE(std::string(1, formato.separador) + " " + std::to_string(static_cast<int>(t)));
      const std::string csv = InformeCsv(d, t, formato);
      // The byte order mark must be there when the format asks for it and absent when it does not.
      EXPECT_EQ(csv.starts_with(kMarcaUtf8), formato.marca);
      // The separator must be recognised even though the name of product 1 contains both a comma
      // and a semicolon.
      EXPECT_EQ(SeparadorDe(csv), formato.separador);
      const auto filas = LeerCsv(csv, formato.separador);
      ASSERT_GT(filas.size(), 1u);
      for (const FilaCsv& f : filas) {
        EXPECT_TRUE(f.fallos.empty());
        EXPECT_EQ(f.campos.size(), filas[0].campos.size());
      }
      if (t == TablaInforme::Productos) {
        // Product 1 is on row 4 here and on row 3 in the report of 2 and 3 December: over the
        // whole history one more product is listed ahead of it.
        EXPECT_EQ(filas[4].campos[1], "A;b,\"c\"");
      }
      if (t == TablaInforme::Cambios) {
        // Nine changes and the header, so change n is on row n + 1: row 5 is change 4, the
        // repeated run, and row 7 is change 6, the failed one.
        EXPECT_EQ(filas.size(), 10u);
        EXPECT_EQ(filas[5].campos[2], "ejecucion");
        EXPECT_EQ(filas[5].campos[6], "si");   // applied again
        EXPECT_EQ(filas[5].campos[7], "5");    // undone by change 5
        EXPECT_EQ(filas[5].campos[15], "no");  // not counted
        EXPECT_EQ(filas[7].campos[4], "no aplicado");
      }
    }
}

// A name a spreadsheet would open as a formula gets the export's "'", as
// exportar writes it, and the rest of the cell is the name.
TEST(Informe, TheCsvNamesNeverOpenAsFormulas) {
  DatosInforme d = pruebas::InformeDeMuestra();
  // All the names are replaced, so the check holds for every row whatever order the table puts
  // them in.
  for (ProductoEnCambio& p : d.filas.productos) p.nombre.Poner("=1+1");
  for (ClienteEnCambio& c : d.filas.clientes) c.nombre.Poner("@SUMA(A1)");
  for (TablaInforme t : {TablaInforme::Productos, TablaInforme::Clientes}) {
    const auto filas = LeerCsv(InformeCsv(d, t, FormatoCsv{}), ',');
    ASSERT_GT(filas.size(), 1u);
    for (std::size_t i = 1; i < filas.size(); ++i)
      EXPECT_EQ(filas[i].campos[1], t == TablaInforme::Productos ? "'=1+1" : "'@SUMA(A1)");
  }
}

TEST(Informe, Dates) {
  const std::int64_t uno = InicioDelDia("2026-12-01").value();
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(uno);
  ::localtime_r(&t, &tm);
  EXPECT_EQ(tm.tm_hour, 0);
  EXPECT_EQ(tm.tm_mday, 1);
  // The end of a day is its last second, inside the period: one second before the next day starts.
  // The following line checks the same across the turn of the year.
  EXPECT_EQ(FinDelDia("2026-11-30").value(), uno - 1);
  EXPECT_EQ(FinDelDia("2026-12-31").value() + 1, InicioDelDia("2027-01-01").value());
  EXPECT_TRUE(InicioDelDia("2024-02-29"));
  // Days and months that do not exist, then wrong forms. "+026-12-01" has the length of a real
  // date and would pass a number parser that accepts a sign.
  for (const char* mala :
       {"2026-02-29", "2026-04-31", "2026-13-01", "2026-00-10", "2026-12-00", "2026-1-01",
        "26-12-01", "2026-12-01x", "2026/12/01", "", "hoy", "+026-12-01"}) {
    EXPECT_FALSE(InicioDelDia(mala)) << mala;
    EXPECT_FALSE(FinDelDia(mala)) << mala;
  }
}

TEST(Informe, ADayOfASummerTimeChangeIsWholeInLocalTime) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Madrid"))
    GTEST_SKIP() << "no time zone data for Europe/Madrid";
  const char* antes = std::getenv("TZ");
  // The value is copied before TZ is set, because setenv may invalidate the text getenv returned.
  // After that `antes` serves only to tell whether the variable existed.
  const std::string guardado = antes ? antes : "";
  ::setenv("TZ", "Europe/Madrid", 1);
  ::tzset();
  // The last Sunday of March has 23 hours, that of October 25.
  EXPECT_EQ(FinDelDia("2026-03-29").value() + 1 - InicioDelDia("2026-03-29").value(), 23 * 3600);
  EXPECT_EQ(FinDelDia("2026-10-25").value() + 1 - InicioDelDia("2026-10-25").value(), 25 * 3600);
  // Midnight UTC of 1 July is 1782864000; Madrid is two hours ahead in summer, so its day starts
  // 7200 seconds earlier.
  EXPECT_EQ(InicioDelDia("2026-07-01").value(), 1782856800);  // 2026-06-30 22:00 UTC
  // The zone belongs to the whole process and later tests use local time, so it has to be put
  // back. A variable that was not set is removed rather than left empty. The checks above are
  // EXPECT, not ASSERT, so a failed comparison still gets here.
  if (antes)
    ::setenv("TZ", guardado.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

using pruebas::Ejecutar;
using pruebas::Resultado;

TEST(Informe, CommandLineErrorsEndWithStatus2AndWriteNothing) {
  pruebas::DirectorioTemporal dir;
  const struct {
    std::vector<std::string> argumentos;
    std::string_view errores;
  } casos[] = {
      {{"informe", "--desde", "2026-02-30"}, "--desde: '2026-02-30' is no date"},
      {{"informe", "--hasta=ayer"}, "--hasta: 'ayer' is no date"},
      {{"informe", "--desde", "2026-12-02", "--hasta", "2026-12-01"},
       "the period ends (2026-12-01) before it starts (2026-12-02)"},
      {{"informe", "--desde"}, "--desde needs a date"},
      {{"informe", "--csv", "pedidos"},
       "--csv takes productos, cambios or clientes, not 'pedidos'"},
      {{"informe", "--excel"}, "--separador and --excel are options of exportar and of informe"},
      {{"informe", "--csv", "cambios", "--excel", "--separador", ";"},
       "--excel sets the separator"},
      {{"informe", "--csv", "cambios", "--separador", "|"}, "--separador takes ',' or ';'"},
      {{"informe", "-o", dir / "Almacen.dat"}, "that is the run's file"},
      {{"informe", "-o", dir / "almacen.BAK"}, "that is the run's file"},
      {{"informe", "-o", dir / ".Almacen.historia", dir.Ruta()}, "that is the run's file"},
      {{"informe", "a", "b"}, "informe takes at most one DIRECTORIO"},
      {{"informe", "--tipo", "productos"}, "unknown option: '--tipo'"},
  };
  for (const auto& caso : casos) {
    const Resultado r = Ejecutar(caso.argumentos);
    EXPECT_EQ(r.salida, 2) << caso.errores;
    EXPECT_EQ(r.normal, "");
    EXPECT_NE(r.errores.find(caso.errores), std::string::npos) << r.errores;
  }
  // One of the refused commands named this very file as its output, so its absence shows that the
  // refusal came before anything was opened for writing.
  EXPECT_FALSE(dir.Existe("Almacen.dat"));
  // Another name for the folder's stock is refused too, and the stock stays.
  dir.Escribir("Almacen.dat", "x");
  // The link's target is relative and resolves from the link's own folder, so it reaches the stock
  // written just above. The output's name alone gives no hint of that.
  std::filesystem::create_symlink("Almacen.dat", dir / "informe.html");
  const Resultado enlace = Ejecutar({"informe", "-o", dir / "informe.html", dir.Ruta()});
  EXPECT_EQ(enlace.salida, 2);
  EXPECT_NE(enlace.errores.find("that is the run's file Almacen.dat"), std::string::npos)
      << enlace.errores;
  EXPECT_EQ(dir.Leer("Almacen.dat"), "x");
  const Resultado ayuda = Ejecutar({"--help"});
  EXPECT_NE(ayuda.normal.find("informe [--desde FECHA] [--hasta FECHA] [-o FICHERO]"),
            std::string::npos);
}

}  // namespace

// The sample history recorded in a real history beside a stock, through the
// history's own API, as the runs record it.
void Registrar(const std::string& stock, const FilasHistoria& filas) {
  historia::Error error;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, error);
  ASSERT_TRUE(h) << error.detalle;
  // The number of a ClaseCambio is used as the index, so the entries must stay in the order of
  // that enumeration, and a new kind needs one here. The same goes for `estados` and EstadoCambio.
  const historia::Clase clases[] = {historia::Clase::Ejecucion, historia::Clase::Importacion,
                                    historia::Clase::Deshacer, historia::Clase::Fuera,
                                    historia::Clase::Primera};
  const historia::Estado estados[] = {historia::Estado::Pendiente, historia::Estado::Aplicado,
                                      historia::Estado::NoAplicado};
  for (const CambioHistoria& c : filas.cambios) {
    historia::Cambio r;
    r.hora = c.hora;
    r.clase = clases[static_cast<int>(c.clase)];
    r.usuario = std::string(c.usuario.Texto());
    r.salida = c.salida;
    r.estado = estados[static_cast<int>(c.estado)];
    r.repeticion = c.repeticion;
    // Change 4 is written already marked as undone by change 5, before change 5 exists in the
    // history.
    r.deshecho_por = c.deshecho_por;
    r.antes_sha = std::string(64, 'a');
    r.despues_sha = std::string(64, 'b');
    r.pedidos_tamano = c.tamano_pedidos;
    // The values are matched by position, here and in the product and client rows below, so
    // reordering the fields of those structures would silently mix up figures of the same type.
    r.totales = {c.tratados, c.aceptados, c.rechazados, c.saltados, c.unidades, c.valor, c.cartas};
    std::vector<historia::FilaProducto> productos;
    for (const ProductoEnCambio& p : filas.productos)
      if (p.cambio == c.numero)
        productos.push_back({p.cambio, p.codigo, std::string(p.nombre.Texto()), p.precio, p.minimo,
                             p.antes, p.despues, p.unidades, p.aceptados, p.rechazados});
    std::vector<historia::FilaCliente> clientes;
    for (const ClienteEnCambio& k : filas.clientes)
      if (k.cambio == c.numero)
        clientes.push_back({k.cambio, k.numero, std::string(k.nombre.Texto()), k.aceptados,
                            k.rechazados, k.unidades});
    ASSERT_FALSE(h->Registrar(r, productos, clientes));
    // The number is not set above: the history assigns it while recording. The changes must
    // therefore go in by ascending number into an empty history, or the product and client rows
    // would refer to the wrong change.
    ASSERT_EQ(r.numero, c.numero);
  }
}

// The page less the line of when it was made.
std::string SinHora(std::string html) {
  // The command stamps its page with the time of the run, while the expected page carries the
  // fixed one. The newline itself stays, and a page without that line is returned as it is.
  const std::size_t i = html.find("<p>Made on:");
  if (i != std::string::npos) html.erase(i, html.find('\n', i) - i);
  return html;
}

TEST(Informe, ReadsTheHistoryBesideTheStockAndGivesTheSameReportAfterTheFilesChange) {
  pruebas::DirectorioTemporal dir;
  dir.Escribir("Almacen.dat", std::string(114, 'x'));
  dir.Escribir("Pedidos.dat", std::string(10, 'y'));
  dir.Escribir("Clientes.dat", std::string(95, 'z'));
  const FilasHistoria historia = HistoriaDeMuestra();
  Registrar(dir / "Almacen.dat", historia);
  // A failed ASSERT inside Registrar only returns from that function, so the test has to stop
  // itself here.
  if (HasFatalFailure()) return;

  // The page and the expected report must name the folder alike, and the temporary directory may
  // be reached through a symbolic link.
  const std::string carpeta = std::filesystem::canonical(dir.Ruta()).string();
  const struct {
    std::vector<std::string> opciones;
    const char *desde, *hasta;
  } casos[] = {
      {{"--desde", "2026-12-01", "--hasta", "2026-12-04"}, "2026-12-01", "2026-12-04"},
      {{"--desde=2026-12-02", "--hasta=2026-12-02"}, "2026-12-02", "2026-12-02"},
      {{}, nullptr, nullptr},
  };
  // Runs every period through the command and compares it with a report built from the rows in
  // memory. It is called twice with the same expectations, before and after the files change.
  auto comprobar = [&](const char* cuando) {
    for (const auto& caso : casos) {
      SCOPED_TRACE(std::string(cuando) + " " + (caso.desde ? caso.desde : "-"));
      DatosInforme esperado = Informe(historia, caso.desde, caso.hasta);
      esperado.carpeta = carpeta;
      for (TablaInforme t :
           {TablaInforme::Productos, TablaInforme::Cambios, TablaInforme::Clientes}) {
        // The words are indexed by the value of TablaInforme, so their order must follow that
        // enumeration.
        const char* nombres[] = {"productos", "cambios", "clientes"};
        std::vector<std::string> argumentos = {"informe", "--csv", nombres[static_cast<int>(t)]};
        argumentos.insert(argumentos.end(), caso.opciones.begin(), caso.opciones.end());
        argumentos.push_back(dir.Ruta());
        const Resultado r = Ejecutar(argumentos);
        EXPECT_EQ(r.salida, 0) << r.errores;
        EXPECT_EQ(r.normal, InformeCsv(esperado, t));
      }
      std::vector<std::string> argumentos = {"informe", "-o", dir / "informe.html"};
      argumentos.insert(argumentos.end(), caso.opciones.begin(), caso.opciones.end());
      argumentos.push_back(dir.Ruta());
      const Resultado r = Ejecutar(argumentos);
      EXPECT_EQ(r.salida, 0) << r.errores;
      // With -o the page goes to the file and nothing to standard output, unlike the CSV tables
      // above.
      EXPECT_EQ(r.normal, "");
      EXPECT_EQ(SinHora(dir.Leer("informe.html")), SinHora(InformeHtml(esperado)));
    }
  };
  comprobar("as recorded");
  // The files of those days are gone or changed: the report stays.
  dir.Escribir("Almacen.dat", std::string(228, 'q'));
  dir.Escribir("Clientes.dat", "");
  std::filesystem::remove(dir / "Pedidos.dat");
  comprobar("after the files changed");
}
