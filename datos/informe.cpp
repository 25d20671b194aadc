// The report for the office's boss: the figures of a period out of the
// history's rows, the HTML page that shows them and the CSV tables.
#include "datos/informe.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <set>

#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/idioma.h"
#include "sistema/sistema.h"

namespace {

using Filas = FilasHistoria;

// The colours the page draws its charts in; nothing else on a chart uses
// the line's or the bars' colour, so a test can find them in a screenshot.
constexpr std::string_view kColorLinea = "#1f5fa8";
constexpr std::string_view kColorMinimo = "#c0392b";
constexpr std::string_view kColorBarras = "#b5462e";

std::string N(std::int64_t v) { return std::to_string(v); }

// A text for the page: the five characters HTML gives a meaning written
// as references, and bytes that are not UTF-8 as U+FFFD.
std::string Html(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  // The test is on the text as a whole: one bad byte makes each byte from 0x80 up a U+FFFD of its
  // own, even those of sequences that were right. An "é" of two bytes then shows as two
  // replacement marks, while plain ASCII stays readable.
  const bool utf8 = EsUtf8(texto);
  for (char c : texto) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        if (!utf8 && static_cast<unsigned char>(c) >= 0x80)
          r += "\xEF\xBF\xBD";
        else
          r += c;
    }
  }
  return r;
}

// A record text (code page 437 bytes) as UTF-8, every byte its glyph.
template <std::size_t M>
std::string Utf8(const Cadena<M>& c) {
  return TextoACsv(c.Texto());
}

// The day of a time as year-month-day. A time that cannot be broken down, or whose text does not
// fit the 16 bytes (strftime then returns 0), comes out as its bare number of seconds, so a caller
// gets some text in either case.
std::string Fecha(std::int64_t segundos) {
  const std::time_t t = static_cast<std::time_t>(segundos);
  std::tm tm{};
  char texto[16];
  if (sistema::HoraDesglosada(t, &tm) == nullptr ||
      std::strftime(texto, sizeof texto, "%Y-%m-%d", &tm) == 0)
    return std::to_string(segundos);
  return texto;
}

