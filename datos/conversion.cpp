/*
 * Converts record text between code page 437 bytes and UTF-8, and judges or converts the encoding
 * of incoming CSV text. Export goes byte by byte through a glyph table; import decodes one
 * character at a time and tries a fixed chain of cases on it, from malformed input to characters
 * with no equivalent. Import does not stop at a refusal: it keeps the first reason and reads on,
 * so callers must look at the reason before using the bytes. The functions share no mutable state.
 */
#include "datos/conversion.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cp437/cp437.h"
#include "datos/idioma.h"

namespace {

// Export writes this for byte 0 and import turns it back into 0 before asking for a byte, so both
// directions must use the same character.
constexpr char32_t kSimboloNulo = U'\u2400';  // "␀"

// Windows-1252 0x80..0x9F; 0 where the code page defines no character.
constexpr std::array<char32_t, 32> k1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Pads to at least four hex digits, so a tab gives "U+0009". The buffer holds even eight digits
// with the prefix and terminator.
std::string Codigo(char32_t c) {
  char codigo[16];
  std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(c));
  return codigo;
}

// A control character's code, with its name for those a spreadsheet cell
// or a printer stream most often holds.
std::string NombreDeControl(char32_t c) {
  const std::string codigo = Codigo(c);
  const char* nombre = nullptr;
  switch (c) {
    case U'\t':
      nombre = Tr("tab");
      break;
    case U'\n':
      nombre = Tr("line feed");
      break;
    case U'\r':
      nombre = Tr("carriage return");
      break;
    case U'\f':
      nombre = Tr("form feed");
      break;
    case U'\x1B':
      nombre = Tr("escape");
      break;
    default:
      // Leaves before the concatenation below, which must not be given a null name.
      return codigo;
  }
  return codigo + " (" + nombre + ")";
}

// Why a control character typed into a cell is refused, and what to do.
std::string ControlEnCelda(char32_t c) {
  if (c == U'\n' || c == U'\r')
    return Tr("a line break inside the cell; keep the text on one line");
  if (c == U'\t') return Tr("a tab inside the cell; use spaces");
  return Formato(Tr("a control character ({1}); remove it"), {Codigo(c)});
}

// The capitals code page 437 lacks, and the letter each is written as.
char SinAcento(char32_t c) {
  // É is not listed because code page 437 has it. The result 0 means that c is not one of these
  // capitals.
  switch (c) {
    case U'Á':
      return 'A';
    case U'Í':
      return 'I';
    case U'Ó':
      return 'O';
    case U'Ú':
      return 'U';
    default:
      return 0;
  }
}

// What to write instead of a character code page 437 lacks, for those a
// keyboard or a word processor gives most often; "" when there is nothing
// obvious.
std::string_view EnSuLugar(char32_t c) {
  static constexpr struct {
    char32_t de;
    std::string_view por;
  } kTabla[] = {
      {U'€', "EUR"}, {U'‘', "'"},      {U'’', "'"},      {U'‚', "'"},      {U'´', "'"},
      {U'“', "\""},  {U'”', "\""},     {U'„', "\""},     {U'–', "-"},      {U'—', "-"},
      {U'‐', "-"},   {U'−', "-"},      {U'…', "..."},    {U'™', "TM"},     {U'©', "(c)"},
      {U'®', "(R)"}, {U'À', "A"},      {U'Â', "A"},      {U'Ã', "A"},      {U'È', "E"},
      {U'Ê', "E"},   {U'Ë', "E"},      {U'Ì', "I"},      {U'Î', "I"},      {U'Ï', "I"},
      {U'Ò', "O"},   {U'Ô', "O"},      {U'Õ', "O"},      {U'Ø', "O"},      {U'Ù', "U"},
      {U'Û', "U"},   {U'Ý', "Y"},      {U'ã', "a"},      {U'õ', "o"},      {U'ø', "o"},
      {U'ý', "y"},   {U'Œ', "OE"},     {U'œ', "oe"},     {U'Š', "S"},      {U'š', "s"},
      {U'Ž', "Z"},   {U'ž', "z"},      {U'Č', "C"},      {U'č', "c"},      {U'Ł', "L"},
      {U'ł', "l"},   {U'\u2009', " "}, {U'\u202F', " "}, {U'\u2007', " "},
  };
  // A linear search; the empty view returned when nothing matches is what sends the caller to its
  // general message.
  for (const auto& [de, por] : kTabla)
    if (de == c) return por;
  return {};
}

// The characters before which the export puts a "'": a spreadsheet opens
// a cell that begins with one of them as a formula (or drops the "'").
bool PideComilla(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\''; }

bool EsControl(int b) { return (b >= 0 && b < 0x20) || b == 0x7F; }

