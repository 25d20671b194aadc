// The report for the office's boss: what the changes of a period did to the
// stock, as one HTML page to look at and print, or one of its tables as CSV.
//
// Everything comes from the rows the history keeps (a change, its products,
// its clients), never from the record files of today, so a past period
// always gives the same figures.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datos/csv.h"
#include "sistema/binario.h"

enum class ClaseCambio : std::uint8_t { Ejecucion, Importacion, Deshacer, Fuera, Primero };
enum class EstadoCambio : std::uint8_t { Pendiente, Aplicado, NoAplicado };

inline constexpr std::int64_t kNingunCambio = -1;

using Huella256 = std::array<std::uint8_t, 32>;

// One change of the stock, with a run's counts (zero for other kinds).
struct CambioHistoria {
  std::int64_t numero;
  std::int64_t hora;  // seconds since 1970
  ClaseCambio clase;
  EstadoCambio estado;
  bool repeticion;            // applied again at the warning of orders already applied
  std::int64_t deshecho_por;  // the later undo that undid it, or kNingunCambio
  Cadena<32> usuario;
  std::int32_t salida;  // the exit status
  Huella256 stock_antes, stock_despues;
  std::int64_t tamano_pedidos;
  Huella256 huella_pedidos;
  std::int64_t tratados, aceptados, rechazados, saltados, unidades, valor, cartas;
};

// A product as one change found and left it.
struct ProductoEnCambio {
  std::int64_t cambio;
  std::int16_t codigo;
  Cadena<11> nombre;  // code page 437 bytes
  std::int16_t precio, minimo, antes, despues;
  std::int64_t unidades, aceptados, rechazados;
};

// A client whose orders one run handled.
struct ClienteEnCambio {
  std::int64_t cambio;
  std::int16_t numero;
  Cadena<30> nombre;  // code page 437 bytes, from that run's clients file
  std::int64_t aceptados, rechazados, unidades;
};

// The rows of a history (or of a period of it): changes oldest first, and
// the product and client rows of those changes.
struct FilasHistoria {
  std::vector<CambioHistoria> cambios;
  std::vector<ProductoEnCambio> productos;
  std::vector<ClienteEnCambio> clientes;
};

// What the report covers: from `desde` to `hasta` (seconds, both
// included), or, with neither, the last applied run.
struct PeriodoInforme {
  std::optional<std::int64_t> desde, hasta;
};

struct DatosInforme {
  std::string carpeta;  // the folder of the stock, as the user named it
  PeriodoInforme periodo;
  std::int64_t hecho = 0;  // when the report was made
  FilasHistoria filas;     // of the period only
};

// Reads every row of the history kept beside the stock file of
// `directorio`. Returns "" or what stopped it, as a message.
std::string LeerFilasHistoria(const std::filesystem::path& directorio, FilasHistoria& filas);

// The rows of the period out of a whole history.
FilasHistoria FilasDelPeriodo(const FilasHistoria& historia, const PeriodoInforme& periodo);

// A date given as AAAA-MM-DD: the first second of that day in local time,
// or nothing when it is no such date.
std::optional<std::int64_t> InicioDelDia(std::string_view fecha);
// The last second of that day in local time.
std::optional<std::int64_t> FinDelDia(std::string_view fecha);

// Whether the totals count a change: an applied run that no undo undid.
bool Cuenta(const CambioHistoria& c);

struct TotalesInforme {
  std::int64_t ejecuciones, tratados, aceptados, rechazados, saltados, unidades, valor, cartas;
};
TotalesInforme TotalesDelPeriodo(const FilasHistoria& filas);

// A product over the period: its stock after the applied changes before
// the period's first and after its last, the last minimum and name, and
// what the counted runs did with it.
struct ResumenProducto {
  std::int16_t codigo;
  Cadena<11> nombre;
  std::int16_t minimo, inicio, fin;
  std::int64_t unidades, rechazados;
  bool en_minimo;  // at or below its minimum at the end
};
// Those at or below their minimum first, each group by code.
std::vector<ResumenProducto> ResumenProductos(const FilasHistoria& filas);

struct ResumenCliente {
  std::int16_t numero;
  Cadena<30> nombre;  // from the latest run that saw the client
  std::int64_t aceptados, rechazados, unidades;
};
// The clients of the counted runs, most refused first, then by number.
std::vector<ResumenCliente> ResumenClientes(const FilasHistoria& filas);

// The whole page, self-contained (inline style and charts, no script,
// nothing fetched), in the user's language.
std::string InformeHtml(const DatosInforme& datos);

enum class TablaInforme { Productos, Cambios, Clientes };
std::optional<TablaInforme> TablaDeOpcion(std::string_view nombre);
// One table of the report as CSV, header first; its column names and
// words are fixed, as the columns of exportar.
std::string InformeCsv(const DatosInforme& datos, TablaInforme tabla,
                       const FormatoCsv& formato = {});

// The word a CSV row gives a change's kind and state.
std::string_view PalabraClase(ClaseCambio clase);
std::string_view PalabraEstado(EstadoCambio estado);
