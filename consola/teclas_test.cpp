#include "consola/teclas.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::literals;
using teclas::Clase;
using teclas::Decodificar;
using teclas::Resultado;

// Byte strings are written with octal \033 for ESC, so that a hex escape
// never swallows the letter after it.
constexpr bool kUtf8 = true;
constexpr bool kLatin1 = false;
constexpr bool kEspera = false;  // more bytes may still come
constexpr bool kSinMas = true;   // the wait has expired

constexpr int kIncompleta = -1;  // expected: completa == false

struct Caso {
  std::string_view bytes;
  bool sin_mas;
  bool utf8;
  Clase clase;
  int codigo;  // kIncompleta for an incomplete prefix
  std::size_t usados;
};

constexpr Clase C = Clase::Caracter;
constexpr Clase X = Clase::Extendida;
constexpr Clase N = Clase::Nada;
constexpr Clase I = Clase::Interrupcion;

std::string Hex(std::string_view s) {
  std::string r;
  constexpr char kDig[] = "0123456789abcdef";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!r.empty()) r += ' ';
    if (c == 0x1B) {
      r += "ESC";
    } else if (c > 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
    } else {
      r += kDig[c >> 4];
      r += kDig[c & 15];
    }
  }
  return r;
}

// clang-format off
const Caso kCasos[] = {
    // ---- Characters and control bytes
    {"a", kEspera, kUtf8, C, 'a', 1},
    {"ab", kEspera, kUtf8, C, 'a', 1},
    {" ", kEspera, kUtf8, C, ' ', 1},
    {"1", kEspera, kUtf8, C, '1', 1},
    {"\t", kEspera, kUtf8, C, 9, 1},
    {"\x1a", kEspera, kUtf8, C, 26, 1},
    {"\0"sv, kEspera, kUtf8, X, 3, 1},            // Ctrl-@: 0 then 3 on a PC
    {"\x03", kEspera, kUtf8, I, 3, 1},
    {"\x03" "abc", kEspera, kUtf8, I, 3, 1},
    // Enter
    {"\r", kEspera, kUtf8, C, 13, 1},
    {"\n", kEspera, kUtf8, C, 13, 1},
    {"\r\n", kEspera, kUtf8, C, 13, 2},
    {"\r\nx", kEspera, kUtf8, C, 13, 2},
    {"\n\r", kEspera, kUtf8, C, 13, 1},
    {"\r\r", kEspera, kUtf8, C, 13, 1},
    {"\033OM", kEspera, kUtf8, C, 13, 3},
    // Backspace
    {"\x08", kEspera, kUtf8, C, 8, 1},
    {"\x7f", kEspera, kUtf8, C, 8, 1},

    // ---- UTF-8
    {"ñ", kEspera, kUtf8, C, 0xA4, 2},
    {"Ñ", kEspera, kUtf8, C, 0xA5, 2},
    {"é", kEspera, kUtf8, C, 0x82, 2},
    {"ñx", kEspera, kUtf8, C, 0xA4, 2},
    {"¿", kEspera, kUtf8, C, 0xA8, 2},
    {"│", kEspera, kUtf8, C, 0xB3, 3},            // U+2502
    {"⌂", kEspera, kUtf8, C, 0x7F, 3},            // U+2302: glyph of 127
    {"€", kEspera, kUtf8, N, 0, 3},               // not in code page 437
    {"😀", kEspera, kUtf8, N, 0, 4},
    {"♪", kEspera, kUtf8, N, 0, 3},               // glyph of 13: not Enter
    {"←", kEspera, kUtf8, N, 0, 3},               // glyph of 27: not Esc
    {"\xef\xbf\xbd", kEspera, kUtf8, N, 0, 3},    // U+FFFD typed
    // incomplete at the end of the buffer
    {"\xc3", kEspera, kUtf8, N, kIncompleta, 0},
    {"\xc3", kSinMas, kUtf8, N, 0, 1},
    {"\xe2\x82", kEspera, kUtf8, N, kIncompleta, 0},
    {"\xe2\x82", kSinMas, kUtf8, N, 0, 2},
    {"\xf0\x9f\x98", kEspera, kUtf8, N, kIncompleta, 0},
    {"\xf0\x9f\x98", kSinMas, kUtf8, N, 0, 3},
    // ill-formed: one byte dropped, the rest decoded afresh
    {"\xc3" "A", kEspera, kUtf8, N, 0, 1},
    {"\xc3\033", kEspera, kUtf8, N, 0, 1},
    {"\xe2\x82" "A", kEspera, kUtf8, N, 0, 1},
    {"\x80", kEspera, kUtf8, N, 0, 1},
    {"\xbf\xbf", kEspera, kUtf8, N, 0, 1},
    {"\xff", kEspera, kUtf8, N, 0, 1},
    {"\xf5\x80\x80\x80", kEspera, kUtf8, N, 0, 1},
    {"\xc0\x80", kEspera, kUtf8, N, 0, 1},        // overlong
    {"\xe0\x80", kEspera, kUtf8, N, 0, 1},        // overlong, seen at once
    {"\xed\xa0\x80", kEspera, kUtf8, N, 0, 1},    // surrogate
    {"\xf4\x90\x80\x80", kEspera, kUtf8, N, 0, 1},  // past U+10FFFF
    {"\x9b" "A", kEspera, kUtf8, N, 0, 1},        // not CSI in UTF-8

    // ---- Latin-1 (input not UTF-8)
    {"\xf1", kEspera, kLatin1, C, 0xA4, 1},
    {"\xe9", kEspera, kLatin1, C, 0x82, 1},
    {"\xa0", kEspera, kLatin1, C, 0xFF, 1},
    {"\xa7", kEspera, kLatin1, N, 0, 1},          // section sign: glyph of 21
    {"\xa4", kEspera, kLatin1, N, 0, 1},          // not in code page 437
    {"\x85", kEspera, kLatin1, N, 0, 1},          // C1 control
    {"\xc4", kEspera, kLatin1, C, 0x8E, 1},        // A umlaut
    {"\xc3\xb1", kEspera, kLatin1, N, 0, 1},       // A tilde: not in 437
    {"\x9b" "A", kEspera, kLatin1, X, 72, 2},     // 8-bit CSI
    {"\x9b" "15~", kEspera, kLatin1, X, 63, 4},
    {"\x8f" "P", kEspera, kLatin1, X, 59, 2},     // 8-bit SS3
    {"\x9b", kEspera, kLatin1, N, kIncompleta, 0},
    {"\x9b", kSinMas, kLatin1, N, 0, 1},
    {"\033\x9b" "11~", kEspera, kLatin1, X, 104, 5},

    // ---- Lone ESC and ESC prefixes
    {"\033", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033", kSinMas, kUtf8, C, 27, 1},
    {"\033[", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[", kSinMas, kUtf8, N, 0, 2},
    {"\033O", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033O", kSinMas, kUtf8, N, 0, 2},
    {"\033\033", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033\033", kSinMas, kUtf8, C, 27, 1},
    {"\033\033a", kEspera, kUtf8, C, 27, 1},
    {"\033\033\033", kEspera, kUtf8, C, 27, 1},
    {"\033\r", kEspera, kUtf8, C, 27, 1},         // Esc, then Enter afresh
    {"\033\x03", kEspera, kUtf8, C, 27, 1},       // Esc, then Ctrl-C afresh
    {"\033\x7f", kEspera, kUtf8, C, 27, 1},

    // ---- Split sequences: a prefix waits, or is dropped when no more come
    {"\033[1", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[1", kSinMas, kUtf8, N, 0, 3},
    {"\033[1;", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[1;5", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[1;5", kSinMas, kUtf8, N, 0, 5},
    {"\033[15", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[15", kSinMas, kUtf8, N, 0, 4},
    {"\033[[", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[[", kSinMas, kUtf8, N, 0, 3},
    {"\033O1;", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033O1;", kSinMas, kUtf8, N, 0, 4},
    {"\033\033[", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033\033[", kSinMas, kUtf8, N, 0, 3},
    {"\033\033[1", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033\033[1", kSinMas, kUtf8, N, 0, 4},
    {"\033[M", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[M !", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033[M !", kSinMas, kUtf8, N, 0, 5},
    {"\033\xc3", kEspera, kUtf8, N, kIncompleta, 0},
    {"\033\xc3", kSinMas, kUtf8, N, 0, 2},

    // ---- xterm family, normal and application cursor mode
    {"\033[A", kEspera, kUtf8, X, 72, 3},
    {"\033[B", kEspera, kUtf8, X, 80, 3},
    {"\033[C", kEspera, kUtf8, X, 77, 3},
    {"\033[D", kEspera, kUtf8, X, 75, 3},
    {"\033[H", kEspera, kUtf8, X, 71, 3},
    {"\033[F", kEspera, kUtf8, X, 79, 3},
    {"\033OA", kEspera, kUtf8, X, 72, 3},
    {"\033OB", kEspera, kUtf8, X, 80, 3},
    {"\033OC", kEspera, kUtf8, X, 77, 3},
    {"\033OD", kEspera, kUtf8, X, 75, 3},
    {"\033OH", kEspera, kUtf8, X, 71, 3},
    {"\033OF", kEspera, kUtf8, X, 79, 3},
    {"\033[Ax", kEspera, kUtf8, X, 72, 3},
    {"\033[A\033[B", kEspera, kUtf8, X, 72, 3},
    {"\033[1~", kEspera, kUtf8, X, 71, 4},
    {"\033[2~", kEspera, kUtf8, X, 82, 4},
    {"\033[3~", kEspera, kUtf8, X, 83, 4},
    {"\033[4~", kEspera, kUtf8, X, 79, 4},
    {"\033[5~", kEspera, kUtf8, X, 73, 4},
    {"\033[6~", kEspera, kUtf8, X, 81, 4},
    {"\033[7~", kEspera, kUtf8, X, 71, 4},
    {"\033[8~", kEspera, kUtf8, X, 79, 4},
    {"\033OP", kEspera, kUtf8, X, 59, 3},
    {"\033OQ", kEspera, kUtf8, X, 60, 3},
    {"\033OR", kEspera, kUtf8, X, 61, 3},
    {"\033OS", kEspera, kUtf8, X, 62, 3},
    {"\033[15~", kEspera, kUtf8, X, 63, 5},
    {"\033[17~", kEspera, kUtf8, X, 64, 5},
    {"\033[18~", kEspera, kUtf8, X, 65, 5},
    {"\033[19~", kEspera, kUtf8, X, 66, 5},
    {"\033[20~", kEspera, kUtf8, X, 67, 5},
    {"\033[21~", kEspera, kUtf8, X, 68, 5},
    {"\033[23~", kEspera, kUtf8, X, 133, 5},
    {"\033[24~", kEspera, kUtf8, X, 134, 5},
    {"\033[Z", kEspera, kUtf8, X, 15, 3},          // Shift+Tab
    // modified function keys
    {"\033[1;2P", kEspera, kUtf8, X, 84, 6},
    {"\033[1;2Q", kEspera, kUtf8, X, 85, 6},
    {"\033[1;2R", kEspera, kUtf8, X, 86, 6},
    {"\033[1;2S", kEspera, kUtf8, X, 87, 6},
    {"\033[15;2~", kEspera, kUtf8, X, 88, 7},
    {"\033[21;2~", kEspera, kUtf8, X, 93, 7},
    {"\033[1;5P", kEspera, kUtf8, X, 94, 6},
    {"\033[1;5S", kEspera, kUtf8, X, 97, 6},
    {"\033[15;5~", kEspera, kUtf8, X, 98, 7},
    {"\033[21;5~", kEspera, kUtf8, X, 103, 7},
    {"\033[1;3P", kEspera, kUtf8, X, 104, 6},
    {"\033[17;3~", kEspera, kUtf8, X, 109, 7},
    {"\033[21;3~", kEspera, kUtf8, X, 113, 7},
    {"\033[1;6P", kEspera, kUtf8, X, 94, 6},       // Ctrl+Shift: Ctrl wins
    {"\033[1;7P", kEspera, kUtf8, X, 104, 6},      // Ctrl+Alt: Alt wins
    {"\033[1;4Q", kEspera, kUtf8, X, 105, 6},      // Shift+Alt: Alt wins
    {"\033[1;9P", kEspera, kUtf8, X, 104, 6},      // Meta counts as Alt
    {"\033[1;65P", kEspera, kUtf8, X, 59, 7},      // Caps Lock bit ignored
    {"\033[23;2~", kEspera, kUtf8, X, 135, 7},     // Shift+F11
    {"\033[24;2~", kEspera, kUtf8, X, 136, 7},
    {"\033[23;5~", kEspera, kUtf8, X, 137, 7},
    {"\033[24;5~", kEspera, kUtf8, X, 138, 7},
    {"\033[23;3~", kEspera, kUtf8, X, 139, 7},
    {"\033[24;3~", kEspera, kUtf8, X, 140, 7},
    {"\033O2P", kEspera, kUtf8, X, 84, 4},         // xterm-xfree86
    {"\033O5P", kEspera, kUtf8, X, 94, 4},
    {"\033O1;2P", kEspera, kUtf8, X, 84, 6},       // old gnome-terminal
    {"\033O1;3S", kEspera, kUtf8, X, 107, 6},
    // modifiers on other keys: the plain key's code
    {"\033[1;5A", kEspera, kUtf8, X, 72, 6},
    {"\033[1;2B", kEspera, kUtf8, X, 80, 6},
    {"\033[1;3C", kEspera, kUtf8, X, 77, 6},
    {"\033[1;5D", kEspera, kUtf8, X, 75, 6},
    {"\033[1;2H", kEspera, kUtf8, X, 71, 6},
    {"\033[1;5F", kEspera, kUtf8, X, 79, 6},
    {"\033[3;5~", kEspera, kUtf8, X, 83, 6},
    {"\033[5;3~", kEspera, kUtf8, X, 73, 6},
    {"\033[2;2~", kEspera, kUtf8, X, 82, 6},
    {"\033O5A", kEspera, kUtf8, X, 72, 4},
    // keypad in application keypad mode
    {"\033Op", kEspera, kUtf8, C, '0', 3},
    {"\033Oy", kEspera, kUtf8, C, '9', 3},
    {"\033Ok", kEspera, kUtf8, C, '+', 3},
    {"\033Om", kEspera, kUtf8, C, '-', 3},
    {"\033On", kEspera, kUtf8, C, '.', 3},

    // ---- VT220 / rxvt
    {"\033[11~", kEspera, kUtf8, X, 59, 5},
    {"\033[12~", kEspera, kUtf8, X, 60, 5},
    {"\033[13~", kEspera, kUtf8, X, 61, 5},
    {"\033[14~", kEspera, kUtf8, X, 62, 5},
    {"\033[25~", kEspera, kUtf8, X, 86, 5},        // Shift+F3
    {"\033[26~", kEspera, kUtf8, X, 87, 5},
    {"\033[28~", kEspera, kUtf8, X, 88, 5},
    {"\033[29~", kEspera, kUtf8, X, 89, 5},
    {"\033[31~", kEspera, kUtf8, X, 90, 5},
    {"\033[32~", kEspera, kUtf8, X, 91, 5},
    {"\033[33~", kEspera, kUtf8, X, 92, 5},
    {"\033[34~", kEspera, kUtf8, X, 93, 5},        // Shift+F10
    {"\033[11^", kEspera, kUtf8, X, 94, 5},        // Ctrl+F1
    {"\033[14^", kEspera, kUtf8, X, 97, 5},
    {"\033[15^", kEspera, kUtf8, X, 98, 5},
    {"\033[17^", kEspera, kUtf8, X, 99, 5},
    {"\033[21^", kEspera, kUtf8, X, 103, 5},       // Ctrl+F10
    {"\033[7$", kEspera, kUtf8, X, 71, 4},         // Shift+Home
    {"\033[7$x", kEspera, kUtf8, X, 71, 4},        // '$' ends the key
    {"\033[8$", kEspera, kUtf8, X, 79, 4},
    {"\033[3^", kEspera, kUtf8, X, 83, 4},         // Ctrl+Del
    {"\033[2@", kEspera, kUtf8, X, 82, 4},         // Ctrl+Shift+Ins
    {"\033[5^", kEspera, kUtf8, X, 73, 4},
    {"\033[a", kEspera, kUtf8, X, 72, 3},          // Shift+Up
    {"\033[b", kEspera, kUtf8, X, 80, 3},
    {"\033[c", kEspera, kUtf8, X, 77, 3},
    {"\033[d", kEspera, kUtf8, X, 75, 3},
    {"\033Oa", kEspera, kUtf8, X, 72, 3},          // Ctrl+Up
    {"\033Od", kEspera, kUtf8, X, 75, 3},
    // Alt = ESC before the sequence
    {"\033\033[11~", kEspera, kUtf8, X, 104, 6},   // Alt+F1
    {"\033\033[15~", kEspera, kUtf8, X, 108, 6},
    {"\033\033[21~", kEspera, kUtf8, X, 113, 6},   // Alt+F10
    {"\033\033[23~", kEspera, kUtf8, X, 139, 6},   // Alt+F11
    {"\033\033[25~", kEspera, kUtf8, X, 106, 6},   // Alt+Shift+F3
    {"\033\033[11^", kEspera, kUtf8, X, 104, 6},   // Alt+Ctrl+F1
    {"\033\033OP", kEspera, kUtf8, X, 104, 4},
    {"\033\033[A", kEspera, kUtf8, X, 72, 4},      // Alt+Up: plain Up
    {"\033\033[3~", kEspera, kUtf8, X, 83, 5},
    {"\033\033OM", kEspera, kUtf8, C, 13, 4},
    {"\033\033[99~", kEspera, kUtf8, N, 0, 6},

    // ---- Linux console
    {"\033[[A", kEspera, kUtf8, X, 59, 4},
    {"\033[[B", kEspera, kUtf8, X, 60, 4},
    {"\033[[C", kEspera, kUtf8, X, 61, 4},
    {"\033[[D", kEspera, kUtf8, X, 62, 4},
    {"\033[[E", kEspera, kUtf8, X, 63, 4},
    {"\033[[Ex", kEspera, kUtf8, X, 63, 4},
    {"\033[[Z", kEspera, kUtf8, N, 0, 4},
    {"\033[[\r", kEspera, kUtf8, N, 0, 3},

    // ---- Alt + letter or digit
    {"\033q", kEspera, kUtf8, X, 16, 2},
    {"\033w", kEspera, kUtf8, X, 17, 2},
    {"\033p", kEspera, kUtf8, X, 25, 2},
    {"\033a", kEspera, kUtf8, X, 30, 2},
    {"\033A", kEspera, kUtf8, X, 30, 2},
    {"\033l", kEspera, kUtf8, X, 38, 2},
    {"\033z", kEspera, kUtf8, X, 44, 2},
    {"\033n", kEspera, kUtf8, X, 49, 2},
    {"\033N", kEspera, kUtf8, X, 49, 2},
    {"\033m", kEspera, kUtf8, X, 50, 2},
    {"\033M", kEspera, kUtf8, X, 50, 2},
    {"\0331", kEspera, kUtf8, X, 120, 2},
    {"\0339", kEspera, kUtf8, X, 128, 2},
    {"\0330", kEspera, kUtf8, X, 129, 2},
    {"\033-", kEspera, kUtf8, X, 130, 2},
    {"\033=", kEspera, kUtf8, X, 131, 2},
    {"\033ax", kEspera, kUtf8, X, 30, 2},
    {"\033,", kEspera, kUtf8, N, 0, 2},            // Alt + other: no key
    {"\033 ", kEspera, kUtf8, N, 0, 2},
    {"\033ñ", kEspera, kUtf8, N, 0, 3},
    {"\033€", kEspera, kUtf8, N, 0, 4},
    {"\033\xc3" "A", kEspera, kUtf8, N, 0, 2},
    {"\033\xf1", kEspera, kLatin1, N, 0, 2},

    // ---- Unknown sequences: swallowed whole
    {"\033[99~", kEspera, kUtf8, N, 0, 5},
    {"\033[~", kEspera, kUtf8, N, 0, 3},
    {"\033[200~", kEspera, kUtf8, N, 0, 6},        // bracketed paste
    {"\033[201~", kEspera, kUtf8, N, 0, 6},
    {"\033[200~x", kEspera, kUtf8, N, 0, 6},
    {"\033[5A", kEspera, kUtf8, N, 0, 4},
    {"\033[1;2;3A", kEspera, kUtf8, N, 0, 8},
    {"\033[?1;2c", kEspera, kUtf8, N, 0, 7},       // a terminal's reply
    {"\033[?1;2$y", kEspera, kUtf8, N, 0, 8},      // '$' here is no end
    {"\033[12;40R", kEspera, kUtf8, N, 0, 8},      // cursor report
    {"\033[<0;10;20M", kEspera, kUtf8, N, 0, 11},  // SGR mouse
    {"\033[M !!x", kEspera, kUtf8, N, 0, 6},       // X10 mouse
    {"\033[M\xe0\xe0\xe0", kEspera, kUtf8, N, 0, 6},
    {"\033[Mab\x03", kEspera, kUtf8, N, 0, 5},
    {"\033[1 q", kEspera, kUtf8, N, 0, 5},
    {"\033[E", kEspera, kUtf8, N, 0, 3},           // keypad 5
    {"\033[G", kEspera, kUtf8, N, 0, 3},
    {"\033[u", kEspera, kUtf8, N, 0, 3},
    {"\033Oz", kEspera, kUtf8, N, 0, 3},
    {"\033OE", kEspera, kUtf8, N, 0, 3},
    {"\033O?", kEspera, kUtf8, N, 0, 3},

    // ---- A control byte, ESC or non-ASCII byte ends a partial sequence
    {"\033[1;5\x03", kEspera, kUtf8, N, 0, 5},
    {"\033[1\033[A", kEspera, kUtf8, N, 0, 3},
    {"\033[\r", kEspera, kUtf8, N, 0, 2},
    {"\033O\r", kEspera, kUtf8, N, 0, 2},
    {"\033O1\x7f", kEspera, kUtf8, N, 0, 3},
    {"\033[\xc3\xb1", kEspera, kUtf8, N, 0, 2},
    {"\033\033[1\r", kEspera, kUtf8, N, 0, 4},
    {"\x9b\r", kEspera, kLatin1, N, 0, 1},
};
// clang-format on

TEST(Teclas, TheTable) {
  for (const Caso& caso : kCasos) {
    SCOPED_TRACE(Hex(caso.bytes) + (caso.sin_mas ? " (sin mas)" : "") +
                 (caso.utf8 ? "" : " (Latin-1)"));
    const Resultado r = Decodificar(caso.bytes, caso.sin_mas, caso.utf8);
    if (caso.codigo == kIncompleta) {
      EXPECT_FALSE(r.completa);
      continue;
    }
    EXPECT_TRUE(r.completa);
    EXPECT_EQ(r.tecla.clase, caso.clase);
    EXPECT_EQ(r.tecla.codigo, caso.codigo);  // 0 for Nada
    EXPECT_EQ(r.usados, caso.usados);
  }
}

// A complete key does not change when the wait has expired.
TEST(Teclas, WithoutMoreACompleteKeyDoesNotChange) {
  for (const Caso& caso : kCasos) {
    if (caso.sin_mas || caso.codigo == kIncompleta) continue;
    SCOPED_TRACE(Hex(caso.bytes));
    const Resultado r = Decodificar(caso.bytes, true, caso.utf8);
    EXPECT_TRUE(r.completa);
    EXPECT_EQ(r.tecla.clase, caso.clase);
    EXPECT_EQ(r.usados, caso.usados);
  }
}

struct Clave {
  Clase clase;
  int codigo;
  bool operator==(const Clave&) const = default;
};

// Decodes a whole buffer, as the caller does once no more bytes come.
std::vector<Clave> Todas(std::string_view s, bool utf8 = true) {
  std::vector<Clave> claves;
  while (!s.empty()) {
    Resultado r = Decodificar(s, false, utf8);
    if (!r.completa) r = Decodificar(s, true, utf8);
    if (!r.completa || r.usados == 0 || r.usados > s.size()) {
      ADD_FAILURE() << "no progress at " << Hex(s);
      break;
    }
    if (r.tecla.clase != Clase::Nada) claves.push_back({r.tecla.clase, r.tecla.codigo});
    s.remove_prefix(r.usados);
  }
  return claves;
}

TEST(Teclas, SeveralKeysInOneRead) {
  EXPECT_EQ(Todas("a\033[Ab\r\n\033[1;5\x03x\033"), (std::vector<Clave>{{Clase::Caracter, 'a'},
                                                                        {Clase::Extendida, 72},
                                                                        {Clase::Caracter, 'b'},
                                                                        {Clase::Caracter, 13},
                                                                        {Clase::Interrupcion, 3},
                                                                        {Clase::Caracter, 'x'},
                                                                        {Clase::Caracter, 27}}));
  // A paste: the markers vanish, the text stays characters.
  EXPECT_EQ(
      Todas("\033[200~hé\r\033[201~"),
      (std::vector<Clave>{{Clase::Caracter, 'h'}, {Clase::Caracter, 0x82}, {Clase::Caracter, 13}}));
  // An interrupted sequence: the next key is intact.
  EXPECT_EQ(Todas("\033[1\033OP\033O\033[[A"),
            (std::vector<Clave>{{Clase::Extendida, 59}, {Clase::Extendida, 59}}));
  // Esc pressed twice, then Alt+N.
  EXPECT_EQ(
      Todas("\033\033\033n"),
      (std::vector<Clave>{{Clase::Caracter, 27}, {Clase::Caracter, 27}, {Clase::Extendida, 49}}));
}

TEST(Teclas, LongestSequence) {
  const std::string largo = "\033[" + std::string(40, '1');
  Resultado r = Decodificar(largo, false, true);
  EXPECT_TRUE(r.completa);
  EXPECT_EQ(r.tecla.clase, Clase::Nada);
  EXPECT_EQ(r.usados, 32u);

  const std::string casi = "\033[" + std::string(29, '1');  // 31 bytes
  EXPECT_FALSE(Decodificar(casi, false, true).completa);
  r = Decodificar(casi + "~", false, true);
  EXPECT_TRUE(r.completa);
  EXPECT_EQ(r.usados, 32u);

  const std::string justo = "\033[" + std::string(30, '1');  // 32 bytes
  r = Decodificar(justo, false, true);
  EXPECT_TRUE(r.completa);
  EXPECT_EQ(r.usados, 32u);

  r = Decodificar("\033O" + std::string(40, ';'), false, true);
  EXPECT_TRUE(r.completa);
  EXPECT_EQ(r.usados, 32u);
}

// Random byte strings, weighted towards the bytes of escape sequences.
std::string Aleatoria(std::mt19937& azar) {
  static constexpr std::string_view kPiezas[] = {
      "\033", "[",    "O",    "1",    "2",    ";",    "5",    "~",    "^",
      "$",    "@",    "A",    "P",    "M",    "[",    "\r",   "\n",   "\x03",
      "\x7f", "\x9b", "\x8f", "\xc3", "\xb1", "\xe2", "\x82", "\xf0", "\x9f",
      "\xff", "\x80", "a",    " ",    "?",    "<",    "\0"sv};
  std::uniform_int_distribution<int> largo(1, 40);
  std::uniform_int_distribution<std::size_t> pieza(0, std::size(kPiezas));
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  for (int n = largo(azar); n > 0; --n) {
    const std::size_t k = pieza(azar);
    if (k == std::size(kPiezas))
      s += static_cast<char>(byte(azar));
    else
      s += kPiezas[k];
  }
  return s;
}

// The bytes in a heap block of their own size, so that the sanitizer sees
// a read past the end.
struct Exacta {
  explicit Exacta(std::string_view s) : datos(new char[s.size()]), vista(datos.get(), s.size()) {
    s.copy(datos.get(), s.size());
  }
  std::unique_ptr<char[]> datos;
  std::string_view vista;
};

TEST(Teclas, AlwaysAdvancesAndNeverLeavesTheBuffer) {
  std::mt19937 azar(20240611);
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    const Exacta entrada(Aleatoria(azar));
    const bool utf8 = vuelta % 2 == 0;
    std::string_view resto = entrada.vista;
    std::size_t llamadas = 0;
    while (!resto.empty()) {
      ASSERT_LE(++llamadas, entrada.vista.size()) << Hex(entrada.vista);
      Resultado r = Decodificar(resto, false, utf8);
      if (!r.completa) {
        // Only a short tail can be waiting for more.
        ASSERT_LE(resto.size(), 32u) << Hex(resto);
        r = Decodificar(resto, true, utf8);
        ASSERT_TRUE(r.completa) << Hex(resto);
      }
      ASSERT_GE(r.usados, 1u) << Hex(resto);
      ASSERT_LE(r.usados, resto.size()) << Hex(resto);
      resto.remove_prefix(r.usados);
    }
  }
}

// A key decoded from the first bytes of a buffer is the same key when more
// bytes follow: the decoder never settles too early. (CR is the one
// exception: an LF right after it joins it.)
TEST(Teclas, MoreBytesDoNotChangeACompleteKey) {
  std::mt19937 azar(7);
  int comparadas = 0;
  for (int vuelta = 0; vuelta < 5000; ++vuelta) {
    const std::string s = Aleatoria(azar);
    const bool utf8 = vuelta % 2 == 0;
    const Resultado entera = Decodificar(s, false, utf8);
    for (std::size_t k = 1; k < s.size(); ++k) {
      const Exacta prefijo(std::string_view(s).substr(0, k));
      const Resultado r = Decodificar(prefijo.vista, false, utf8);
      if (!r.completa) continue;
      if (k == 1 && s[0] == '\r') continue;
      ++comparadas;
      ASSERT_TRUE(entera.completa) << Hex(s) << " / " << k;
      ASSERT_EQ(r.usados, entera.usados) << Hex(s) << " / " << k;
      ASSERT_EQ(r.tecla.clase, entera.tecla.clase) << Hex(s) << " / " << k;
      ASSERT_EQ(r.tecla.codigo, entera.tecla.codigo) << Hex(s) << " / " << k;
      break;
    }
  }
  EXPECT_GT(comparadas, 1000);  // the property was really put to the test
}

}  // namespace
