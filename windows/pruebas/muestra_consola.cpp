// A small console program for the whole-console test: it draws a model
// screen (frames, accented letters, the last cell filled) and then shows
// the code of each key typed on row 24, until F10. Run under Wine in the
// pseudo-terminal that libvterm reads (consola_pty_test.cpp).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cp437/cp437.h"
#include "pantalla_windows.h"
#include "teclas_windows.h"

namespace {

// Ctrl-C comes through the control handler, on a thread of its own.
std::atomic<bool> interrumpido{false};

BOOL WINAPI AlControl(DWORD suceso) {
  if (suceso != CTRL_C_EVENT && suceso != CTRL_BREAK_EVENT) return FALSE;
  interrumpido = true;
  return TRUE;
}

void Mostrar(Pantalla& p, const char* clase, int codigo) {
  char texto[40];
  std::snprintf(texto, sizeof texto, "tecla %s %d", clase, codigo);
  p.IrA(1, 24);
  p.BorrarFinDeLinea();
  p.Poner(texto);
  p.IrA(10, 5);
}

}  // namespace

int main() {
  const HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE salida = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD modo = 0;
  if (!::GetConsoleMode(entrada, &modo)) return 2;
  ::SetConsoleMode(entrada, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT);
  ::SetConsoleCtrlHandler(AlControl, TRUE);

  Pantalla p;
  p.IrA(1, 1);
  p.Poner("╔══ Almacén ══╗"_437);
  p.IrA(1, 2);
  p.Poner("║ Dirección ñ ║"_437);
  p.IrA(1, 3);
  p.Poner("╚═════════════╝"_437);
  // Row 25 to its last cell: the console must not scroll.
  Pantalla::Fila ultima;
  ultima.fill(' ');
  ultima[0] = 'A';
  ultima[79] = 'Z';
  p.PonerFila(25, ultima);
  p.IrA(10, 5);
  PantallaWindows consola(salida);
  if (!consola.Dibujar(p)) return 3;

  // The wait on the input handle stands in for poll: it lets the loop see
  // a Ctrl-C between keys.
  for (;;) {
    if (interrumpido.exchange(false)) {
      Mostrar(p, "interrupcion", 3);
      if (!consola.Dibujar(p)) return 3;
    }
    if (::WaitForSingleObject(entrada, 50) != WAIT_OBJECT_0) continue;
    INPUT_RECORD r;
    DWORD leidos = 0;
    if (!::ReadConsoleInputW(entrada, &r, 1, &leidos) || leidos == 0) return 4;
    if (r.EventType != KEY_EVENT) continue;
    const teclas::Tecla t = teclas::DeEventoDeConsola(r.Event.KeyEvent);
    if (t.clase == teclas::Clase::Nada) continue;
    if (t.clase == teclas::Clase::Extendida && t.codigo == 68) return 0;  // F10
    Mostrar(p,
            t.clase == teclas::Clase::Extendida      ? "extendida"
            : t.clase == teclas::Clase::Interrupcion ? "interrupcion"
                                                     : "caracter",
            t.codigo);
    if (!consola.Dibujar(p)) return 3;
  }
}
