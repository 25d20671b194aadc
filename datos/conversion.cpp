#include "datos/conversion.h"

#include <cstdio>

#include "consola/cp437.h"

namespace {
constexpr char32_t kSimboloNulo = U'\u2400';  // "␀"
}

std::string TextoACsv(std::string_view bytes) {
  std::string r;
  for (unsigned char b : bytes) {
    if (b == '\r' || b == '\n')
      r += static_cast<char>(b);
    else
      cp437::PonerUtf8(r, b == 0 ? kSimboloNulo : cp437::kUnicode[b]);
  }
  return r;
}

std::string CsvATexto(std::string_view utf8, std::string& bytes) {
  std::string motivo;
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t largo = 0;
    const char32_t c = cp437::LeerUtf8(utf8, i, largo);
    const bool mal_formado =
        c == 0xFFFD && utf8.compare(i, 3, "\xEF\xBF\xBD") != 0;
    const int b = c == kSimboloNulo ? 0 : mal_formado ? -1 : cp437::ByteDe(c);
    if (b >= 0) {
      bytes += static_cast<char>(b);
    } else if (motivo.empty()) {
      if (mal_formado) {
        motivo = "not valid UTF-8";
      } else {
        char codigo[16];
        std::snprintf(codigo, sizeof codigo, "U+%04X",
                      static_cast<unsigned>(c));
        motivo = "\"" + std::string(utf8.substr(i, largo)) + "\" (" + codigo +
                 ") is not in code page 437";
      }
    }
    i += largo;
  }
  return motivo;
}

std::size_t ContarCaracteres(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++n) {
    std::size_t largo = 0;
    cp437::LeerUtf8(utf8, i, largo);
    i += largo;
  }
  return n;
}