// The first second of the day `mas` days after `fecha`, or nothing when the text is not exactly a
// date like "2024-03-05" from 1970 on. InicioDelDia asks for 0 days more and FinDelDia for 1.
std::optional<std::int64_t> Dia(std::string_view fecha, int mas) {
  if (fecha.size() != 10 || fecha[4] != '-' || fecha[7] != '-') return std::nullopt;
  int valores[3] = {0, 0, 0};
  const std::size_t inicio[3] = {0, 5, 8}, largo[3] = {4, 2, 2};
  // Year, month and day are read from fixed places (0 to 3, 5 to 6, 8 to 9), and only digits pass,
  // so a sign or a blank inside the date refuses it. With at most four digits the sums cannot
  // overflow.
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = inicio[k]; i < inicio[k] + largo[k]; ++i) {
      if (fecha[i] < '0' || fecha[i] > '9') return std::nullopt;
      valores[k] = valores[k] * 10 + (fecha[i] - '0');
    }
  const auto [ano, mes, dia] = valores;
  // A coarse check that allows 31 days in each month: "2023-02-29" passes here and is refused
  // below, when it comes back as 1 March.
  if (ano < 1970 || mes < 1 || mes > 12 || dia < 1 || dia > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = ano - 1900;
  tm.tm_mon = mes - 1;
  tm.tm_mday = dia;
  // A negative value leaves it to mktime to find out whether summer time holds on that day; a
  // fixed 0 would put midnight an hour off in summer.
  tm.tm_isdst = -1;
  // The check runs on a copy because mktime rewrites its argument, the summer time flag included.
  // Adding days to the rewritten one could carry the flag of the first day across a clock change
  // and give a start an hour off.
  std::tm prueba = tm;
  // mktime moves 31 April on to 1 May: such a date is none.
  if (sistema::HoraDeFecha(&prueba) == -1 || prueba.tm_mday != dia || prueba.tm_mon != mes - 1)
    return std::nullopt;
  // The day may leave its month here, and mktime carries it over: 31 January and one more is day
  // 32, which becomes 1 February.
  tm.tm_mday += mas;
  const std::time_t t = sistema::HoraDeFecha(&tm);
  if (t == -1) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// The changes of the rows by number.
std::map<std::int64_t, const CambioHistoria*> PorNumero(const Filas& f) {
  // The pointers lead into f.cambios, so the map must not outlive `f` nor a change to that vector.
  // Of two changes with one number the later in the vector stays.
  std::map<std::int64_t, const CambioHistoria*> r;
  for (const CambioHistoria& c : f.cambios) r[c.numero] = &c;
  return r;
}

// A product's stock over the applied changes: the stock before the first,
// then after each.
struct Punto {
  // The stock once `cambio` had been made.
  std::int16_t existencias;
  const CambioHistoria* cambio;  // null for the stock before the first
};

// What GraficoStock draws for one product: Series fills `puntos` with at least two entries, and
// the name and the minimum are those of the product's latest row.
struct Serie {
  std::int16_t codigo;
  Cadena<11> nombre;
  std::int16_t minimo;
  std::vector<Punto> puntos;
};

// A product's rows of the applied changes, each with its change, in the
// order of the changes; by code.
using FilasDeProducto = std::vector<std::pair<const ProductoEnCambio*, const CambioHistoria*>>;

// Joins product rows to their changes and groups them by product. Rows whose change is not in `f`,
// or was not applied, are dropped; a run undone later stays, since its stock did move. Each list
// holds at least one row, which is why callers may take front() and back() unchecked. The pointers
// lead into `f`, which must outlive the result.
std::map<std::int16_t, FilasDeProducto> FilasAplicadas(const Filas& f) {
  // The place of each change in f.cambios, by its number. The order of that vector, not the size
  // of the numbers, decides what counts as earlier.
  std::map<std::int64_t, std::size_t> orden;
  for (std::size_t i = 0; i < f.cambios.size(); ++i) orden[f.cambios[i].numero] = i;
  std::vector<const ProductoEnCambio*> filas;
  for (const ProductoEnCambio& p : f.productos) {
    const auto o = orden.find(p.cambio);
    if (o != orden.end() && f.cambios[o->second].estado == EstadoCambio::Aplicado)
      filas.push_back(&p);
  }
  // Only rows whose change was found above are left, so orden[] finds an entry each time and adds
  // none. The sort being stable, rows of one change keep the order they have in f.productos.
  std::stable_sort(filas.begin(), filas.end(),
                   [&](auto* a, auto* b) { return orden[a->cambio] < orden[b->cambio]; });
  std::map<std::int16_t, FilasDeProducto> r;
  for (const ProductoEnCambio* p : filas) r[p->codigo].push_back({p, &f.cambios[orden[p->cambio]]});
  return r;
}

std::vector<Serie> Series(const Filas& f) {
  std::vector<Serie> r;
  for (const auto& [codigo, filas] : FilasAplicadas(f)) {
    // Both come from the last row, so a product renamed, or given another minimum, within the
    // period is shown as it was at its end.
    Serie s{codigo, filas.back().first->nombre, filas.back().first->minimo, {}};
    // The stock before the first change opens the series, so n rows make n + 1 points: a product
    // changed once still gets a line from its old stock to its new one.
    s.puntos.push_back({filas.front().first->antes, nullptr});
    for (const auto& [p, c] : filas) s.puntos.push_back({p->despues, c});
    r.push_back(std::move(s));
  }
  return r;
}

// The kind of a change in the user's language, for the page; the CSV tables take the fixed words
// of PalabraClase. The first record leaves the switch by its break and shares the last return with
// a value that is none of the enumerators.
std::string_view NombreClase(ClaseCambio clase) {
  switch (clase) {
    case ClaseCambio::Ejecucion:
      return Tr("run");
    case ClaseCambio::Importacion:
      return Tr("import");
    case ClaseCambio::Deshacer:
      return Tr("undo");
    case ClaseCambio::Fuera:
      return Tr("change made outside");
    case ClaseCambio::Primero:
      break;
  }
  return Tr("first record");
}

std::string_view NombreEstado(EstadoCambio estado) {
  switch (estado) {
    case EstadoCambio::Pendiente:
      return Tr("pending");
    case EstadoCambio::Aplicado:
      return Tr("applied");
    case EstadoCambio::NoAplicado:
      break;
  }
  return Tr("not applied");
}

// The bytes as the history holds them, not taken through code page 437 as product and client names
// are; on the page, Html replaces them where they are not UTF-8.
std::string Usuario(const CambioHistoria& c) { return std::string(c.usuario.Texto()); }

// The end of a period is its last second, as FinDelDia gives it, so Fecha names the day that was
// asked for and not the one after. With neither end set, the text speaks of the last change in
// d.filas, which is right only if FilasDelPeriodo has already cut the rows down to that one run.
std::string TextoPeriodo(const DatosInforme& d) {
  const PeriodoInforme& p = d.periodo;
  if (p.desde && p.hasta) return Formato(Tr("from {1} to {2}"), {Fecha(*p.desde), Fecha(*p.hasta)});
  if (p.desde) return Formato(Tr("from {1} on"), {Fecha(*p.desde)});
  if (p.hasta) return Formato(Tr("up to {1}"), {Fecha(*p.hasta)});
  if (d.filas.cambios.empty()) return Tr("the last applied run: the history holds none");
  const CambioHistoria& c = d.filas.cambios.back();
  return Formato(Tr("the last applied run (change {1}, {2})"), {N(c.numero), HoraLocal(c.hora)});
}

// The marker of a point on a stock chart, by the kind of its change.
std::string Marca(const Punto& p, double x, double y) {
  char t[256];
  // The point before the first change has no change to ask for its kind. It gets a kind here only
  // so that `clase` has a value; the first branch below draws it, and the label leaves the kind
  // out.
  const ClaseCambio clase = p.cambio ? p.cambio->clase : ClaseCambio::Primero;
  if (!p.cambio)
    std::snprintf(t, sizeof t,
                  R"(<circle cx="%.1f" cy="%.1f" r="4" fill="#ffffff" stroke="#222222"/>)", x, y);
  else if (clase == ClaseCambio::Ejecucion)
    std::snprintf(t, sizeof t, R"(<circle cx="%.1f" cy="%.1f" r="4" fill="#222222"/>)", x, y);
  else if (clase == ClaseCambio::Importacion)
    std::snprintf(t, sizeof t, R"(<rect x="%.1f" y="%.1f" width="8" height="8" fill="#8e44ad"/>)",
                  x - 4, y - 4);
  else if (clase == ClaseCambio::Deshacer)
    std::snprintf(t, sizeof t,
                  R"(<polygon points="%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f" fill="#e67e22"/>)",
                  x, y - 5, x + 5, y, x, y + 5, x - 5, y);
  else
    std::snprintf(t, sizeof t,
                  R"(<polygon points="%.1f,%.1f %.1f,%.1f %.1f,%.1f" fill="#16a085"/>)", x, y - 5,
                  x + 5, y + 4, x - 5, y + 4);
  // Shape and text share one group because a browser shows the title of an SVG element as a tip
  // when the pointer is over it. Each shape is laid around (x, y), so the marker sits on the line:
  // the square, 8 wide, starts 4 to the left and 4 above.
  std::string r = R"(<g class="punto">)";
  r += t;
  r += "<title>";
  if (p.cambio)
    r += Html(Formato(Tr("change {1}, {2}, {3}: stock {4}"),
                      {N(p.cambio->numero), std::string(NombreClase(clase)),
                       HoraLocal(p.cambio->hora), N(p.existencias)}));
  else
    r += Html(Formato(Tr("before the period's first change: stock {1}"), {N(p.existencias)}));
  r += "</title></g>";
  return r;
}

// One product's chart as inline SVG: the frame and its scale, the dashed minimum, the line, then
// the markers. SVG paints in document order, so the markers lie over the line and the line over
// the minimum.
std::string GraficoStock(const Serie& s) {
  constexpr double ancho = 400, alto = 170, izq = 36, der = 14, arriba = 12, abajo = 26;
  // The scale takes in 0, 1 and the product's minimum before looking at the points. The span is
  // therefore at least 1, and y() below does not divide by zero for a product whose stock stayed
  // at 0; a negative stock pushes the bottom below 0.
  int maximo = std::max<int>(s.minimo, 1), minimo = std::min<int>(s.minimo, 0);
  for (const Punto& p : s.puntos) {
    maximo = std::max<int>(maximo, p.existencias);
    minimo = std::min<int>(minimo, p.existencias);
  }
  // Needs two points or more, which Series ensures; a single one would divide by zero. Three
  // points give (400 - 36 - 14) / 2 = 175, so they stand at 36, 211 and 386. The changes are
  // spaced evenly, whatever time lies between them.
  const double paso = (ancho - izq - der) / static_cast<double>(s.puntos.size() - 1);
  auto x = [&](std::size_t i) { return izq + paso * static_cast<double>(i); };
  // SVG counts y downwards, so the highest stock maps to the top margin, 12, and the lowest to
  // 144. On a scale from 0 to 100 a stock of 25 lands at 12 + 132 * 75 / 100 = 111.
  auto y = [&](int v) {
    return arriba + (alto - arriba - abajo) * static_cast<double>(maximo - v) / (maximo - minimo);
  };
  char t[512];
  // Escaped once for the caption. It is joined to the string directly and kept out of the buffer
  // `t`, where snprintf would cut a text that is too long.
  const std::string nombre = Html(Utf8(s.nombre));
  std::string r = R"(<figure class="grafico stock" data-codigo=")" + N(s.codigo) + R"(">)";
  r += "<figcaption>" + Codigo3(s.codigo) + " " + nombre + "</figcaption>";
  std::snprintf(t, sizeof t,
                R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %.0f %.0f" role="img">)",
                ancho, alto);
  r += t;
  r += "<title>" + Html(Formato(Tr("Stock of {1} over the period's changes"), {Utf8(s.nombre)})) +
       "</title>";
  // The frame, and the top and bottom of the scale.
  std::snprintf(
      t, sizeof t,
      R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="none" stroke="#999999"/>)"
      R"(<text x="%.1f" y="%.1f" class="eje">%d</text><text x="%.1f" y="%.1f" class="eje">%d</text>)",
      izq, arriba, ancho - izq - der, alto - arriba - abajo, izq - 6, y(maximo) + 4, maximo,
      izq - 6, y(minimo) + 4, minimo);
  r += t;
  // The minimum is one level line across the whole chart, the latest one, even if it was another
  // earlier in the period. y() can place it because the scale was made to include it.
  std::snprintf(t, sizeof t,
                R"(<line class="minimo" x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" )"
                R"(stroke-width="1.5" stroke-dasharray="6 4"/>)"
                R"(<text x="%.1f" y="%.1f" class="eje">%d</text>)",
                izq, y(s.minimo), ancho - der, y(s.minimo), std::string(kColorMinimo).c_str(),
                izq - 6, y(s.minimo) + 4, s.minimo);
  r += t;
  // The path data: "M" moves to the first point and each " L" draws a line to the next, as in
  // "M36.0 12.0 L211.0 78.0".
  std::string camino;
  for (std::size_t i = 0; i < s.puntos.size(); ++i) {
    std::snprintf(t, sizeof t, "%s%.1f %.1f", i == 0 ? "M" : " L", x(i),
                  y(s.puntos[i].existencias));
    camino += t;
  }
  r += R"(<path class="linea" d=")" + camino + R"(" fill="none" stroke=")" +
       std::string(kColorLinea) + R"(" stroke-width="2.5" stroke-linejoin="round"/>)";
  // A marker for each point and each change's number under it, while they
  // fit: a year of daily changes is a line alone.
  for (std::size_t i = 0; i < s.puntos.size(); ++i) {
    if (s.puntos.size() <= 60) r += Marca(s.puntos[i], x(i), y(s.puntos[i].existencias));
    // The first point belongs to no change and gets no number, so at most 24 numbers stand under a
    // chart. From 26 to 60 points there are markers without numbers, and above that neither.
    if (s.puntos[i].cambio && s.puntos.size() <= 25) {
      std::snprintf(t, sizeof t, R"(<text x="%.1f" y="%.1f" class="cambio">%lld</text>)", x(i),
                    alto - 8, static_cast<long long>(s.puntos[i].cambio->numero));
      r += t;
    }
  }
  r += "</svg></figure>\n";
  return r;
}

