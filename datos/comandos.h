// The sub-commands of almacen-datos. Each writes its output and messages to
// the streams it is given and returns the exit status.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "datos/tipos.h"

inline constexpr int kSalidaBien = 0;
inline constexpr int kSalidaFallos = 1;  // faults in the data
inline constexpr int kSalidaUso = 2;     // the command itself failed

// The records of a record file's bytes as CSV text, header first. A partial
// last record is left out.
std::string RegistrosACsv(Tipo tipo, std::string_view bytes);

// The record file's bytes made from a CSV text, or the faults found, one
// message each ("ENTRADA.csv:LINE: FIELD: reason"). `nombre` is the name
// the messages give the CSV file.
struct Importacion {
  std::string bytes;
  std::vector<std::string> fallos;
};
Importacion CsvARegistros(Tipo tipo, std::string_view csv,
                          std::string_view nombre);

int Exportar(const std::filesystem::path& fichero, Tipo tipo,
             std::ostream& salida, std::ostream& errores);
int Importar(const std::filesystem::path& entrada,
             const std::filesystem::path& fichero, Tipo tipo,
             std::ostream& errores);
// Checks the three files of a directory ("" for the current one).
int Comprobar(const std::filesystem::path& directorio, std::ostream& salida,
              std::ostream& errores);

// The whole command line, program name left out.
int Principal(const std::vector<std::string>& argumentos, std::ostream& salida,
              std::ostream& errores);
