// Record texts (code page 437 bytes) to and from the UTF-8 of a CSV field.
#pragma once

#include <string>
#include <string_view>

// UTF-8 form of a record text. Every byte becomes the glyph the program
// shows for it, so that exporting and importing again gives the same
// bytes; except CR and LF, which stay line breaks (a spreadsheet shows
// them as such), and byte 0, which has no glyph and is written as "␀".
std::string TextoACsv(std::string_view bytes);

// Code page 437 bytes of a CSV field's UTF-8 text. Accepts both the glyph
// and the ASCII control for bytes 1 to 31, and "␀" for byte 0. Returns an
// empty string when every character has a byte, else the reason for the
// first one that has none (`bytes` then holds the others).
std::string CsvATexto(std::string_view utf8, std::string& bytes);

// Number of characters of a UTF-8 text, an ill-formed byte counting as one.
std::size_t ContarCaracteres(std::string_view utf8);