// Draws the first ten clients with a refusal in the order given. It does not sort: the list must
// come with the most refused first, as ResumenClientes leaves it, or the wrong ten are shown and
// bars can run past the drawing.
std::string GraficoClientes(const std::vector<ResumenCliente>& clientes) {
  std::vector<const ResumenCliente*> top;
  for (const ResumenCliente& c : clientes)
    if (c.rechazados > 0 && top.size() < 10) top.push_back(&c);
  // Leaving here also protects top.front() below, which needs an entry.
  if (top.empty()) return "<p>" + Html(Tr("No order was refused in this period.")) + "</p>\n";
  constexpr double ancho = 640, fila = 24, izq = 230, der = 60;
  // Each bar has a row of 24, and the 8 left over make a margin of 4 above and below: ten clients
  // give a height of 248.
  const double alto = fila * static_cast<double>(top.size()) + 8;
  // The longest bar sets the scale. It is at least 1, since clients without a refusal were left
  // out, so the division below is sound.
  const std::int64_t maximo = top.front()->rechazados;
  char t[512];
  std::string r = R"(<figure class="grafico barras">)";
  r += "<figcaption>" + Html(Tr("Refused orders per client (the ten most refused)")) +
       "</figcaption>";
  std::snprintf(t, sizeof t,
                R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %.0f %.0f" role="img">)",
                ancho, alto);
  r += t;
  r += "<title>" + Html(Tr("Refused orders per client")) + "</title>";
  for (std::size_t i = 0; i < top.size(); ++i) {
    const double y = 4 + fila * static_cast<double>(i);
    // The most refused client fills the 350 between the name column and the room for the figure;
    // with 12 refusals at the top, a client with 3 gets 87.5.
    const double largo =
        (ancho - izq - der) * static_cast<double>(top[i]->rechazados) / static_cast<double>(maximo);
    std::snprintf(t, sizeof t, R"(<text x="%.1f" y="%.1f" class="cliente">)", izq - 8, y + 16);
    r += t;
    r += Html(Utf8(top[i]->nombre)) + "</text>";
    std::snprintf(t, sizeof t,
                  R"(<rect class="barra" x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>)"
                  R"(<text x="%.1f" y="%.1f" class="valor">%lld</text>)",
                  izq, y + 3, largo, fila - 6, std::string(kColorBarras).c_str(), izq + largo + 6,
                  y + 16, static_cast<long long>(top[i]->rechazados));
    r += t;
  }
  r += "</svg></figure>\n";
  return r;
}

