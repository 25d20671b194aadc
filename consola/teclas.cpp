// The key decoder. Facts on the sequences: /work/shared/terminal-keys.md.
//
// Choices this file makes (where the brief left them open):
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

#include "consola/cp437.h"

namespace teclas {
namespace {

// Longest sequence, its ESC (and an Alt ESC) included.
constexpr std::size_t kMaximo = 32;

// PC scan codes of the keys that are not function keys.
constexpr std::uint8_t kCtrlArroba = 3;
constexpr std::uint8_t kTabInverso = 15;
constexpr std::uint8_t kInicio = 71;
constexpr std::uint8_t kArriba = 72;
constexpr std::uint8_t kRePag = 73;
constexpr std::uint8_t kIzquierda = 75;
constexpr std::uint8_t kDerecha = 77;
constexpr std::uint8_t kFin = 79;
constexpr std::uint8_t kAbajo = 80;
constexpr std::uint8_t kAvPag = 81;
constexpr std::uint8_t kInsertar = 82;
constexpr std::uint8_t kSuprimir = 83;

// Modifier bits, as in xterm's parameter m = 1 + bits.
constexpr unsigned kMayus = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;

unsigned char En(std::string_view b, std::size_t i) {
  return static_cast<unsigned char>(b[i]);
}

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

// Function key n (1..12) with modifiers; Alt > Ctrl > Shift.
std::uint8_t CodigoF(unsigned n, unsigned mods) {
  if (n >= 11) {
    const unsigned base = n == 11 ? 133 : 134;  // F11 133, F12 134
    if (mods & kAlt) return static_cast<std::uint8_t>(base + 6);
    if (mods & kCtrl) return static_cast<std::uint8_t>(base + 4);
    if (mods & kMayus) return static_cast<std::uint8_t>(base + 2);
    return static_cast<std::uint8_t>(base);
  }
  if (mods & kAlt) return static_cast<std::uint8_t>(103 + n);
  if (mods & kCtrl) return static_cast<std::uint8_t>(93 + n);
  if (mods & kMayus) return static_cast<std::uint8_t>(83 + n);
  return static_cast<std::uint8_t>(58 + n);
}

// The code of an extended key pressed with Alt (an ESC before its
// sequence): function keys take their Alt code, other keys stay.
std::uint8_t ConAlt(std::uint8_t codigo) {
  if (codigo >= 59 && codigo <= 68) return codigo - 59 + 104;   // Fn
  if (codigo >= 84 && codigo <= 93) return codigo - 84 + 104;   // Shift+Fn
  if (codigo >= 94 && codigo <= 103) return codigo - 94 + 104;  // Ctrl+Fn
  if (codigo == 133 || codigo == 135 || codigo == 137) return 139;
  if (codigo == 134 || codigo == 136 || codigo == 138) return 140;
  return codigo;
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
  std::size_t cuantos = 0;        // 0 when the parameter string is empty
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
bool UnoOVacio(const Parametros& p) {
  return !p.presente[0] || p.valor[0] == 1;
}

// Keys of the form CSI n ~ (and rxvt's n^ n$ n@), n the first parameter.
Resultado TeclaTilde(unsigned long n, unsigned mods, std::size_t usados) {
  switch (n) {
    case 1: case 7: return Extendida(kInicio, usados);
    case 4: case 8: return Extendida(kFin, usados);
    case 2: return Extendida(kInsertar, usados);
    case 3: return Extendida(kSuprimir, usados);
    case 5: return Extendida(kRePag, usados);
    case 6: return Extendida(kAvPag, usados);
    case 11: case 12: case 13: case 14: case 15:  // F1..F5
      return Extendida(CodigoF(static_cast<unsigned>(n - 10), mods), usados);
    case 17: case 18: case 19: case 20: case 21:  // F6..F10
      return Extendida(CodigoF(static_cast<unsigned>(n - 11), mods), usados);
    case 23: case 24:  // F11, F12 (also rxvt's Shift+F1, Shift+F2)
      return Extendida(CodigoF(static_cast<unsigned>(n - 12), mods), usados);
    case 25: case 26:  // rxvt and Linux Shift+F3, F4
      return Extendida(CodigoF(static_cast<unsigned>(n - 22), mods | kMayus),
                       usados);
    case 28: case 29:  // Shift+F5, F6
      return Extendida(CodigoF(static_cast<unsigned>(n - 23), mods | kMayus),
                       usados);
    case 31: case 32: case 33: case 34:  // Shift+F7..F10
      return Extendida(CodigoF(static_cast<unsigned>(n - 24), mods | kMayus),
                       usados);
    default:  // 200~ and 201~ (bracketed paste) and anything unknown
      return Nada(usados);
  }
}

std::uint8_t Flecha(unsigned char c) {
  switch (c) {
    case 'A': case 'a': return kArriba;
    case 'B': case 'b': return kAbajo;
    case 'C': case 'c': return kDerecha;
    default: return kIzquierda;  // 'D', 'd'
  }
}

// A complete CSI sequence: parameter bytes `cuerpo`, final byte `final`.
Resultado BuscarCsi(std::string_view cuerpo, unsigned char final,
                    std::size_t usados) {
  const Parametros p = LeerParametros(cuerpo);
  if (!p.validos || p.cuantos > 2) return Nada(usados);
  const unsigned mods = p.cuantos == 2 ? ModsDe(p.valor[1]) : 0;
  switch (final) {
    case 'A': case 'B': case 'C': case 'D':
      return UnoOVacio(p) ? Extendida(Flecha(final), usados) : Nada(usados);
    case 'H':
      return UnoOVacio(p) ? Extendida(kInicio, usados) : Nada(usados);
    case 'F':
      return UnoOVacio(p) ? Extendida(kFin, usados) : Nada(usados);
    case 'P': case 'Q': case 'R': case 'S':
      return UnoOVacio(p) ? Extendida(CodigoF(final - 'P' + 1u, mods), usados)
                          : Nada(usados);
    case 'Z':
      return UnoOVacio(p) ? Extendida(kTabInverso, usados) : Nada(usados);
    case 'a': case 'b': case 'c': case 'd':  // rxvt Shift+arrows
      return p.cuantos == 0 ? Extendida(Flecha(final), usados) : Nada(usados);
    case '~': case '^': case '$': case '@': {
      if (!p.presente[0]) return Nada(usados);
      unsigned extra = 0;
      if (final == '^') extra = kCtrl;
      if (final == '$') extra = kMayus;
      if (final == '@') extra = kCtrl | kMayus;
      return TeclaTilde(p.valor[0], mods | extra, usados);
    }
    default:
      return Nada(usados);
  }
}

// CSI: `i0` is the index of the first byte after the introducer
// (ESC [, or 0x9B).
Resultado Csi(std::string_view b, std::size_t i0, bool sin_mas) {
  const std::size_t n = b.size();
  if (i0 >= n) return Falta(b, sin_mas);
  const unsigned char primero = En(b, i0);
  if (primero == '[') {  // Linux console F1..F5: CSI [ A..E
    if (i0 + 1 >= n) return Falta(b, sin_mas);
    const unsigned char c = En(b, i0 + 1);
    if (Corta(c)) return Nada(i0 + 1);
    if (c >= 'A' && c <= 'E')
      return Extendida(CodigoF(c - 'A' + 1u, 0), i0 + 2);
    return Nada(i0 + 2);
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
    const bool final = (c >= 0x40 && c <= 0x7E) ||
                       (c == '$' && i > i0 && solo_cifras);
    if (final) return BuscarCsi(b.substr(i0, i - i0), c, i + 1);
    if (c < '0' || c > '9') solo_cifras = false;
  }
}

// Keypad keys in application keypad mode: SS3 and the key's letter.
int CaracterDeTeclado(unsigned char c) {
  if (c >= 'p' && c <= 'y') return '0' + (c - 'p');
  switch (c) {
    case 'M': return 13;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    case 'I': return 9;
    case ' ': return ' ';
    default: return -1;
  }
}

// SS3: `i0` is the index of the first byte after the introducer
// (ESC O, or 0x8F). Digits and ';' may come before the final byte.
Resultado Ss3(std::string_view b, std::size_t i0, bool sin_mas) {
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
  const unsigned mods = p.cuantos == 2   ? ModsDe(p.valor[1])
                        : p.cuantos == 1 ? ModsDe(p.valor[0])
                                         : 0;
  switch (final) {
    case 'A': case 'B': case 'C': case 'D':
    case 'a': case 'b': case 'c': case 'd':  // rxvt Ctrl+arrows
      return Extendida(Flecha(final), usados);
    case 'H': return Extendida(kInicio, usados);
    case 'F': return Extendida(kFin, usados);
    case 'P': case 'Q': case 'R': case 'S':
      return Extendida(CodigoF(final - 'P' + 1u, mods), usados);
    default: {
      const int c = CaracterDeTeclado(final);
      return c >= 0 ? Caracter(static_cast<unsigned>(c), usados) : Nada(usados);
    }
  }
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
    if (c < (k == 1 ? minimo : 0x80) || c > (k == 1 ? maximo : 0xBF))
      return Utf8::Malformado;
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
  constexpr std::string_view kFilas[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr unsigned kPrimero[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (std::size_t f = 0; f < 3; ++f) {
    const std::size_t k = kFilas[f].find(static_cast<char>(c));
    if (k != std::string_view::npos)
      return Extendida(kPrimero[f] + static_cast<unsigned>(k), 2);
  }
  if (c >= '1' && c <= '9') return Extendida(120u + (c - '1'), 2);
  if (c == '0') return Extendida(129, 2);
  if (c == '-') return Extendida(130, 2);
  if (c == '=') return Extendida(131, 2);
  return Nada(2);
}

// Everything that starts with ESC (b[0] is 27).
Resultado Escape(std::string_view b, bool sin_mas, bool utf8) {
  const std::size_t n = b.size();
  if (n == 1) return sin_mas ? Caracter(27, 1) : Falta(b, sin_mas);
  const unsigned char c = En(b, 1);
  if (c == '[') return Csi(b, 2, sin_mas);
  if (c == 'O') return Ss3(b, 2, sin_mas);
  if (c == 0x1B || (!utf8 && (c == 0x9B || c == 0x8F))) {
    // Alt + a key that is itself a sequence: ESC ESC [ ..., ESC ESC O ...
    Resultado r;
    if (c == 0x1B) {
      if (n == 2) return sin_mas ? Caracter(27, 1) : Falta(b, sin_mas);
      const unsigned char d = En(b, 2);
      if (d == '[')
        r = Csi(b, 3, sin_mas);
      else if (d == 'O')
        r = Ss3(b, 3, sin_mas);
      else
        return Caracter(27, 1);  // Esc; the second ESC starts afresh
    } else {
      r = c == 0x9B ? Csi(b, 2, sin_mas) : Ss3(b, 2, sin_mas);
    }
    if (r.completa && r.tecla.clase == Clase::Extendida)
      r.tecla.codigo = ConAlt(r.tecla.codigo);
    return r;
  }
  if (Corta(c) && c < 0x80) return Caracter(27, 1);  // Esc, then a control
  if (c < 0x80) return ConAltDe(c);
  // Alt + a non-ASCII character: no key.
  if (!utf8) return Nada(2);
  std::size_t largo = 1;
  switch (MedirUtf8(b, 1, largo)) {
    case Utf8::Incompleto: return Falta(b, sin_mas);
    case Utf8::Malformado: return Nada(2);
    case Utf8::Completo: break;
  }
  return Nada(1 + largo);
}

}  // namespace

Resultado Decodificar(std::string_view bytes, bool sin_mas, bool utf8) {
  if (bytes.empty()) return {false, {}, 0};
  const unsigned char b0 = En(bytes, 0);
  switch (b0) {
    case 0: return Extendida(kCtrlArroba, 1);
    case 3: return Hecha(Clase::Interrupcion, 3, 1);
    case 8: case 0x7F: return Caracter(8, 1);
    case 10: return Caracter(13, 1);
    case 13:
      return Caracter(13, bytes.size() > 1 && En(bytes, 1) == 10 ? 2 : 1);
    case 0x1B: return Escape(bytes, sin_mas, utf8);
    default: break;
  }
  if (b0 < 0x80) return Caracter(b0, 1);
  if (!utf8) {
    if (b0 == 0x9B) return Csi(bytes, 1, sin_mas);
    if (b0 == 0x8F) return Ss3(bytes, 1, sin_mas);
    return DeCodigo(b0, 1);  // Latin-1: the byte is the code point
  }
  std::size_t largo = 1;
  switch (MedirUtf8(bytes, 0, largo)) {
    case Utf8::Incompleto: return Falta(bytes, sin_mas);
    case Utf8::Malformado: return Nada(1);
    case Utf8::Completo: break;
  }
  std::size_t leidos = 0;
  const char32_t punto = cp437::LeerUtf8(bytes, 0, leidos);
  return DeCodigo(punto, largo);
}

}  // namespace teclas