// U+FFFD counts as the decoder's sign of bad bytes unless the text really spells that character at
// i, as EF BF BD. So i must be where the character starts, not where the next one does.
bool MalFormado(std::string_view s, std::size_t i, char32_t c) {
  return c == 0xFFFD && s.compare(i, 3, "\xEF\xBF\xBD") != 0;
}

}  // namespace

std::string TextoACsv(std::string_view bytes) {
  std::string r;
  for (unsigned char b : bytes) cp437::PonerUtf8(r, b == 0 ? kSimboloNulo : cp437::kUnicode[b]);
  return r;
}

std::string CeldaDeTexto(std::string_view bytes) {
  // The test is on the raw first byte, before conversion. "-5" becomes "'-5" and "'x" becomes
  // "''x", so CsvATexto can drop exactly one mark and get the original back.
  const bool comilla = !bytes.empty() && PideComilla(bytes.front());
  return (comilla ? "'" : "") + TextoACsv(bytes);
}

bool TieneControles(std::string_view bytes) {
  return std::ranges::any_of(bytes,
                             [](char c) { return EsControl(static_cast<unsigned char>(c)); });
}

TextoImportado CsvATexto(std::string_view utf8, bool exacto) {
  TextoImportado r;
  // Later reasons are dropped, but the loop still counts every character and collects those that
  // have a byte.
  auto rechazar = [&](std::string motivo) {
    if (r.fallo.empty()) r.fallo = std::move(motivo);
  };
  // The mark goes only when a character that needs it follows: "'-5" gives "-5", while "'hola" and
  // a lone "'" stay whole.
  if (utf8.size() >= 2 && utf8.front() == '\'' && PideComilla(utf8[1])) utf8.remove_prefix(1);
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t largo = 0;
    const char32_t c = cp437::LeerUtf8(utf8, i, largo);
    const std::string caracter(utf8.substr(i, largo));
    // The only step forward in the loop, taken before the cases; from here on the current
    // character starts at i - largo.
    i += largo;
    ++r.caracteres;
    if (MalFormado(utf8, i - largo, c)) {
      rechazar(Tr("not valid UTF-8; save the file as CSV UTF-8"));
    } else if (c < 0x20 || c == 0x7F) {
      rechazar(ControlEnCelda(c));
    } else if (const char letra = SinAcento(c); letra != 0) {
      r.bytes += letra;
      // Each capital is listed once, in order of appearance: "ÁÓÁ" gives the bytes "AOA" and the
      // list "Á, Ó".
      if (r.sin_acento.find(caracter) == std::string::npos)
        r.sin_acento += (r.sin_acento.empty() ? "" : ", ") + caracter;
    } else if (const int b = c == kSimboloNulo ? 0 : cp437::ByteDe(c); b >= 0) {
      // b is a code page 437 byte here, so a control glyph shows up as a value below 32 or as 127.
      // With exacto it passes without a reason.
      if (EsControl(b) && !exacto)
        rechazar(Formato(Tr("\"{1}\" stands for the control character {2}, which would reach "
                            "the printer; remove it (importar --exacto keeps it)"),
                         {caracter, NombreDeControl(static_cast<char32_t>(b))}));
      // Added even when the glyph was just refused, so bytes being filled does not mean that the
      // text was accepted.
      r.bytes += static_cast<char>(b);
    } else if (const std::string_view por = EnSuLugar(c); !por.empty()) {
      // The replacement is only suggested in the message; nothing is added to bytes.
      rechazar(Formato(Tr("\"{1}\" cannot be written in the letters; write {2}"),
                       {caracter, std::string(por)}));
    } else {
      rechazar(Formato(Tr("\"{1}\" ({2}) cannot be written in the letters; leave it out or use "
                          "another character"),
                       {caracter, Codigo(c)}));
    }
  }
  return r;
}

bool EsUtf8(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size();) {
    std::size_t largo = 0;
    const char32_t c = cp437::LeerUtf8(texto, i, largo);
    // Tested before i advances, since MalFormado needs the start of the character. An empty text
    // never gets here and counts as valid.
    if (MalFormado(texto, i, c)) return false;
    i += largo;
  }
  return true;
}

std::string DesdeWindows1252(std::string_view bytes, std::string& utf8) {
  std::string motivo;
  // Earlier content is discarded, so bytes must not be a view into this same string.
  utf8.clear();
  for (unsigned char b : bytes) {
    // Outside 0x80..0x9F the byte value is already the code point: 0xE9 is U+00E9, while 0x80
    // takes entry 0, U+20AC.
    const char32_t c = b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : b;
    // A zero from the table marks a gap, but a real zero byte is a character and is kept; b tells
    // them apart.
    if (c != 0 || b == 0) {
      cp437::PonerUtf8(utf8, c);
    } else if (motivo.empty()) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", b);
      motivo = Formato(Tr("byte {1} is no character in Windows-1252; save the file as CSV UTF-8"),
                       {byte});
    }
  }
  return motivo;
}
