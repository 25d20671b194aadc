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

// A CSV field's UTF-8 text as code page 437 bytes: each character as the
// byte whose glyph it is ("␀" for byte 0). Control characters are refused
// (a cell's line break would break the frames of the letters); the capitals
// Á Í Ó Ú, which code page 437 lacks, are written without their accent.
struct TextoImportado {
  std::string bytes;       // the characters that have a byte
  std::string fallo;       // why the first refused character is refused
  std::string sin_acento;  // the capitals written without accent ("Á, Ó")
};
TextoImportado CsvATexto(std::string_view utf8);

// Number of characters of a UTF-8 text, an ill-formed byte counting as one.
using cp437::ContarCaracteres;

// Whether the whole text is well-formed UTF-8.
bool EsUtf8(std::string_view texto);

// The UTF-8 text of Windows-1252 bytes. Returns an empty string, or the
// reason for the first of the five bytes that have no character (they are
// then left out).
std::string DesdeWindows1252(std::string_view bytes, std::string& utf8);
