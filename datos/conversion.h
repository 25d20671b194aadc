// Record texts (code page 437 bytes) to and from the text of a CSV field,
// and the two encodings a CSV file comes in (UTF-8, Windows-1252).
#pragma once

#include <string>
#include <string_view>

#include "cp437/cp437.h"

// UTF-8 form of a record text: every byte becomes the glyph the program
// shows for it, control bytes (CR and LF among them) included, so that a
// spreadsheet cell never holds a line break or a tab and exporting and
// importing again gives the same bytes. Byte 0 has no glyph and is written
// as "␀".
std::string TextoACsv(std::string_view bytes);

// A record text as a CSV cell: its glyphs, after a "'" when it begins with
// one of = + - @ ', which a spreadsheet would otherwise take for the start
// of a formula (or for its own text mark) when the cell is opened.
std::string CeldaDeTexto(std::string_view bytes);
// Whether a record text holds a control byte (0..31 or 127), which the
// export writes as its glyph and the import takes back only when exact.
bool TieneControles(std::string_view bytes);

// A CSV field's UTF-8 text as code page 437 bytes: each character as the
// byte whose glyph it is ("␀" for byte 0), after dropping the one "'" that
// the export puts before = + - @ '. Control characters are refused (a
// cell's line break would break the frames of the letters), and so are
// the glyphs that stand for control bytes (♪ for CR, ← for ESC, ...), which
// would go raw to the printer, unless `exacto` asks for the exact bytes of
// an exported record file back. The capitals Á Í Ó Ú, which code page 437
// lacks, are written without their accent.
struct TextoImportado {
  std::string bytes;           // the characters that have a byte
  std::string fallo;           // why the first refused character is refused
  std::string sin_acento;      // the capitals written without accent ("Á, Ó")
  std::size_t caracteres = 0;  // of the text, refused ones included
};
TextoImportado CsvATexto(std::string_view utf8, bool exacto = false);

// Number of characters of a UTF-8 text, an ill-formed byte counting as one.
using cp437::ContarCaracteres;

// Whether the whole text is well-formed UTF-8.
bool EsUtf8(std::string_view texto);

// The UTF-8 text of Windows-1252 bytes. Returns an empty string, or the
// reason for the first of the five bytes that have no character (they are
// then left out).
std::string DesdeWindows1252(std::string_view bytes, std::string& utf8);
