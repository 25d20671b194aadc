// Comma-separated values as RFC 4180 has them: fields separated by
// commas (or by semicolons, as spreadsheets of a Spanish locale save them,
// the comma being their decimal mark), rows by line ends (CR LF, LF or a
// lone CR), a field in double quotes may hold separators, line ends and
// doubled quotes.
//
// Written here rather than taken from a library: the import must know the
// spreadsheet row of each record and must go on past a malformed row to report
// every fault in one go. Debian's libcsv stops at the first parse error and
// counts no lines; fast-cpp-csv-parser throws at the first error and wants a
// fixed column count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kMarcaUtf8 = "\xEF\xBB\xBF";  // byte order mark

struct FalloCsv {
  std::size_t columna;  // index of the field, from 0
  std::string motivo;
};

struct FilaCsv {
  // The row a spreadsheet shows it on, from 1: line ends inside quotes
  // stay in their cell and do not count, empty lines do.
  std::size_t linea;
  std::vector<std::string> campos;
  std::vector<FalloCsv> fallos;  // malformed quoting
};

// The separator a CSV text uses: the first ',' or ';' of its first line
// (a header's names hold neither), ',' when there is none.
char SeparadorDe(std::string_view texto);

// Splits a whole CSV text into rows. A UTF-8 byte order mark at the start
// is skipped; lines with no character at all are not rows.
std::vector<FilaCsv> LeerCsv(std::string_view texto, char separador = ',');

// How a CSV is written: the separator, the line end, and whether a byte
// order mark comes first (Excel reads UTF-8 only after one).
struct FormatoCsv {
  char separador = ',';
  std::string_view fin_de_linea = "\n";
  bool marca = false;
};
// What Excel in a Spanish locale splits into columns on a double click.
inline constexpr FormatoCsv kFormatoExcel{';', "\r\n", true};

// One field for a CSV row: quoted when it holds the separator, a quote or
// a line end, with its quotes doubled.
std::string CampoCsv(std::string_view valor, char separador = ',');

// A whole row: the fields joined by the separator, then the line end.
std::string FilaACsv(const std::vector<std::string>& campos, const FormatoCsv& formato = {});
