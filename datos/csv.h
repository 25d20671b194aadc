// Comma-separated values as RFC 4180 has them: fields separated by
// commas, rows by line ends (CR LF, LF or a lone CR), a field in double
// quotes may hold commas, line ends and doubled quotes.
//
// Written here rather than taken from a library: the import must know the
// line each row starts on and must go on past a malformed row to report
// every fault in one go. Debian's libcsv stops at the first parse error and
// counts no lines; fast-cpp-csv-parser throws at the first error and wants a
// fixed column count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct FalloCsv {
  std::size_t columna;  // index of the field, from 0
  std::string motivo;
};

struct FilaCsv {
  std::size_t linea;  // line the row starts on, from 1
  std::vector<std::string> campos;
  std::vector<FalloCsv> fallos;  // malformed quoting
};

// Splits a whole CSV text into rows. A UTF-8 byte order mark at the start
// is skipped; lines with no character at all are not rows.
std::vector<FilaCsv> LeerCsv(std::string_view texto);

// One field for a CSV row: quoted when it holds a comma, a quote or a line
// end, with its quotes doubled.
std::string CampoCsv(std::string_view valor);

// A whole row: the fields joined by commas, then LF.
std::string FilaACsv(const std::vector<std::string>& campos);
