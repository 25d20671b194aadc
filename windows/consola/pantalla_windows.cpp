/*
 * Draws the screen model row by row, skipping rows equal to the copy kept from their last write,
 * and moves the cursor once the rows are done.
 */
#include "pantalla_windows.h"

#include "cp437/cp437.h"
#include "llamadas_consola.h"

namespace {

// Light grey on black, as the PC's text screen.
constexpr WORD kNormal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

}  // namespace

void CeldasDeFila(const Pantalla::Fila& fila, WORD atributos,
                  std::array<CHAR_INFO, Pantalla::kColumnas>& celdas) {
  for (std::size_t i = 0; i < fila.size(); ++i) {
    // Every glyph of code page 437 lies in the BMP: one UTF-16 unit.
    const char32_t punto = fila[i] == 0 ? U' ' : cp437::kUnicode[fila[i]];
    celdas[i].Char.UnicodeChar = static_cast<WCHAR>(punto);
    celdas[i].Attributes = atributos;
  }
}

bool PantallaWindows::Dibujar(const Pantalla& p) {
  std::array<CHAR_INFO, Pantalla::kColumnas> celdas;
  for (int fila = 1; fila <= Pantalla::kFilas; ++fila) {
    const Pantalla::Fila& ahora = p.FilaDe(fila);
    auto& antes = ultima_[static_cast<std::size_t>(fila - 1)];
    // After Invalidar the copies may not match the console, so even equal rows are written.
    if (dibujada_ && ahora == antes) continue;
    CeldasDeFila(ahora, kNormal, celdas);
    const SHORT y = static_cast<SHORT>(fila - 1);
    // Both corners are inclusive, hence 79 as the right edge for 80 columns.
    SMALL_RECT zona{0, y, Pantalla::kColumnas - 1, y};
    if (!llamadas_consola::tabla.WriteConsoleOutputW(
            salida_, celdas.data(), COORD{Pantalla::kColumnas, 1}, COORD{0, 0}, &zona))
      return false;
    antes = ahora;
  }
  dibujada_ = true;
  // The model counts from 1 and the console from 0: column 80, row 25 becomes {79, 24}.
  const COORD cursor{static_cast<SHORT>(p.Columna() - 1), static_cast<SHORT>(p.FilaActual() - 1)};
  return llamadas_consola::tabla.SetConsoleCursorPosition(salida_, cursor) != 0;
}
