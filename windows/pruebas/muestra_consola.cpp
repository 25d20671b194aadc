// A small console program for the whole-console test: it draws a model
// screen (frames, accented letters, the last cell filled) and then shows
// the code of each key typed on row 24, until F10. Run under Wine in the
// pseudo-terminal that libvterm reads (consola_pty_test.cpp).
//
// With the argument "cierre" it runs the program's own console instead,
// with a temporary file in the run's give-back list, and the key 'c' hands
// the control handler the console registered a CTRL_CLOSE_EVENT, from a
// thread of its own as Windows does when the window is closed. The
// console's input modes, as found and as set, are written to modos.txt.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "consola/consola.h"
#include "cp437/cp437.h"
#include "llamadas_consola.h"
#include "pantalla_windows.h"
#include "sistema/final.h"
#include "teclas_windows.h"

namespace {

// ---- The close of the window -------------------------------------------------

PHANDLER_ROUTINE manejador_registrado = nullptr;
HANDLE modos = INVALID_HANDLE_VALUE;

BOOL WINAPI CapturarManejador(PHANDLER_ROUTINE rutina, BOOL poner) {
  if (poner) manejador_registrado = rutina;
  return llamadas_consola::kOriginales.SetConsoleCtrlHandler(rutina, poner);
}

// No allocation: the last line is written while the main thread stands
// still.
void AnotarModo(const char* que, DWORD modo) {
  char linea[48];
  const int largo = std::snprintf(linea, sizeof linea, "%s %lu\n", que, modo);
  DWORD escritos = 0;
  ::WriteFile(modos, linea, static_cast<DWORD>(largo), &escritos, nullptr);
}

BOOL WINAPI AnotarModoHallado(HANDLE h, LPDWORD modo) {
  const BOOL r = llamadas_consola::kOriginales.GetConsoleMode(h, modo);
  if (r && h == ::GetStdHandle(STD_INPUT_HANDLE)) AnotarModo("hallado", *modo);
  return r;
}

BOOL WINAPI AnotarModoPuesto(HANDLE h, DWORD modo) {
  const BOOL r = llamadas_consola::kOriginales.SetConsoleMode(h, modo);
  if (r) AnotarModo("puesto", modo);
  return r;
}

void BorrarTemporal() noexcept { ::DeleteFileW(L"temporal.tmp"); }

int Cierre() {
  modos = ::CreateFileW(L"modos.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                        nullptr);
  const HANDLE temporal =
      ::CreateFileW(L"temporal.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (modos == INVALID_HANDLE_VALUE || temporal == INVALID_HANDLE_VALUE) return 2;
  ::CloseHandle(temporal);
  llamadas_consola::tabla.SetConsoleCtrlHandler = CapturarManejador;
  llamadas_consola::tabla.GetConsoleMode = AnotarModoHallado;
  llamadas_consola::tabla.SetConsoleMode = AnotarModoPuesto;
  AbrirConsola();
  devolucion::Registrar(devolucion::Pieza::Temporal, {.soltar = BorrarTemporal});
  BorrarPantalla();
  EscribirEnConsola("Pulse c para cerrar la ventana");
  for (;;) {
    if (LeerTecla() != 'c' || manejador_registrado == nullptr) continue;
    // The main thread goes back to its key wait, where a close finds it.
    std::thread([] { manejador_registrado(CTRL_CLOSE_EVENT); }).detach();
  }
}

// ---- The screen and the keys -------------------------------------------------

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

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "cierre") == 0) return Cierre();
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
