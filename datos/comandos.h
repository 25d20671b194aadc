// The sub-commands of almacen-datos. Each writes its output and messages to
// the streams it is given and returns the exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "datos/csv.h"
#include "datos/tipos.h"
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

// The stock a run started from, which the write-back keeps beside the
// stock file.
inline constexpr std::string_view kNombreCopia = "Almacen.bak";

// What changed from one stock file to another, product by product (the
// same record for every code is the same stock, whatever the order).
// Exit status 0 the same, 1 they differ, 2 one could not be read.
// `csv` set writes the lines as CSV in that form; a product whose name
// changed shows both names.
int Diferencias(const std::filesystem::path& antes, const std::filesystem::path& despues,
                const std::optional<FormatoCsv>& csv, std::ostream& salida, std::ostream& errores);
// Swaps "Almacen.dat" and "Almacen.bak" of a directory ("" for the current
// one) under the run's lock.
int Deshacer(const std::filesystem::path& directorio, std::ostream& salida, std::ostream& errores);

// The tag that the write-back sets on a stock file: which orders built it.
std::optional<huella::Etiqueta> EtiquetaDe(const std::filesystem::path& ruta);
std::string DescribirEtiqueta(const std::optional<huella::Etiqueta>& e);
// A time as the lines show it, in the local time zone.
std::string HoraLocal(std::int64_t segundos);

// The whole command line, program name left out.
int Principal(const std::vector<std::string>& argumentos, std::ostream& salida,
              std::ostream& errores);
