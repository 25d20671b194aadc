// The key decoder: the byte sequences that xterm, VTE, konsole, rxvt,
// screen, tmux and the Linux console send for keys, turned into PC keys.
// The sequences and their scan codes are one table, kMapa; the code around
// it splits a sequence into its introducer, numbers and final byte.
//
// How it settles what terminals leave open:
// - Modifiers on the editing keys and arrows (CSI 1;5A, CSI 3;5~, rxvt
//   CSI 7$, Alt prefix) are dropped: the plain key's code.
// - Modified function keys follow the PC BIOS: when several modifiers are
//   held, Alt wins over Ctrl, Ctrl over Shift. Meta (xterm m bit 8) counts
//   as Alt; lock bits (kitty's 64, 128) are ignored. F11 and F12 take the
//   PC's codes as well: Shift 135/136, Ctrl 137/138, Alt 139/140.
// - rxvt/Linux collisions: CSI 23~/24~ are F11/F12 (not Shift+F1/F2);
//   CSI 25~..34~ are Shift+F3..F10. CSI 1;2R and CSI 1;5R are Shift+F3 and
//   Ctrl+F3, like a cursor position report for row 1 (not asked for).
// - Alt+letter and Alt+digit give the PC codes; Alt+'-' 130 and Alt+'='
//   131 as on the PC; Alt with any other printable byte or a non-ASCII
//   character gives no key (Nada, all its bytes used), as the PC BIOS.
// - ESC followed by a control byte, by DEL, or by ESC that does not start
//   a sequence (ESC ESC x) is the key Esc (character 27, one byte); the next
//   byte is decoded afresh. So Esc then Enter typed ahead give 27 then 13.
// - Byte 0 (Ctrl-@, Ctrl-Space) is the extended key 3, as on the PC.
// - Shift+Tab (CSI Z) is the extended key 15, as on the PC.
// - SS3 keypad keys in application keypad mode give their characters
//   (SS3 p..y digits, j * k + l , m - n . o / X = and SS3 M Enter).
// - A non-ASCII character whose code page 437 byte is a control byte
//   (below 32: U+266A "♪" is 13, U+2190 "←" is 27, "§" is 21) gives no
//   key, so that a pasted glyph never acts as Enter, Backspace or Esc.
// - On input that is not UTF-8, 0x9B and 0x8F are the 8-bit CSI and SS3.
// - A sequence never runs past kMaximo bytes: the first kMaximo bytes are
//   dropped whole and the decoding goes on after them.
// - X10 mouse: CSI M and three bytes; a byte below 32 among them (which
//   X10 never sends) ends the report early.
#include "consola/teclas.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cp437/cp437.h"

