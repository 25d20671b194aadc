// The Windows console's key events give the PC key codes the decoder
// gives on Linux: a table of key events (as ReadConsoleInputW reports
// them) and the key each must be.
#include "teclas_windows.h"

#include <gtest/gtest.h>

namespace {

using teclas::Clase;

// One key event, by default a press without modifiers. The fields not set here, the scan code
// among them, stay zero, so the expected results rest on the virtual key, the character, the
// modifiers and the press flag.
KEY_EVENT_RECORD Evento(WORD virtual_, wchar_t caracter, DWORD estado = 0, bool pulsada = true) {
  KEY_EVENT_RECORD e{};
  e.bKeyDown = pulsada;
  e.wRepeatCount = 1;
  e.wVirtualKeyCode = virtual_;
  e.uChar.UnicodeChar = caracter;
  e.dwControlKeyState = estado;
  return e;
}

// Windows reports AltGr as right Alt together with left Ctrl, so the modifiers alone barely tell
// it from Ctrl+Alt. The character decides: with '@' in the event the key is that character, with
// none it is Alt and the key.
constexpr DWORD kMayus = SHIFT_PRESSED, kCtrl = LEFT_CTRL_PRESSED, kAlt = LEFT_ALT_PRESSED,
                kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

}  // namespace

TEST(TeclasWindows, KeyEventsGiveThePcCodes) {
  constexpr Clase C = Clase::Caracter, X = Clase::Extendida, N = Clase::Nada,
                  I = Clase::Interrupcion;
  // Characters are expected in code page 437, so ñ is 0xA4 and é is 0x82, while € has no code
  // there and gives Nada. Function keys run in blocks: F1 is 59, and 84, 94 or 104 with Shift,
  // Ctrl or Alt, so Alt+F4 is 104 + 3 = 107; F11 and F12 are numbered apart, from 133. Releases
  // give nothing, except Alt's own when it carries a character composed on the keypad.
  const struct {
    const char* nombre;
    KEY_EVENT_RECORD evento;
    Clase clase;
    int codigo;
  } casos[] = {
      {"F1", Evento(VK_F1, 0), X, 59},
      {"Shift+F1", Evento(VK_F1, 0, kMayus), X, 84},
      {"Ctrl+F1", Evento(VK_F1, 0, kCtrl), X, 94},
      {"Alt+F1", Evento(VK_F1, 0, kAlt), X, 104},
      {"Alt+Ctrl+F4: Alt wins", Evento(VK_F4, 0, kAlt | kCtrl), X, 107},
      {"F5", Evento(VK_F5, 0), X, 63},
      {"F10", Evento(VK_F10, 0), X, 68},
      {"Shift+F10", Evento(VK_F10, 0, kMayus), X, 93},
      {"F11", Evento(VK_F11, 0), X, 133},
      {"F12", Evento(VK_F12, 0), X, 134},
      {"Ctrl+F12", Evento(VK_F12, 0, RIGHT_CTRL_PRESSED), X, 138},
      {"Alt+F11", Evento(VK_F11, 0, RIGHT_ALT_PRESSED), X, 139},
      {"Up", Evento(VK_UP, 0), X, 72},
      {"Ctrl+Down: modifier dropped", Evento(VK_DOWN, 0, kCtrl), X, 80},
      {"Left", Evento(VK_LEFT, 0), X, 75},
      {"Right", Evento(VK_RIGHT, 0), X, 77},
      {"Home", Evento(VK_HOME, 0), X, 71},
      {"End", Evento(VK_END, 0), X, 79},
      {"PgUp", Evento(VK_PRIOR, 0), X, 73},
      {"PgDn", Evento(VK_NEXT, 0), X, 81},
      {"Ins", Evento(VK_INSERT, 0), X, 82},
      {"Del", Evento(VK_DELETE, 0, kMayus), X, 83},
      {"Enter", Evento(VK_RETURN, L'\r'), C, 13},
      {"Backspace", Evento(VK_BACK, L'\b'), C, 8},
      {"Esc", Evento(VK_ESCAPE, 27), C, 27},
      {"Tab", Evento(VK_TAB, L'\t'), C, 9},
      {"Shift+Tab", Evento(VK_TAB, L'\t', kMayus), X, 15},
      {"Ctrl+Space", Evento(VK_SPACE, L' ', kCtrl), X, 3},
      {"digit", Evento('7', L'7'), C, '7'},
      {"capital", Evento('A', L'A', kMayus), C, 'A'},
      {"ñ", Evento(VK_OEM_3, L'ñ'), C, 0xA4},
      {"é", Evento('E', L'é'), C, 0x82},
      {"€: not in code page 437", Evento('E', L'€', kAltGr), N, 0},
      {"AltGr+2: '@' as typed", Evento('2', L'@', kAltGr), C, '@'},
      {"Ctrl+Alt+2: '@' as with AltGr", Evento('2', L'@', kCtrl | kAlt), C, '@'},
      {"Ctrl+Alt+Q, no character: Alt+Q", Evento('Q', 0, kCtrl | kAlt), X, 16},
      {"Alt+Q", Evento('Q', L'q', kAlt), X, 16},
      {"Alt+Shift+M", Evento('M', L'M', kAlt | kMayus), X, 50},
      {"Alt+1", Evento('1', L'1', kAlt), X, 120},
      {"Alt+0", Evento('0', L'0', kAlt), X, 129},
      {"Alt+'='", Evento(VK_OEM_PLUS, L'=', kAlt), X, 131},
      {"Alt+Z, no character given", Evento('Z', 0, kAlt), X, 44},
      {"Alt+ñ: no key", Evento(VK_OEM_3, L'ñ', kAlt), N, 0},
      {"Ctrl+A", Evento('A', 1, kCtrl), C, 1},
      {"Ctrl+C", Evento('C', 3, kCtrl), I, 3},
      {"Shift alone", Evento(VK_SHIFT, 0, kMayus), N, 0},
      {"Caps Lock", Evento(VK_CAPITAL, 0, CAPSLOCK_ON), N, 0},
      {"a key released", Evento('A', L'a', 0, false), N, 0},
      {"Alt+0241 on the keypad, at Alt's release", Evento(VK_MENU, L'ñ', 0, false), C, 0xA4},
      {"a surrogate", Evento(0, 0xD83D), N, 0},
  };
  // EXPECT and not ASSERT, so one wrong row does not hide the rest; the row's name is printed with
  // the failure.
  for (const auto& c : casos) {
    const teclas::Tecla t = teclas::DeEventoDeConsola(c.evento);
    EXPECT_EQ(t.clase, c.clase) << c.nombre;
    // For Nada the code means nothing, and the 0 in those rows is a filler that is not compared.
    if (c.clase != N) {
      EXPECT_EQ(t.codigo, c.codigo) << c.nombre;
    }
  }
}

// The modifier's number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: Ctrl+F5 has 5 and
// Shift+Up has 2. A plain arrow leaves the numbers out. A typed character comes as UTF-8, not in
// code page 437 as above, and a modifier alone gives an empty string.
TEST(TeclasWindows, KeysAreXtermsSequences) {
  EXPECT_EQ(teclas::ComoXterm(Evento(VK_F5, 0, kCtrl)), "\x1b[15;5~");
  EXPECT_EQ(teclas::ComoXterm(Evento(VK_F2, 0)), "\x1b[1Q");
  EXPECT_EQ(teclas::ComoXterm(Evento(VK_UP, 0, kMayus)), "\x1b[1;2A");
  EXPECT_EQ(teclas::ComoXterm(Evento(VK_LEFT, 0)), "\x1b[D");
  EXPECT_EQ(teclas::ComoXterm(Evento('E', L'é')), "é");
  EXPECT_EQ(teclas::ComoXterm(Evento(VK_SHIFT, 0, kMayus)), "");
}
