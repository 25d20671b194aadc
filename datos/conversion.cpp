#include "datos/conversion.h"

#include <array>
#include <cstdio>

#include "cp437/cp437.h"
#include "datos/idioma.h"

namespace {

constexpr char32_t kSimboloNulo = U'\u2400';  // "␀"

// Windows-1252 0x80..0x9F; 0 where the code page defines no character.
constexpr std::array<char32_t, 32> k1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string Codigo(char32_t c) {
  char codigo[16];
  std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(c));
  return codigo;
}

// A control character's code, with its name for those a spreadsheet cell
// most often holds.
std::string NombreDeControl(char32_t c) {
  const std::string codigo = Codigo(c);
  switch (c) {
    case U'\t':
      return codigo + " (" + Tr("tab") + ")";
    case U'\n':
      return codigo + " (" + Tr("line feed") + ")";
    case U'\r':
      return codigo + " (" + Tr("carriage return") + ")";
    default:
      return codigo;
  }
}

// The capitals code page 437 lacks, and the letter each is written as.
char SinAcento(char32_t c) {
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

bool MalFormado(std::string_view s, std::size_t i, char32_t c) {
  return c == 0xFFFD && s.compare(i, 3, "\xEF\xBF\xBD") != 0;
}

}  // namespace

std::string TextoACsv(std::string_view bytes) {
  std::string r;
  for (unsigned char b : bytes) cp437::PonerUtf8(r, b == 0 ? kSimboloNulo : cp437::kUnicode[b]);
  return r;
}

TextoImportado CsvATexto(std::string_view utf8) {
  TextoImportado r;
  auto rechazar = [&](std::string motivo) {
    if (r.fallo.empty()) r.fallo = std::move(motivo);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t largo = 0;
    const char32_t c = cp437::LeerUtf8(utf8, i, largo);
    const std::string_view caracter = utf8.substr(i, largo);
    i += largo;
    if (MalFormado(utf8, i - largo, c)) {
      rechazar(Tr("not valid UTF-8"));
    } else if (c < 0x20 || c == 0x7F) {
      rechazar(std::string(Tr("a text may not hold a control character:")) + " " +
               NombreDeControl(c));
    } else if (const char letra = SinAcento(c); letra != 0) {
      r.bytes += letra;
      if (r.sin_acento.find(caracter) == std::string::npos)
        r.sin_acento += (r.sin_acento.empty() ? "" : ", ") + std::string(caracter);
    } else if (const int b = c == kSimboloNulo ? 0 : cp437::ByteDe(c); b >= 0) {
      r.bytes += static_cast<char>(b);
    } else {
      rechazar("\"" + std::string(caracter) + "\" (" + Codigo(c) + ") " +
               Tr("is not in code page 437"));
    }
  }
  return r;
}

bool EsUtf8(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size();) {
    std::size_t largo = 0;
    const char32_t c = cp437::LeerUtf8(texto, i, largo);
    if (MalFormado(texto, i, c)) return false;
    i += largo;
  }
  return true;
}

std::string DesdeWindows1252(std::string_view bytes, std::string& utf8) {
  std::string motivo;
  utf8.clear();
  for (unsigned char b : bytes) {
    const char32_t c = b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : b;
    if (c != 0 || b == 0) {
      cp437::PonerUtf8(utf8, c);
    } else if (motivo.empty()) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", b);
      motivo = std::string(Tr("a byte that Windows-1252 leaves undefined:")) + " " + byte;
    }
  }
  return motivo;
}
