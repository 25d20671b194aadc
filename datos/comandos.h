// The sub-commands of almacen-datos. Each writes its output and messages to
// the streams it is given and returns the exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "datos/csv.h"
#include "datos/informe.h"
#include "datos/tipos.h"
#include "historia/historia.h"
#include "sistema/huella.h"

inline constexpr int kSalidaBien = 0;
inline constexpr int kSalidaFallos = 1;  // faults in the data
inline constexpr int kSalidaUso = 2;     // the command itself failed

// The texts of an export that hold control bytes: how many, and the first.
struct Controles {
  std::size_t textos = 0;
  std::size_t registro = 0;  // from 1
  std::string campo;
};

// The records of a record file's bytes as CSV text, header first, in UTF-8.
// A partial last record is left out.
std::string RegistrosACsv(Tipo tipo, std::string_view bytes, const FormatoCsv& formato = {},
                          Controles* controles = nullptr);

// The record file's bytes made from a CSV text, or the faults found, one
// message each ("ENTRADA.csv:LINE: FIELD: reason"). `nombre` is the name
// the messages give the CSV file. The separator is the header's (',' or
// ';'); a text that is not UTF-8 is read as Windows-1252. Notes say what
// was read otherwise than written (the encoding, capitals whose accent
// code page 437 lacks); they do not stop the import.
struct Importacion {
  std::string bytes;
  std::vector<std::string> fallos;
  std::vector<std::string> avisos;
};
// `exacto` takes back the glyphs of control bytes as those bytes (the
// exact round trip of an exported record file); else they are refused.
Importacion CsvARegistros(Tipo tipo, std::string_view csv, std::string_view nombre,
                          bool exacto = false);

// Writes the CSV to `destino`, crash-safe, or to `salida` when it is empty
// or "-". Without a kind, it comes from the name, its stem or the size
// (when exactly one kind fits), and a guess is said on `errores`.
int Exportar(const std::filesystem::path& fichero, std::optional<Tipo> tipo,
             const FormatoCsv& formato, const std::filesystem::path& destino, std::ostream& salida,
             std::ostream& errores);
// Says on `errores` what it wrote, or the faults and that the file was
// left as it was.
int Importar(const std::filesystem::path& entrada, const std::filesystem::path& fichero, Tipo tipo,
             std::ostream& errores, bool exacto = false);
// Checks the three files of a directory ("" for the current one).
int Comprobar(const std::filesystem::path& directorio, std::ostream& salida, std::ostream& errores);

// What changed from one stock file to another, product by product (the
// same record for every code is the same stock, whatever the order).
// Exit status 0 the same, 1 they differ, 2 one could not be read.
// `csv` set writes the lines as CSV in that form; a product whose name
// changed shows both names.
int Diferencias(const std::filesystem::path& antes, const std::filesystem::path& despues,
                const std::optional<FormatoCsv>& csv, std::ostream& salida, std::ostream& errores);
// Puts the stock of a directory ("" for the current one) back as it stood
// before change `numero` of its history (default: the last applied
// change), through the crash-safe replace and under the run's lock, and
// records that as a change of its own. Exit status 0 done, 1 nothing to
// undo there, 2 the command failed.
int Deshacer(const std::filesystem::path& directorio, std::optional<std::int64_t> numero,
             std::ostream& salida, std::ostream& errores);

// The history's changes, newest first; or, under the lock, a new history
// in place of the old one (set aside), or the kept files of old changes
// removed.
struct OpcionesDeHistorial {
  bool csv = false;
  char separador = ',';
  bool nuevo = false;
  std::optional<std::int64_t> podar;  // days
};
int Historial(const std::filesystem::path& directorio, const OpcionesDeHistorial& opciones,
              std::ostream& salida, std::ostream& errores);
// What changed with change `n` (its stock before and after), or from the
// stock after change `n` to the stock after change `m`.
int DiferenciasDeCambios(const std::filesystem::path& directorio, std::int64_t n,
                         std::optional<std::int64_t> m, const std::optional<FormatoCsv>& csv,
                         std::ostream& salida, std::ostream& errores);

// Replaces the stock file `ruta` with `datos` through the crash-safe
// replace, recorded in the history beside it: settled first under the
// lock, the change committed pending before the rename and marked applied
// after it; Almacen.bak then holds the stock it started from. `preparar`,
// when given, runs under the lock with the open history and may set the
// content and the change's fields (or return the reason to stop).
// Returns "" or the reason nothing was written.
struct CambioDeStock {
  historia::Clase clase = historia::Clase::Importacion;
  std::function<std::string(historia::Historia&, historia::Cambio&, std::string& datos)> preparar;
};
std::string CambiarStock(const std::filesystem::path& ruta, std::string datos,
                         const CambioDeStock& cambio, historia::Cambio* hecho);
// The history of the stock `stock`, opened under the lock and settled
// against `bytes`, the stock on disk (`hay_stock` false: none).
std::unique_ptr<historia::Historia> AbrirYAsentar(const std::string& stock,
                                                  const std::string& bytes, bool hay_stock,
                                                  std::string& motivo);
// What to say of a history that cannot be used, with what to do.
std::string MotivoDeHistoria(const historia::Error& e, const std::string& base);
std::string NombreDeClase(historia::Clase c);

// Makes `carpeta` (when it does not exist) a data folder for a run with the
// sample data built into the program: Almacen.dat, Pedidos.dat and
// Clientes.dat. A folder that already holds any of them is refused.
int Ejemplo(const std::filesystem::path& carpeta, std::ostream& errores);

// The tag that the write-back sets on a stock file: which orders built it.
std::optional<huella::Etiqueta> EtiquetaDe(const std::filesystem::path& ruta);
std::string DescribirEtiqueta(const std::optional<huella::Etiqueta>& e);
// A time as the lines show it, in the local time zone.
std::string HoraLocal(std::int64_t segundos);

// The report of a period of the history of the stock in `directorio`
// ("" for the current one): the HTML page, or one of its tables as CSV,
// on `salida` or into `fichero`.
struct OpcionesInforme {
  std::optional<std::string> desde, hasta;  // AAAA-MM-DD, as given
  std::filesystem::path directorio, fichero;
  std::optional<TablaInforme> tabla;
  FormatoCsv formato;
};
int Informe(const OpcionesInforme& opciones, std::ostream& salida, std::ostream& errores);
// The help of informe, which --help shows after the other commands'.
const char* AyudaInforme();
// The command line of informe, its name first.
int OrdenInforme(const std::vector<std::string>& argumentos, std::ostream& salida,
                 std::ostream& errores);

// The whole command line, program name left out.
int Principal(const std::vector<std::string>& argumentos, std::ostream& salida,
              std::ostream& errores);