// The class names here are the ones the section functions write, so both must change together. The
// table head is a header group so that it is repeated on each printed page. The charts' container
// has font size 0 because the line end after each figure would otherwise show as a blank: two
// charts of 49% and a gap of 2% fill the row exactly, and any blank more would push the second one
// down.
constexpr std::string_view kEstilo = R"(
@page { size: A4; margin: 15mm; }
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 10.5pt;
       color: #111; max-width: 200mm; margin: 1em auto; padding: 0 1em; }
h1 { font-size: 18pt; margin: 0 0 0.2em; }
h2 { font-size: 13pt; margin: 1.2em 0 0.4em; border-bottom: 1px solid #888;
     break-after: avoid; page-break-after: avoid; }
.cabecera p { margin: 0.1em 0; }
table { border-collapse: collapse; width: 100%; margin: 0.3em 0 0.8em; }
th, td { border: 1px solid #bbb; padding: 2px 5px; text-align: left; vertical-align: top; }
th { background: #eee; }
.n { text-align: right; font-variant-numeric: tabular-nums; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
table.totales { width: auto; }
tr.minimo td { background: #fde8e4; font-weight: bold; }
tr.no-cuenta td { color: #666; }
.nota { font-size: 9pt; color: #444; }
figure { margin: 0 0 0.8em; break-inside: avoid; page-break-inside: avoid; }
figcaption { font-weight: bold; margin-bottom: 2px; }
svg { display: block; width: 100%; height: auto; }
svg text { font-size: 11px; fill: #222; }
svg text.eje { text-anchor: end; }
svg text.cambio { text-anchor: middle; fill: #555; }
svg text.cliente { text-anchor: end; }
.leyenda { font-size: 9pt; break-after: avoid; page-break-after: avoid; }
td.marca { white-space: nowrap; }
.leyenda span { margin-right: 1.2em; }
table.cambios { font-size: 8pt; }
table.cambios th, table.cambios td { padding: 1px 3px; }
td.fecha { white-space: nowrap; }
/* Two charts to a row; an inline block is never split across pages. */
.graficos { font-size: 0; }
.graficos figure { display: inline-block; width: 49%; margin: 0 2% 3mm 0; vertical-align: top;
                   font-size: 9pt; }
.graficos figure:nth-child(2n) { margin-right: 0; }
@media print { body { max-width: none; margin: 0; padding: 0; } }
)";

// A cell with a number, aligned right by the class "n". The id goes in unescaped, so it must be a
// plain word; the totals pass theirs, the other cells have none.
std::string Celda(std::int64_t v, std::string_view id = {}) {
  std::string r = R"(<td class="n")";
  if (!id.empty()) r += R"( id=")" + std::string(id) + '"';
  return r + ">" + N(v) + "</td>";
}

// A table's head row. The flag says that the column holds numbers, which aligns its title right
// like the cells of Celda. Titles are escaped here, so callers pass them as they are.
std::string Cabeza(std::initializer_list<std::pair<const char*, bool>> columnas) {
  std::string r = "<thead><tr>";
  for (const auto& [nombre, numero] : columnas)
    r += std::string(numero ? R"(<th class="n">)" : "<th>") + Html(nombre) + "</th>";
  return r + "</tr></thead>";
}

// A change can carry both notes, as in "applied again; undone (by change 12)"; with neither, the
// text is empty and so is its cell.
std::string Notas(const CambioHistoria& c) {
  std::vector<std::string> notas;
  if (c.repeticion) notas.push_back(Tr("applied again"));
  if (c.deshecho_por != kNingunCambio)
    notas.push_back(Formato(Tr("undone (by change {1})"), {N(c.deshecho_por)}));
  std::string r;
  for (const std::string& n : notas) r += (r.empty() ? "" : "; ") + n;
  return r;
}

}  // namespace

std::optional<std::int64_t> InicioDelDia(std::string_view fecha) { return Dia(fecha, 0); }

// The last second of the day, found from the start of the next one: where the clocks change, a day
// has 23 or 25 hours, and adding 24 hours less a second to its start would miss its end.
std::optional<std::int64_t> FinDelDia(std::string_view fecha) {
  const auto siguiente = Dia(fecha, 1);
  if (!siguiente) return std::nullopt;
  return *siguiente - 1;
}

// Chooses the changes first, then copies the rows that belong to them in the order they had. With
// no end given, the period is the last applied run alone. An empty result is valid: the page's
// sections have a sentence of their own for it.
FilasHistoria FilasDelPeriodo(const FilasHistoria& historia, const PeriodoInforme& periodo) {
  std::set<std::int64_t> elegidos;
  if (!periodo.desde && !periodo.hasta) {
    // Searched from the back, so "last" means the latest in the order of the history. Whether the
    // run was undone later is not asked: such a run is still chosen, and Cuenta then keeps its
    // figures out of the totals.
    for (auto c = historia.cambios.rbegin(); c != historia.cambios.rend(); ++c)
      if (c->clase == ClaseCambio::Ejecucion && c->estado == EstadoCambio::Aplicado) {
        elegidos.insert(c->numero);
        break;
      }
  } else {
    // A missing end becomes the smallest or largest number there is, so one comparison serves
    // periods open on either side. Both ends belong to the period.
    const std::int64_t desde = periodo.desde.value_or(std::numeric_limits<std::int64_t>::min());
    const std::int64_t hasta = periodo.hasta.value_or(std::numeric_limits<std::int64_t>::max());
    for (const CambioHistoria& c : historia.cambios)
      if (c.hora >= desde && c.hora <= hasta) elegidos.insert(c.numero);
  }
  // Product and client rows are chosen by the number of their change and not by a time, so a
  // change and its rows come in or stay out together.
  FilasHistoria r;
  for (const CambioHistoria& c : historia.cambios)
    if (elegidos.contains(c.numero)) r.cambios.push_back(c);
  for (const ProductoEnCambio& p : historia.productos)
    if (elegidos.contains(p.cambio)) r.productos.push_back(p);
  for (const ClienteEnCambio& c : historia.clientes)
    if (elegidos.contains(c.cambio)) r.clientes.push_back(c);
  return r;
}

// The one rule for what enters the figures; the totals, both summaries, the greyed rows of the
// page and the "Cuenta" column of the CSV rely on it. If change 8 undoes run 7, neither counts: 7
// was undone and 8 is not a run. Their effect on the stock still shows in the charts.
bool Cuenta(const CambioHistoria& c) {
  return c.clase == ClaseCambio::Ejecucion && c.estado == EstadoCambio::Aplicado &&
         c.deshecho_por == kNingunCambio;
}

TotalesInforme TotalesDelPeriodo(const FilasHistoria& filas) {
  TotalesInforme t{};
  for (const CambioHistoria& c : filas.cambios) {
    if (!Cuenta(c)) continue;
    ++t.ejecuciones;
    t.tratados += c.tratados;
    t.aceptados += c.aceptados;
    t.rechazados += c.rechazados;
    t.saltados += c.saltados;
    t.unidades += c.unidades;
    t.valor += c.valor;
    t.cartas += c.cartas;
  }
  return t;
}

// Start and end stock come from the applied changes of whatever kind, but units and refusals only
// from runs that count, so start less units need not give the end. A stock of 50 that a run takes
// to 40, an undo returns to 50 and an import sets to 80 shows 50, 80 and 0 units.
std::vector<ResumenProducto> ResumenProductos(const FilasHistoria& filas) {
  std::vector<ResumenProducto> r;
  for (const auto& [codigo, lista] : FilasAplicadas(filas)) {
    const ProductoEnCambio& ultimo = *lista.back().first;
    // The values go in by position, so the order of the structure's fields matters: start and end
    // stock are the fourth and fifth, followed by the two sums, still at 0.
    ResumenProducto p{
        codigo, ultimo.nombre, ultimo.minimo, lista.front().first->antes, ultimo.despues, 0,
        0,      false};
    for (const auto& [fila, cambio] : lista)
      if (Cuenta(*cambio)) {
        p.unidades += fila->unidades;
        p.rechazados += fila->rechazados;
      }
    p.en_minimo = p.fin <= p.minimo;
    r.push_back(p);
  }
  // The products at or below their minimum move to the front. Being stable, the partition leaves
  // each of the two groups in the order of the codes, which the map gave.
  std::stable_partition(r.begin(), r.end(), [](const ResumenProducto& p) { return p.en_minimo; });
  return r;
}

// Adds up the clients' rows over the runs that count, one entry per client number. Rows whose
// change is not in `filas` are passed over. The result comes with the most refused first, on which
// GraficoClientes depends.
std::vector<ResumenCliente> ResumenClientes(const FilasHistoria& filas) {
  const auto cambios = PorNumero(filas);
  std::map<std::int16_t, ResumenCliente> por_numero;
  std::map<std::int16_t, std::int64_t> visto_en;  // the change its name comes from
  for (const ClienteEnCambio& c : filas.clientes) {
    const auto cambio = cambios.find(c.cambio);
    if (cambio == cambios.end() || !Cuenta(*cambio->second)) continue;
    // A client seen for the first time starts at zero, and the sums below add this row as they do
    // later ones; filling in its figures here would count them twice.
    auto [it, nuevo] =
        por_numero.try_emplace(c.numero, ResumenCliente{c.numero, c.nombre, 0, 0, 0});
    // The name is taken from the change with the highest number, whatever order the rows come in;
    // of two rows of the same change the later one wins. `nuevo` is tested first because visto_en
    // holds nothing yet for a new client.
    if (nuevo || c.cambio >= visto_en[c.numero]) {
      it->second.nombre = c.nombre;
      visto_en[c.numero] = c.cambio;
    }
    it->second.aceptados += c.aceptados;
    it->second.rechazados += c.rechazados;
    it->second.unidades += c.unidades;
  }
  std::vector<ResumenCliente> r;
  for (const auto& [numero, c] : por_numero) r.push_back(c);
  // Clients with equal refusals stay in the order of their numbers, as the map gave them, so the
  // same history lists them alike each time.
  std::stable_sort(r.begin(), r.end(), [](const ResumenCliente& a, const ResumenCliente& b) {
    return a.rechazados > b.rechazados;
  });
  return r;
}

namespace {

// The page up to its header: the folder, the period and the day it was made.
std::string CabeceraHtml(const DatosInforme& d) {
  // Leaves the body open: InformeHtml closes it after the last section. The style is written into
  // the page, and the charts are part of it too, so the page needs no other file beside it.
  std::string r;
  r += "<!DOCTYPE html>\n";
  // TRANSLATORS: the language code of the report page (its lang attribute).
  r += "<html lang=\"" + Html(Tr("en")) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
  r += "<title>" + Html(Formato(Tr("Stock report: {1}"), {d.carpeta})) + "</title>\n";
  r += "<style>" + std::string(kEstilo) + "</style>\n</head>\n<body>\n";

  r += "<header class=\"cabecera\">\n<h1>" + Html(Tr("Stock report")) + "</h1>\n";
  r += "<p>" + Html(Tr("Folder:")) + " <strong id=\"carpeta\">" + Html(d.carpeta) +
       "</strong></p>\n";
  r += "<p>" + Html(Tr("Period:")) + " <strong id=\"periodo\">" + Html(TextoPeriodo(d)) +
       "</strong></p>\n";
  r += "<p>" + Html(Tr("Made on:")) + " " + Html(HoraLocal(d.hecho)) + "</p>\n</header>\n";
  return r;
}

// The totals of the period.
std::string SeccionTotales(const DatosInforme& d) {
  const FilasHistoria& f = d.filas;
  std::string r;
  const TotalesInforme t = TotalesDelPeriodo(f);
  r += "<section id=\"totales\">\n<h2>" + Html(Tr("Totals of the period")) + "</h2>\n";
  r += "<table class=\"totales\"><tbody>\n";
  // Goes with `ids` below, entry for entry: a row added here needs its id at the same place there.
  // The loop runs by the length of this array, so a missing id would be read past the end.
  const std::pair<const char*, std::int64_t> filas_totales[] = {
      {Tr("Runs"), t.ejecuciones},
      {Tr("Orders handled"), t.tratados},
      {Tr("Accepted"), t.aceptados},
      {Tr("Refused"), t.rechazados},
      {Tr("Passed over"), t.saltados},
      {Tr("Units out"), t.unidades},
      {Tr("Value of the accepted orders"), t.valor},
      {Tr("Supply letters written"), t.cartas}};
  const char* ids[] = {"ejecuciones", "tratados", "aceptados", "rechazados",
                       "saltados",    "unidades", "valor",     "cartas"};
  for (std::size_t i = 0; i < std::size(filas_totales); ++i)
    r += "<tr><th>" + Html(filas_totales[i].first) + "</th>" +
         Celda(filas_totales[i].second, std::string("total-") + ids[i]) + "</tr>\n";
  r += "</tbody></table>\n<p class=\"nota\">" +
       Html(Tr("Prices and values are whole units of the office's money, as the stock file "
               "holds them. The totals count the applied runs that no later undo undid.")) +
       "</p>\n</section>\n";

  return r;
}

// Every change of the period, a row each.
std::string SeccionCambios(const DatosInforme& d) {
  const FilasHistoria& f = d.filas;
  std::string r;
  r += "<section id=\"cambios\">\n<h2>" + Html(Tr("Changes")) + "</h2>\n";
  if (f.cambios.empty()) {
    r += "<p id=\"sin-cambios\">" + Html(Tr("No change of the stock in this period.")) + "</p>\n";
  } else {
    r += "<table class=\"cambios\">" +
         Cabeza({{Tr("No."), true},
                 {Tr("Date and time"), false},
                 {Tr("Kind"), false},
                 {Tr("User"), false},
                 {Tr("State"), false},
                 {Tr("Handled"), true},
                 {Tr("Accepted"), true},
                 {Tr("Refused"), true},
                 {Tr("Passed over"), true},
                 {Tr("Units out"), true},
                 {Tr("Value"), true},
                 {Tr("Letters"), true},
                 {Tr("Notes"), false}}) +
         "\n<tbody>\n";
    for (const CambioHistoria& c : f.cambios) {
      // Only a run can be greyed, when it was not applied or was undone. Imports, undos and the
      // other kinds never count either, but their rows stay plain.
      r += std::string(Cuenta(c) || c.clase != ClaseCambio::Ejecucion ? "<tr>"
                                                                      : "<tr class=\"no-cuenta\">");
      r += Celda(c.numero) + "<td class=\"fecha\">" + Html(HoraLocal(c.hora)) + "</td><td>" +
           Html(NombreClase(c.clase)) + "</td><td>" + Html(Usuario(c)) + "</td><td>" +
           Html(NombreEstado(c.estado)) + "</td>";
      // Seven cells in both branches, one for each figure from "Handled" to "Letters"; with five
      // before and the notes after they match the 13 titles above. Other kinds get blanks and not
      // zeros, since they handle no orders.
      if (c.clase == ClaseCambio::Ejecucion)
        r += Celda(c.tratados) + Celda(c.aceptados) + Celda(c.rechazados) + Celda(c.saltados) +
             Celda(c.unidades) + Celda(c.valor) + Celda(c.cartas);
      else
        r += "<td></td><td></td><td></td><td></td><td></td><td></td><td></td>";
      r += "<td>" + Html(Notas(c)) + "</td></tr>\n";
    }
    r += "</tbody></table>\n";
  }
  r += "</section>\n";

  return r;
}

// The products that changed, and their stock over the period.
std::string SeccionProductos(const DatosInforme& d) {
  const FilasHistoria& f = d.filas;
  std::string r;
  // The table and the charts both come from FilasAplicadas, so they name the same products and are
  // empty together. Their order differs: the table puts those at their minimum first, the charts
  // go by code alone.
  const std::vector<ResumenProducto> productos = ResumenProductos(f);
  r += "<section id=\"productos\">\n<h2>" + Html(Tr("Products")) + "</h2>\n";
  if (productos.empty()) {
    r += "<p>" + Html(Tr("No product changed in this period.")) + "</p>\n";
  } else {
    r += "<table>" +
         Cabeza({{Tr("Code"), true},
                 {Tr("Name"), false},
                 {Tr("Stock at the start"), true},
                 {Tr("Stock at the end"), true},
                 {Tr("Minimum"), true},
                 {Tr("Units out"), true},
                 {Tr("Refused orders"), true},
                 {"", false}}) +
         "\n<tbody>\n";
    for (const ResumenProducto& p : productos) {
      r += p.en_minimo ? "<tr class=\"minimo\">" : "<tr>";
      r += "<td class=\"n\">" + Codigo3(p.codigo) + "</td><td>" + Html(Utf8(p.nombre)) + "</td>" +
           Celda(p.inicio) + Celda(p.fin) + Celda(p.minimo) + Celda(p.unidades) +
           Celda(p.rechazados) + "<td class=\"marca\">" +
           (p.en_minimo ? Html(Tr("≤ minimum")) : std::string()) + "</td></tr>\n";
    }
    r += "</tbody></table>\n<p class=\"nota\">" +
         Html(Tr("≤ minimum: at or below its minimum at the end of the period; these "
                 "come first.")) +
         "</p>\n";
    r += "<h2>" + Html(Tr("Stock over the period's changes")) + "</h2>\n";
    r += "<p class=\"leyenda\"><span>" + Html(Tr("solid line: the stock after each change")) +
         "</span><span>" + Html(Tr("dashed line: the minimum")) + "</span><span>" +
         Html(Tr("points: white, before the first change; black, a run; square, an import; "
                 "diamond, an undo; triangle, a change made outside or the first record")) +
         "</span><span>" + Html(Tr("under each point: the change's number")) + "</span></p>\n";
    r += "<div class=\"graficos\">\n";
    for (const Serie& s : Series(f)) r += GraficoStock(s);
    r += "</div>\n";
  }
  r += "</section>\n";

  return r;
}

// The clients of the period's runs.
std::string SeccionClientes(const DatosInforme& d) {
  const FilasHistoria& f = d.filas;
  std::string r;
  // One summary feeds both the chart and the table: the chart stops at ten clients and leaves out
  // those without a refusal, the table lists each one.
  const std::vector<ResumenCliente> clientes = ResumenClientes(f);
  r += "<section id=\"clientes\">\n<h2>" + Html(Tr("Clients")) + "</h2>\n";
  if (clientes.empty()) {
    r += "<p>" + Html(Tr("No run of this period handled an order.")) + "</p>\n";
  } else {
    r += GraficoClientes(clientes);
    r += "<table>" +
         Cabeza({{Tr("Number"), true},
                 {Tr("Name"), false},
                 {Tr("Accepted"), true},
                 {Tr("Refused"), true},
                 {Tr("Units"), true}}) +
         "\n<tbody>\n";
    for (const ResumenCliente& c : clientes)
      r += "<tr>" + Celda(c.numero) + "<td>" + Html(Utf8(c.nombre)) + "</td>" + Celda(c.aceptados) +
           Celda(c.rechazados) + Celda(c.unidades) + "</tr>\n";
    r += "</tbody></table>\n";
  }
  r += "</section>\n";
  return r;
}

}  // namespace

std::string InformeHtml(const DatosInforme& d) {
  return CabeceraHtml(d) + SeccionTotales(d) + SeccionCambios(d) + SeccionProductos(d) +
         SeccionClientes(d) + "</body>\n</html>\n";
}

// The words must match exactly, in small letters; any other gives nothing, and the caller has to
// deal with it.
std::optional<TablaInforme> TablaDeOpcion(std::string_view nombre) {
  if (nombre == "productos") return TablaInforme::Productos;
  if (nombre == "cambios") return TablaInforme::Cambios;
  if (nombre == "clientes") return TablaInforme::Clientes;
  return std::nullopt;
}

// These words do not go through Tr, unlike those of NombreClase, so a table reads the same in each
// user's language and a program that reads it can compare them. Changing one breaks such readers.
std::string_view PalabraClase(ClaseCambio clase) {
  switch (clase) {
    case ClaseCambio::Ejecucion:
      return "ejecucion";
    case ClaseCambio::Importacion:
      return "importacion";
    case ClaseCambio::Deshacer:
      return "deshacer";
    case ClaseCambio::Fuera:
      return "fuera";
    case ClaseCambio::Primero:
      break;
  }
  return "primero";
}

// Fixed words like those of PalabraClase; a state outside the enumeration also comes out as "no
// aplicado".
std::string_view PalabraEstado(EstadoCambio estado) {
  switch (estado) {
    case EstadoCambio::Pendiente:
      return "pendiente";
    case EstadoCambio::Aplicado:
      return "aplicado";
    case EstadoCambio::NoAplicado:
      break;
  }
  return "no aplicado";
}

// Writes one table from the same summaries as the page, so the two agree in figures and order.
// Like InformeHtml it takes d.filas as already cut to the period. A period without rows still
// gives the header line.
std::string InformeCsv(const DatosInforme& d, TablaInforme tabla, const FormatoCsv& formato) {
  // The byte order mark counts as one only at the very start of the text, so it goes in before any
  // row.
  std::string r = formato.marca ? std::string(kMarcaUtf8) : std::string();
  auto fila = [&](const std::vector<std::string>& campos) { r += FilaACsv(campos, formato); };
  switch (tabla) {
    case TablaInforme::Productos:
      fila({"Codigo", "Nombre", "StockInicial", "StockFinal", "StockMinimo", "Unidades",
            "Rechazados", "EnMinimo"});
      for (const ResumenProducto& p : ResumenProductos(d.filas))
        fila({N(p.codigo), CeldaDeTexto(p.nombre.Texto()), N(p.inicio), N(p.fin), N(p.minimo),
              N(p.unidades), N(p.rechazados), p.en_minimo ? "si" : "no"});
      break;
    case TablaInforme::Cambios:
      fila({"Numero", "Fecha", "Clase", "Usuario", "Estado", "Salida", "Repeticion", "DeshechoPor",
            "Tratados", "Aceptados", "Rechazados", "Saltados", "Unidades", "Valor", "Cartas",
            "Cuenta"});
      // The figures are written for each kind of change, where the page leaves them blank for all
      // but runs. Adding up the rows with "si" in the last column gives the page's totals. A
      // change that was not undone has an empty "DeshechoPor", so the value that stands for no
      // change never reaches the table.
      for (const CambioHistoria& c : d.filas.cambios)
        fila({N(c.numero), HoraLocal(c.hora), std::string(PalabraClase(c.clase)), Usuario(c),
              std::string(PalabraEstado(c.estado)), N(c.salida), c.repeticion ? "si" : "no",
              c.deshecho_por == kNingunCambio ? std::string() : N(c.deshecho_por), N(c.tratados),
              N(c.aceptados), N(c.rechazados), N(c.saltados), N(c.unidades), N(c.valor),
              N(c.cartas), Cuenta(c) ? "si" : "no"});
      break;
    case TablaInforme::Clientes:
      fila({"NumCliente", "Nombre", "Aceptados", "Rechazados", "Unidades"});
      for (const ResumenCliente& c : ResumenClientes(d.filas))
        fila({N(c.numero), CeldaDeTexto(c.nombre.Texto()), N(c.aceptados), N(c.rechazados),
              N(c.unidades)});
      break;
  }
  return r;
}
