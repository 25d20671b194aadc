// Code page 437: the character set of every text the program writes.
//
// The program's texts are written in the source as UTF-8 and turned into
// code page 437 bytes at compile time with the _437 literal, e.g.
// "Dirección"_437. A character that code page 437 lacks stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code point of each code page 437 byte, as the glyph a PC screen
// shows for it (bytes 1..31 and 127 included).
inline constexpr std::array<char32_t, 256> kUnicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code page 437 byte of a code point, or -1 where there is none.
// ASCII (controls included) maps to itself; other code points are looked
// up among the glyphs.
constexpr int ByteDe(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int b = 0x80; b < 256; ++b)
    if (kUnicode[b] == c) return b;
  for (int b = 1; b < 0x20; ++b)
    if (kUnicode[b] == c) return b;
  if (kUnicode[0x7F] == c) return 0x7F;
  return -1;
}

// Decodes one UTF-8 character at s[i]. Returns the code point and sets
// `largo` to the bytes used; an ill-formed sequence gives U+FFFD, 1 byte.
constexpr char32_t LeerUtf8(std::string_view s, std::size_t i, std::size_t& largo) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  largo = 1;
  if (b0 < 0x80) return b0;
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (n == 0 || b0 > 0xF4 || i + n > s.size()) return 0xFFFD;
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  constexpr char32_t kMinimo[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  largo = n;
  return c;
}

// How many bytes at the end of `s` begin a UTF-8 character that is not yet
// complete (0 to 3): what a reader of a stream holds back for the next read.
constexpr std::size_t Utf8Cortado(std::string_view s) {
  for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[s.size() - k]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t largo = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return largo > k ? k : 0;
  }
  return 0;
}

// Appends the UTF-8 form of a code point.
inline void PonerUtf8(std::string& destino, char32_t c) {
  if (c < 0x80) {
    destino += static_cast<char>(c);
  } else if (c < 0x800) {
    destino += static_cast<char>(0xC0 | (c >> 6));
    destino += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    destino += static_cast<char>(0xE0 | (c >> 12));
    destino += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    destino += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    destino += static_cast<char>(0xF0 | (c >> 18));
    destino += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    destino += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    destino += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A readable ASCII stand-in for a byte, for terminals that cannot show
// the glyphs: frames become + - = |, accented letters lose their accent.
constexpr char AsciiDe(std::uint8_t b) {
  constexpr std::string_view k80 = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf";
  constexpr std::string_view kA0 = "aiounNao?--24!<>";
  constexpr std::string_view kE0 = "aBGpSsmtFTOdofeU=+><||/=o..Vn2# ";
  if (b >= 0x20 && b < 0x7F) return static_cast<char>(b);
  if (b >= 0x80 && b < 0xA0) return k80[b - 0x80];
  if (b >= 0xA0 && b < 0xB0) return kA0[b - 0xA0];
  if (b >= 0xE0) return kE0[b - 0xE0];
  if (b == 0xB3 || b == 0xBA) return '|';
  if (b == 0xC4) return '-';
  if (b == 0xCD) return '=';
  if (b >= 0xB0 && b <= 0xB2) return '#';
  if (b >= 0xDB && b <= 0xDF) return '#';
  if (b >= 0xB4 && b <= 0xDA) return '+';
  return b == 0 ? ' ' : '.';
}

// UTF-8 text to code page 437 bytes; characters without a byte are left
// out and counted in `perdidos` when it is given.
inline std::string DesdeUtf8(std::string_view s, std::size_t* perdidos = nullptr) {
  std::string r;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 0;
    const int b = ByteDe(LeerUtf8(s, i, n));
    if (b >= 0)
      r += static_cast<char>(b);
    else if (perdidos)
      ++*perdidos;
    i += n;
  }
  return r;
}

// Code page 437 bytes to UTF-8, every byte as its glyph (0 as a space).
inline std::string AUtf8(std::string_view s) {
  std::string r;
  for (unsigned char b : s) PonerUtf8(r, b == 0 ? U' ' : kUnicode[b]);
  return r;
}

// ---- Compile-time literals -------------------------------------------------

template <std::size_t N>
struct LiteralUtf8 {
  char datos[N]{};
  constexpr LiteralUtf8(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) datos[i] = s[i];
  }
  constexpr std::string_view Vista() const { return {datos, N - 1}; }
};

template <std::size_t M>
struct Texto {
  std::array<char, M == 0 ? 1 : M> bytes{};
  constexpr operator std::string_view() const { return {bytes.data(), M}; }
  constexpr std::string_view Vista() const { return {bytes.data(), M}; }
  static constexpr std::size_t size() { return M; }
};

// Number of characters of a UTF-8 text, an ill-formed byte counting as one;
// at compile time for the program's literals, at run time for imported text.
constexpr std::size_t ContarCaracteres(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    std::size_t largo = 0;
    LeerUtf8(s, i, largo);
    i += largo;
  }
  return n;
}

template <LiteralUtf8 S>
consteval auto Convertir() {
  constexpr std::string_view s = S.Vista();
  Texto<ContarCaracteres(s)> t;
  std::size_t j = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t largo = 0;
    const int b = ByteDe(LeerUtf8(s, i, largo));
    if (b < 0) throw "character not in code page 437";
    t.bytes[j++] = static_cast<char>(b);
    i += largo;
  }
  return t;
}

template <LiteralUtf8 S>
inline constexpr auto kTexto = Convertir<S>();

}  // namespace cp437

// "Dirección"_437: the code page 437 bytes of a text, as a string_view into
// static storage.
template <cp437::LiteralUtf8 S>
consteval std::string_view operator""_437() {
  return cp437::kTexto<S>.Vista();
}
