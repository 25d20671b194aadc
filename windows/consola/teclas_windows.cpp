#include "teclas_windows.h"

#include <cstdint>

namespace teclas {
namespace {

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4.
unsigned ParametroXterm(bool mayus, bool alt, bool ctrl) {
  return 1 + (mayus ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
}

// The keys that give no character, as xterm sends them: CSI and a letter,
// or CSI, a number and '~'. F1..F4 are CSI 1;m P..S.
struct Especial {
  WORD virtual_;
  unsigned numero;  // 0: CSI <letter>
  char final;
};
constexpr Especial kEspeciales[] = {
    {VK_UP, 0, 'A'},    {VK_DOWN, 0, 'B'}, {VK_RIGHT, 0, 'C'},  {VK_LEFT, 0, 'D'},
    {VK_HOME, 0, 'H'},  {VK_END, 0, 'F'},  {VK_INSERT, 2, '~'}, {VK_DELETE, 3, '~'},
    {VK_PRIOR, 5, '~'}, {VK_NEXT, 6, '~'}, {VK_F1, 1, 'P'},     {VK_F2, 1, 'Q'},
    {VK_F3, 1, 'R'},    {VK_F4, 1, 'S'},   {VK_F5, 15, '~'},    {VK_F6, 17, '~'},
    {VK_F7, 18, '~'},   {VK_F8, 19, '~'},  {VK_F9, 20, '~'},    {VK_F10, 21, '~'},
    {VK_F11, 23, '~'},  {VK_F12, 24, '~'},
};

// A UTF-16 code unit as UTF-8; a surrogate (a character beyond the BMP,
// which code page 437 lacks) as nothing.
std::string Utf8De(char16_t c) {
  std::string r;
  if (c < 0x80) {
    r += static_cast<char>(c);
  } else if (c < 0x800) {
    r += static_cast<char>(0xC0 | (c >> 6));
    r += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0xD800 || c > 0xDFFF) {
    r += static_cast<char>(0xE0 | (c >> 12));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  }
  return r;
}

}  // namespace

std::string ComoXterm(const KEY_EVENT_RECORD& e) {
  const DWORD estado = e.dwControlKeyState;
  const char16_t caracter = static_cast<char16_t>(e.uChar.UnicodeChar);
  // A character made with Alt and the keypad's digits (Alt+0241) comes
  // with the release of Alt.
  if (!e.bKeyDown) return e.wVirtualKeyCode == VK_MENU && caracter != 0 ? Utf8De(caracter) : "";

  const bool mayus = estado & SHIFT_PRESSED;
  const bool ctrl = estado & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  const bool alt = estado & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  // AltGr is Right Alt with Left Ctrl, and Ctrl with Alt stands for it:
  // the character it makes ('@', '#' on a Spanish keyboard) is typed as it
  // is.
  const bool alt_gr = ctrl && alt && caracter >= 0x20;

  for (const Especial& k : kEspeciales) {
    if (k.virtual_ != e.wVirtualKeyCode) continue;
    const unsigned m = ParametroXterm(mayus, alt, ctrl);
    std::string r = "\x1b[";
    if (k.numero != 0) r += std::to_string(k.numero);
    if (m > 1) r += (k.numero != 0 ? ";" : "1;") + std::to_string(m);
    return r + k.final;
  }
  if (e.wVirtualKeyCode == VK_TAB && mayus) return "\x1b[Z";
  if (e.wVirtualKeyCode == VK_SPACE && ctrl && !alt) return std::string(1, '\0');
  // Backspace gives DEL, as terminals send it; Ctrl-C its byte 3.
  if (e.wVirtualKeyCode == VK_BACK) return "\x7f";

  if (alt && !alt_gr) {
    // Alt with a letter, a digit, '-' or '=': ESC and the character, as
    // xterm's meta sends it; a key whose character Windows leaves out with
    // Alt held is named by its letter or digit.
    char16_t c = caracter;
    if (c == 0 && ((e.wVirtualKeyCode >= 'A' && e.wVirtualKeyCode <= 'Z') ||
                   (e.wVirtualKeyCode >= '0' && e.wVirtualKeyCode <= '9')))
      c = static_cast<char16_t>(e.wVirtualKeyCode);
    return c == 0 ? "" : "\x1b" + Utf8De(c);
  }
  return caracter == 0 ? "" : Utf8De(caracter);
}

Tecla DeEventoDeConsola(const KEY_EVENT_RECORD& e) {
  const std::string bytes = ComoXterm(e);
  if (bytes.empty()) return {};
  // The event is whole: nothing more is to come for it.
  const Resultado r = Decodificar(bytes, true, true);
  return r.usados == bytes.size() ? r.tecla : Tecla{};
}

}  // namespace teclas