namespace teclas {
namespace {

// Longest sequence, its ESC (and an Alt ESC) included.
constexpr std::size_t kMaximo = 32;

// The PC's code for Ctrl-@ (byte 0), an extended key.
constexpr std::uint8_t kCtrlArroba = 3;

// Modifier bits, as in xterm's parameter m = 1 + bits.
constexpr unsigned kMayus = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;

unsigned char En(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

Resultado Hecha(Clase clase, std::uint8_t codigo, std::size_t usados) {
  return {true, {clase, codigo}, usados};
}
Resultado Caracter(unsigned codigo, std::size_t usados) {
  return Hecha(Clase::Caracter, static_cast<std::uint8_t>(codigo), usados);
}
Resultado Extendida(unsigned codigo, std::size_t usados) {
  return Hecha(Clase::Extendida, static_cast<std::uint8_t>(codigo), usados);
}
Resultado Nada(std::size_t usados) { return Hecha(Clase::Nada, 0, usados); }

// The whole buffer is the start of a longer key: wait for more, or drop it
// when no more will come.
Resultado Falta(std::string_view b, bool sin_mas) {
  if (sin_mas) return Nada(b.size());
  return {false, {}, 0};
}

// A byte that cannot be part of an escape sequence: it ends the partial
// sequence before it and is decoded afresh (controls, DEL, non-ASCII).
bool Corta(unsigned char c) { return c < 0x20 || c >= 0x7F; }

// ---- The key map -----------------------------------------------------------

// The shape of a key's sequence, after its introducer.
enum class Forma : std::uint8_t {
  Letra,      // CSI [1[;m]] letter: CSI A, CSI 1;5P (first number 1 or none)
  LetraSola,  // CSI letter with no numbers at all: rxvt's CSI a
  Numero,     // CSI n [;m] ~ (also rxvt's n^ n$ n@)
  Ss3,        // SS3 [n[;m]] letter: SS3 P, SS3 2P, SS3 1;2P
  Linux,      // CSI [ letter: the Linux console's F1..F5
};

// One row per sequence: the PC scan code of the key alone and with each
// modifier. When several modifiers are held, Alt wins over Ctrl, Ctrl over
// Shift, as on the PC. Modifiers on the editing keys and arrows are dropped
// (all four codes the same).
struct Fila {
  Forma forma;
  std::uint8_t numero;  // Numero: n; else 0
  char final;           // the letter; '~' for Numero
  std::uint8_t sola, mayus, ctrl, alt;
};

constexpr Fila kMapa[] = {
    // Arrows and editing keys, xterm family (normal and app-cursor mode)
    {Forma::Letra, 0, 'A', 72, 72, 72, 72},  // Up
    {Forma::Letra, 0, 'B', 80, 80, 80, 80},  // Down
    {Forma::Letra, 0, 'C', 77, 77, 77, 77},  // Right
    {Forma::Letra, 0, 'D', 75, 75, 75, 75},  // Left
    {Forma::Letra, 0, 'H', 71, 71, 71, 71},  // Home
    {Forma::Letra, 0, 'F', 79, 79, 79, 79},  // End
    {Forma::Letra, 0, 'Z', 15, 15, 15, 15},  // Shift+Tab
    {Forma::Ss3, 0, 'A', 72, 72, 72, 72},
    {Forma::Ss3, 0, 'B', 80, 80, 80, 80},
    {Forma::Ss3, 0, 'C', 77, 77, 77, 77},
    {Forma::Ss3, 0, 'D', 75, 75, 75, 75},
    {Forma::Ss3, 0, 'H', 71, 71, 71, 71},
    {Forma::Ss3, 0, 'F', 79, 79, 79, 79},
    // rxvt: Shift+arrows CSI a..d, Ctrl+arrows SS3 a..d
    {Forma::LetraSola, 0, 'a', 72, 72, 72, 72},
    {Forma::LetraSola, 0, 'b', 80, 80, 80, 80},
    {Forma::LetraSola, 0, 'c', 77, 77, 77, 77},
    {Forma::LetraSola, 0, 'd', 75, 75, 75, 75},
    {Forma::Ss3, 0, 'a', 72, 72, 72, 72},
    {Forma::Ss3, 0, 'b', 80, 80, 80, 80},
    {Forma::Ss3, 0, 'c', 77, 77, 77, 77},
    {Forma::Ss3, 0, 'd', 75, 75, 75, 75},
    // VT220 editing keys: Home 1~ (screen, tmux, Linux) and 7~ (rxvt),
    // End 4~ and 8~
    {Forma::Numero, 1, '~', 71, 71, 71, 71},
    {Forma::Numero, 7, '~', 71, 71, 71, 71},
    {Forma::Numero, 4, '~', 79, 79, 79, 79},
    {Forma::Numero, 8, '~', 79, 79, 79, 79},
    {Forma::Numero, 2, '~', 82, 82, 82, 82},  // Ins
    {Forma::Numero, 3, '~', 83, 83, 83, 83},  // Del
    {Forma::Numero, 5, '~', 73, 73, 73, 73},  // PgUp
    {Forma::Numero, 6, '~', 81, 81, 81, 81},  // PgDn
    // F1..F4: xterm SS3 P..S and CSI 1;m P..S; rxvt, xterm-r6 CSI 11~..14~
    {Forma::Ss3, 0, 'P', 59, 84, 94, 104},
    {Forma::Ss3, 0, 'Q', 60, 85, 95, 105},
    {Forma::Ss3, 0, 'R', 61, 86, 96, 106},
    {Forma::Ss3, 0, 'S', 62, 87, 97, 107},
    {Forma::Letra, 0, 'P', 59, 84, 94, 104},
    {Forma::Letra, 0, 'Q', 60, 85, 95, 105},
    {Forma::Letra, 0, 'R', 61, 86, 96, 106},
    {Forma::Letra, 0, 'S', 62, 87, 97, 107},
    {Forma::Numero, 11, '~', 59, 84, 94, 104},
    {Forma::Numero, 12, '~', 60, 85, 95, 105},
    {Forma::Numero, 13, '~', 61, 86, 96, 106},
    {Forma::Numero, 14, '~', 62, 87, 97, 107},
    // F5..F10: CSI 15~, 17~..21~ everywhere
    {Forma::Numero, 15, '~', 63, 88, 98, 108},
    {Forma::Numero, 17, '~', 64, 89, 99, 109},
    {Forma::Numero, 18, '~', 65, 90, 100, 110},
    {Forma::Numero, 19, '~', 66, 91, 101, 111},
    {Forma::Numero, 20, '~', 67, 92, 102, 112},
    {Forma::Numero, 21, '~', 68, 93, 103, 113},
    // F11, F12 (also rxvt's and Linux's Shift+F1, Shift+F2: the same bytes)
    {Forma::Numero, 23, '~', 133, 135, 137, 139},
    {Forma::Numero, 24, '~', 134, 136, 138, 140},
    // rxvt and Linux Shift+F3..F10: CSI 25~ 26~ 28~ 29~ 31~..34~
    {Forma::Numero, 25, '~', 86, 86, 96, 106},
    {Forma::Numero, 26, '~', 87, 87, 97, 107},
    {Forma::Numero, 28, '~', 88, 88, 98, 108},
    {Forma::Numero, 29, '~', 89, 89, 99, 109},
    {Forma::Numero, 31, '~', 90, 90, 100, 110},
    {Forma::Numero, 32, '~', 91, 91, 101, 111},
    {Forma::Numero, 33, '~', 92, 92, 102, 112},
    {Forma::Numero, 34, '~', 93, 93, 103, 113},
    // Linux console F1..F5: CSI [A..[E (Alt+Fn never arrives there; an
    // ESC before it is taken as Alt all the same)
    {Forma::Linux, 0, 'A', 59, 59, 59, 104},
    {Forma::Linux, 0, 'B', 60, 60, 60, 105},
    {Forma::Linux, 0, 'C', 61, 61, 61, 106},
    {Forma::Linux, 0, 'D', 62, 62, 62, 107},
    {Forma::Linux, 0, 'E', 63, 63, 63, 108},
};

// rxvt's suffixes in place of '~': '^' Ctrl, '$' Shift, '@' Ctrl+Shift.
struct Sufijo {
  char final;
  unsigned mods;
};
constexpr Sufijo kSufijos[] = {{'~', 0}, {'^', kCtrl}, {'$', kMayus}, {'@', kCtrl | kMayus}};

// Keypad keys in application keypad mode: SS3 and a letter, giving a
// character.
struct Teclado {
  char final;
  char caracter;
};
constexpr Teclado kTeclado[] = {
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
    {'w', '7'}, {'x', '8'}, {'y', '9'}, {'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','},
    {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='}, {'I', 9},   {' ', ' '},
};

// Alt with a letter, a digit, '-' or '=': ESC and the key's byte. Capitals
// give the same codes (Alt+Shift+letter).
struct ConAlt {
  char caracter;
  std::uint8_t codigo;
};
constexpr ConAlt kConAlt[] = {
    {'q', 16},  {'w', 17},  {'e', 18},  {'r', 19},  {'t', 20},  {'y', 21},  {'u', 22},  {'i', 23},
    {'o', 24},  {'p', 25},  {'a', 30},  {'s', 31},  {'d', 32},  {'f', 33},  {'g', 34},  {'h', 35},
    {'j', 36},  {'k', 37},  {'l', 38},  {'z', 44},  {'x', 45},  {'c', 46},  {'v', 47},  {'b', 48},
    {'n', 49},  {'m', 50},  {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125},
    {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
};

// The map's row for a sequence, or none.
const Fila* Buscar(Forma forma, unsigned long numero, unsigned char final) {
  for (const Fila& f : kMapa)
    if (f.forma == forma && f.numero == numero && static_cast<unsigned char>(f.final) == final)
      return &f;
  return nullptr;
}

// The row's key with the modifiers held: Alt > Ctrl > Shift.
Resultado DeFila(const Fila* f, unsigned mods, std::size_t usados) {
  if (f == nullptr) return Nada(usados);
  if (mods & kAlt) return Extendida(f->alt, usados);
  if (mods & kCtrl) return Extendida(f->ctrl, usados);
  if (mods & kMayus) return Extendida(f->mayus, usados);
  return Extendida(f->sola, usados);
}

// Modifier bits from xterm's parameter m (1 + bits; 1 or absent: none).
unsigned ModsDe(unsigned long m) {
  if (m < 2) return 0;
  const unsigned long bits = m - 1;
  unsigned mods = static_cast<unsigned>(bits & (kMayus | kAlt | kCtrl));
  if (bits & kMeta) mods |= kAlt;
  return mods;
}

// The numeric parameters of a sequence: digits separated by ';', with
// ':' sub-parameters ignored. Anything else (private markers, intermediate
// bytes) makes the sequence unknown.
struct Parametros {
  bool validos = true;
  std::size_t cuantos = 0;  // 0 when the parameter string is empty
  bool presente[2] = {false, false};
  unsigned long valor[2] = {0, 0};
};

Parametros LeerParametros(std::string_view s) {
  Parametros p;
  if (s.empty()) return p;
  p.cuantos = 1;
  bool sub = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ';') {
      ++p.cuantos;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9') {
      if (sub || p.cuantos > 2) continue;
      const std::size_t k = p.cuantos - 1;
      p.presente[k] = true;
      if (p.valor[k] < 100000) p.valor[k] = p.valor[k] * 10 + (c - '0');
    } else {
      p.validos = false;
    }
  }
  return p;
}

// First parameter absent or 1: the form of CSI 1;m A and its relatives.
bool UnoOVacio(const Parametros& p) { return !p.presente[0] || p.valor[0] == 1; }

// A complete CSI sequence: parameter bytes `cuerpo`, final byte `final`;
// `extra` holds Alt when an ESC came before the sequence.
Resultado BuscarCsi(std::string_view cuerpo, unsigned char final, unsigned extra,
                    std::size_t usados) {
  const Parametros p = LeerParametros(cuerpo);
  if (!p.validos || p.cuantos > 2) return Nada(usados);
  const unsigned mods = (p.cuantos == 2 ? ModsDe(p.valor[1]) : 0) | extra;
  for (const Sufijo& s : kSufijos) {
    if (static_cast<unsigned char>(s.final) != final) continue;
    if (!p.presente[0]) return Nada(usados);
    return DeFila(Buscar(Forma::Numero, p.valor[0], '~'), mods | s.mods, usados);
  }
  if (const Fila* f = Buscar(Forma::Letra, 0, final))
    return UnoOVacio(p) ? DeFila(f, mods, usados) : Nada(usados);
  if (const Fila* f = Buscar(Forma::LetraSola, 0, final))
    return p.cuantos == 0 ? DeFila(f, mods, usados) : Nada(usados);
  return Nada(usados);  // 200~ and 201~ (bracketed paste), and the unknown
}

// CSI: `i0` is the index of the first byte after the introducer
// (ESC [, or 0x9B).
Resultado Csi(std::string_view b, std::size_t i0, bool sin_mas, unsigned extra) {
  const std::size_t n = b.size();
  if (i0 >= n) return Falta(b, sin_mas);
  const unsigned char primero = En(b, i0);
  if (primero == '[') {  // Linux console F1..F5: CSI [ A..E
    if (i0 + 1 >= n) return Falta(b, sin_mas);
    const unsigned char c = En(b, i0 + 1);
    if (Corta(c)) return Nada(i0 + 1);
    return DeFila(Buscar(Forma::Linux, 0, c), extra, i0 + 2);
  }
  if (primero == 'M') {  // X10 mouse report: three raw bytes follow
    for (std::size_t k = i0 + 1; k < i0 + 4; ++k) {
      if (k >= n) return Falta(b, sin_mas);
      if (En(b, k) < 0x20) return Nada(k);
    }
    return Nada(i0 + 4);
  }
  bool solo_cifras = true;  // parameters so far are digits only
  for (std::size_t i = i0;; ++i) {
    if (i >= kMaximo) return Nada(i);
    if (i >= n) return Falta(b, sin_mas);
    const unsigned char c = En(b, i);
    if (Corta(c)) return Nada(i);
    // rxvt's '$' is an intermediate byte by the standard, but right after
    // plain digits it ends the key (CSI 7$).
    const bool final = (c >= 0x40 && c <= 0x7E) || (c == '$' && i > i0 && solo_cifras);
    if (final) return BuscarCsi(b.substr(i0, i - i0), c, extra, i + 1);
    if (c < '0' || c > '9') solo_cifras = false;
  }
}

// SS3: `i0` is the index of the first byte after the introducer
// (ESC O, or 0x8F). Digits and ';' may come before the final byte.
Resultado Ss3(std::string_view b, std::size_t i0, bool sin_mas, unsigned extra) {
  const std::size_t n = b.size();
  std::size_t i = i0;
  for (;; ++i) {
    if (i >= kMaximo) return Nada(i);
    if (i >= n) return Falta(b, sin_mas);
    const unsigned char c = En(b, i);
    if (Corta(c)) return Nada(i);
    if (c < '0' || c > ';') break;  // not a digit, ':' or ';'
  }
  const unsigned char final = En(b, i);
  const std::size_t usados = i + 1;
  const Parametros p = LeerParametros(b.substr(i0, i - i0));
  if (!p.validos || p.cuantos > 2) return Nada(usados);
  // SS3 2P (xterm-xfree86) has the modifier alone; SS3 1;2P as CSI.
  const unsigned mods = (p.cuantos == 2   ? ModsDe(p.valor[1])
                         : p.cuantos == 1 ? ModsDe(p.valor[0])
                                          : 0) |
                        extra;
  if (const Fila* f = Buscar(Forma::Ss3, 0, final)) return DeFila(f, mods, usados);
  for (const Teclado& t : kTeclado)
    if (static_cast<unsigned char>(t.final) == final)
      return Caracter(static_cast<unsigned char>(t.caracter), usados);
  return Nada(usados);
}

// How a UTF-8 character at b[i] stands (well-formed by Unicode's table of
// well-formed byte sequences, so that a bad byte is seen at once).
enum class Utf8 { Completo, Incompleto, Malformado };

Utf8 MedirUtf8(std::string_view b, std::size_t i, std::size_t& largo) {
  const unsigned char b0 = En(b, i);
  unsigned char minimo = 0x80, maximo = 0xBF;  // range of the second byte
  largo = 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    largo = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    largo = 3;
    if (b0 == 0xE0) minimo = 0xA0;  // no overlong forms
    if (b0 == 0xED) maximo = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    largo = 4;
    if (b0 == 0xF0) minimo = 0x90;
    if (b0 == 0xF4) maximo = 0x8F;  // nothing past U+10FFFF
  } else {
    return Utf8::Malformado;
  }
  for (std::size_t k = 1; k < largo; ++k) {
    if (i + k >= b.size()) return Utf8::Incompleto;
    const unsigned char c = En(b, i + k);
    if (c < (k == 1 ? minimo : 0x80) || c > (k == 1 ? maximo : 0xBF)) return Utf8::Malformado;
  }
  return Utf8::Completo;
}

// A typed character given by its code point.
Resultado DeCodigo(char32_t punto, std::size_t usados) {
  const int byte = cp437::ByteDe(punto);
  if (byte < 0x20) return Nada(usados);  // none, or a control glyph
  return Caracter(static_cast<unsigned>(byte), usados);
}

// Alt + a printable ASCII byte.
Resultado ConAltDe(unsigned char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (const ConAlt& k : kConAlt)
    if (static_cast<unsigned char>(k.caracter) == c) return Extendida(k.codigo, 2);
  return Nada(2);
}

// Everything that starts with ESC (b[0] is 27).
Resultado Escape(std::string_view b, bool sin_mas, bool utf8) {
  const std::size_t n = b.size();
  if (n == 1) return sin_mas ? Caracter(27, 1) : Falta(b, sin_mas);
  const unsigned char c = En(b, 1);
  if (c == '[') return Csi(b, 2, sin_mas, 0);
  if (c == 'O') return Ss3(b, 2, sin_mas, 0);
  if (c == 0x1B || (!utf8 && (c == 0x9B || c == 0x8F))) {
    // Alt + a key that is itself a sequence: ESC ESC [ ..., ESC ESC O ...
    if (c == 0x1B) {
      if (n == 2) return sin_mas ? Caracter(27, 1) : Falta(b, sin_mas);
      const unsigned char d = En(b, 2);
      if (d == '[') return Csi(b, 3, sin_mas, kAlt);
      if (d == 'O') return Ss3(b, 3, sin_mas, kAlt);
      return Caracter(27, 1);  // Esc; the second ESC starts afresh
    }
    return c == 0x9B ? Csi(b, 2, sin_mas, kAlt) : Ss3(b, 2, sin_mas, kAlt);
  }
  if (Corta(c) && c < 0x80) return Caracter(27, 1);  // Esc, then a control
  if (c < 0x80) return ConAltDe(c);
  // Alt + a non-ASCII character: no key.
  if (!utf8) return Nada(2);
  std::size_t largo = 1;
  switch (MedirUtf8(b, 1, largo)) {
    case Utf8::Incompleto:
      return Falta(b, sin_mas);
    case Utf8::Malformado:
      return Nada(2);
    case Utf8::Completo:
      break;
  }
  return Nada(1 + largo);
}

}  // namespace

Resultado Decodificar(std::string_view bytes, bool sin_mas, bool utf8) {
  if (bytes.empty()) return {false, {}, 0};
  const unsigned char b0 = En(bytes, 0);
  switch (b0) {
    case 0:
      return Extendida(kCtrlArroba, 1);
    case 3:
      return Hecha(Clase::Interrupcion, 3, 1);
    case 8:
    case 0x7F:
      return Caracter(8, 1);
    case 10:
      return Caracter(13, 1);
    case 13:
      return Caracter(13, bytes.size() > 1 && En(bytes, 1) == 10 ? 2 : 1);
    case 0x1B:
      return Escape(bytes, sin_mas, utf8);
    default:
      break;
  }
  if (b0 < 0x80) return Caracter(b0, 1);
  if (!utf8) {
    if (b0 == 0x9B) return Csi(bytes, 1, sin_mas, 0);
    if (b0 == 0x8F) return Ss3(bytes, 1, sin_mas, 0);
    return DeCodigo(b0, 1);  // Latin-1: the byte is the code point
  }
  std::size_t largo = 1;
  switch (MedirUtf8(bytes, 0, largo)) {
    case Utf8::Incompleto:
      return Falta(bytes, sin_mas);
    case Utf8::Malformado:
      return Nada(1);
    case Utf8::Completo:
      break;
  }
  std::size_t leidos = 0;
  const char32_t punto = cp437::LeerUtf8(bytes, 0, leidos);
  return DeCodigo(punto, largo);
}

}  // namespace teclas
