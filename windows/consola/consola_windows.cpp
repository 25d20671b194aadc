// The console on Windows, behind the same interface as the Linux terminal
// (consola/consola.h), with the classic console calls only: virtual
// terminal sequences are not used.
//
// Writes change the screen model only; the console is brought in line with
// it (the rows that changed, by WriteConsoleOutputW, then the cursor)
// before a key wait finds no key waiting, before a failure report, at the
// end, on Ctrl-C and before the system side's slow waits. Keys come from
// ReadConsoleInputW, each event turned into the bytes xterm sends for it
// and read by the one key decoder (teclas_windows.h); when standard input
// is no console (a file, a pipe) its bytes go to the decoder as they are.
// Waits are WaitForSingleObject on the input handle, in short steps, so
// that Ctrl-C (from the control handler, on a thread of its own) is seen
// between them. Closing the console window ends the run as a hang-up does
// on Linux. There is no suspension on Windows. Every call to Windows goes
// through the console's table of calls (llamadas_consola.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "consola/consola.h"
#include "consola/informe.h"
#include "consola/lectura.h"
#include "consola/teclas.h"
#include "cp437/cp437.h"
#include "llamadas_consola.h"
#include "pantalla_windows.h"
#include "sistema/en_proceso.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"
#include "teclas_windows.h"

namespace {

using llamadas_consola::tabla;

// How long one step of a wait is: Ctrl-C is seen within it.
constexpr DWORD kPasoMs = 20;
// The exit status of a run the console's close ended: a hang-up's.
constexpr UINT kSalidaPorCierre = 128 + 1;
// How long the main thread has to see a Ctrl-C itself before the handler
// ends the run (it may be held in a write to a print command that does
// not read).
constexpr int kEsperaInterrupcionMs = 1000;
// Ctrl-C's exit status.
constexpr UINT kSalidaPorInterrupcion = 255;

struct EstadoWindows {
  HANDLE entrada = INVALID_HANDLE_VALUE;
  HANDLE salida = INVALID_HANDLE_VALUE;
  bool entrada_de_consola = false;
  bool salida_de_consola = false;
  bool salida_propia = false;  // CONOUT$, opened here
  DWORD modo_original = 0;
  bool modo_cambiado = false;
  bool manejador = false;  // the control handler is installed
  // The main thread, which the close handler stops before it gives back
  // what the run took, as a signal handler interrupts it on Linux.
  HANDLE hilo_principal = nullptr;

  Pantalla modelo;
  std::optional<PantallaWindows> dibujo;
  bool borrada = false;  // a BorrarPantalla has happened
  bool sucio = false;    // the model changed since the last sync
  bool rota = false;     // the console refused a write
  std::string aviso;     // a line over the last row, not part of the model

  std::deque<teclas::Tecla> teclas;  // decoded, not yet taken
  std::string bytes;                 // from a standard input that is no console
  bool fin = false;                  // standard input has ended
  consola::TeclaGuardada extendida;  // the scan code held for the next LeerTecla

  std::atomic<bool> interrupcion{false};
  std::atomic<bool> interrupcion_vista{false};  // the main thread ends the run for it
};

EstadoWindows estado;

// What a run took is given back (an unfinished temporary file, the print
// command) while the main thread stands still, then the process ends at
// once, as a signal's default ends it on Linux: the stock stays the old
// one or the new one.
[[noreturn]] void TerminarDesdeElManejador(UINT salida) {
  devolucion::SoltarTodo();
  tabla.TerminateProcess(::GetCurrentProcess(), salida);
  ::ExitProcess(salida);
}

// On a thread of its own. Ctrl-C is seen by the main thread at its next
// key, wait or write to the screen; one held longer (in a write to a
// printer device or a shared printer that does not answer) is ended from
// here.
BOOL WINAPI AlControl(DWORD suceso) {
  switch (suceso) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      estado.interrupcion = true;
      for (int ms = 0; ms < kEsperaInterrupcionMs; ms += 10) {
        if (estado.interrupcion_vista || devolucion::Acabando()) return TRUE;
        tabla.Sleep(10);
      }
      if (estado.hilo_principal == nullptr ||
          tabla.SuspendThread(estado.hilo_principal) == static_cast<DWORD>(-1))
        return TRUE;
      if (estado.interrupcion_vista || devolucion::Acabando()) {
        tabla.ResumeThread(estado.hilo_principal);
        return TRUE;
      }
      TerminarDesdeElManejador(kSalidaPorInterrupcion);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (estado.hilo_principal != nullptr) tabla.SuspendThread(estado.hilo_principal);
      TerminarDesdeElManejador(kSalidaPorCierre);
    default:
      return FALSE;
  }
}

bool HayTecla() { return !estado.teclas.empty(); }

void VerInterrupcion() {
  if (estado.interrupcion && !devolucion::Acabando()) {
    estado.interrupcion_vista = true;
    FinPorInterrupcion();
  }
}

// A key decoded: Ctrl-C typed as a key ends the run as the handler's does.
void Guardar(const teclas::Tecla& t) {
  if (t.clase == teclas::Clase::Nada) return;
  if (t.clase == teclas::Clase::Interrupcion) {
    estado.interrupcion = true;
    return;
  }
  estado.teclas.push_back(t);
}

// The bytes of a standard input that is no console, decoded as far as they
// go (all of them once it has ended).
void DecodificarBytes() {
  std::size_t i = 0;
  while (i < estado.bytes.size()) {
    const auto r = teclas::Decodificar(std::string_view(estado.bytes).substr(i), estado.fin, true);
    if (!r.completa) break;
    i += std::max<std::size_t>(r.usados, 1);
    Guardar(r.tecla);
  }
  estado.bytes.erase(0, i);
}

// Takes what standard input has now, without waiting: the console's events
// (keys, a change of the window's size), or the bytes of a file or pipe.
void TomarEntrada() {
  if (estado.fin) return;
  if (estado.entrada_de_consola) {
    for (;;) {
      DWORD hay = 0;
      if (!tabla.GetNumberOfConsoleInputEvents(estado.entrada, &hay)) {
        estado.fin = true;
        return;
      }
      if (hay == 0) return;
      INPUT_RECORD r[64];
      DWORD leidos = 0;
      if (!tabla.ReadConsoleInputW(estado.entrada, r, 64, &leidos)) {
        estado.fin = true;
        return;
      }
      for (DWORD i = 0; i < leidos; ++i) {
        if (r[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
          if (estado.dibujo) estado.dibujo->Invalidar();
          estado.sucio = true;
        }
        if (r[i].EventType != KEY_EVENT) continue;
        const teclas::Tecla t = teclas::DeEventoDeConsola(r[i].Event.KeyEvent);
        const WORD veces = std::max<WORD>(r[i].Event.KeyEvent.wRepeatCount, 1);
        for (WORD v = 0; v < veces; ++v) Guardar(t);
      }
    }
  }
  // A pipe says how much it holds; a file is always ready.
  DWORD hay = 0;
  const bool tubo = tabla.GetFileType(estado.entrada) == FILE_TYPE_PIPE;
  if (tubo && !tabla.PeekNamedPipe(estado.entrada, nullptr, 0, nullptr, &hay, nullptr)) {
    estado.fin = true;
  } else if (!tubo || hay > 0) {
    char buf[4096];
    DWORD leidos = 0;
    if (!tabla.ReadFile(estado.entrada, buf, tubo ? std::min<DWORD>(hay, sizeof buf) : sizeof buf,
                        &leidos, nullptr) ||
        leidos == 0)
      estado.fin = true;
    else
      estado.bytes.append(buf, leidos);
  }
  DecodificarBytes();
}

// Waits at most `ms` for the console's input; a wait the console refuses
// is a plain sleep, so that the loop around it never spins.
void EsperarConsola(DWORD ms) {
  if (tabla.WaitForSingleObject(estado.entrada, ms) == WAIT_FAILED) tabla.Sleep(ms);
}

// Waits at most one step for input to arrive.
void EsperarPaso() {
  if (estado.entrada_de_consola)
    EsperarConsola(kPasoMs);
  else if (!estado.fin)
    tabla.Sleep(tabla.GetFileType(estado.entrada) == FILE_TYPE_PIPE ? kPasoMs : 0);
}

// The next key typed. Ctrl-C and the end of input end the run here. A key
// already waiting is taken without showing the screen it answers.
teclas::Tecla SiguienteTecla() {
  for (;;) {
    VerInterrupcion();
    if (!HayTecla()) TomarEntrada();
    VerInterrupcion();
    if (HayTecla()) {
      const teclas::Tecla t = estado.teclas.front();
      estado.teclas.pop_front();
      return t;
    }
    if (estado.fin) FinPorInterrupcion();
    SincronizarConsola();
    devolucion::AntesDeEsperar(HayTecla);
    if (!HayTecla()) EsperarPaso();
  }
}

// The system side's waits: at most `espera_ms` for one of `fds`, the
// keyboard alive meanwhile.
int EsperarConTeclado(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  SincronizarConsola();
  const ULONGLONG fin = tabla.GetTickCount64() + static_cast<ULONGLONG>(std::max(espera_ms, 0));
  for (;;) {
    TomarEntrada();
    VerInterrupcion();
    const int listos = cuantos > 0 ? sistema::Sondear(fds, cuantos, 0) : 0;
    if (listos != 0) return std::max(listos, 0);
    if (espera_ms == 0 || (espera_ms > 0 && tabla.GetTickCount64() >= fin)) return 0;
    if (estado.entrada_de_consola && !estado.fin)
      EsperarConsola(std::min<DWORD>(kPasoMs, 10));
    else
      tabla.Sleep(10);
  }
}

void PonerAviso(std::string_view linea) {
  const std::string nuevo(linea.substr(0, Pantalla::kColumnas));
  if (nuevo == estado.aviso) return;
  estado.aviso = nuevo;
  estado.sucio = true;
}

// Another program's text on standard error: a control byte (but the line
// end) as its glyph, in UTF-8.
void MostrarAjeno(std::string_view texto) {
  std::string s;
  for (const char c : texto) {
    const auto b = static_cast<std::uint8_t>(c);
    if ((b < 32 && c != '\n') || b == 127)
      cp437::PonerUtf8(s, cp437::kUnicode[b]);
    else
      s += c;
  }
  sistema::EscribirTodo(2, s.data(), s.size());
}

// The console as before the first run, for another run in this process:
// its handles and the control handler given back, the rest forgotten.
void Reiniciar() {
  RestaurarTerminal();
  if (estado.manejador) tabla.SetConsoleCtrlHandler(AlControl, FALSE);
  if (estado.hilo_principal != nullptr) tabla.CloseHandle(estado.hilo_principal);
  if (estado.salida_propia) tabla.CloseHandle(estado.salida);
  estado.entrada = estado.salida = INVALID_HANDLE_VALUE;
  estado.entrada_de_consola = estado.salida_de_consola = estado.salida_propia = false;
  estado.manejador = false;
  estado.hilo_principal = nullptr;
  estado.modelo.Borrar();
  estado.dibujo.reset();
  estado.borrada = estado.sucio = estado.rota = false;
  estado.aviso.clear();
  estado.teclas.clear();
  estado.bytes.clear();
  estado.fin = false;
  estado.extendida = {};
  estado.interrupcion = false;
  estado.interrupcion_vista = false;
}

}  // namespace

void PrestarPantalla() {
  devolucion::PrestarConsola({.sincronizar = SincronizarConsola,
                              .escribir = EscribirEnConsola,
                              .linea = LineaEnConsola,
                              .informar = consola::Informar,
                              .esperar = EsperarConTeclado,
                              .aviso = PonerAviso,
                              .ajeno = MostrarAjeno});
}

void AbrirConsola() {
  estado.entrada = tabla.GetStdHandle(STD_INPUT_HANDLE);
  estado.salida = tabla.GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD modo = 0;
  estado.salida_de_consola = tabla.GetConsoleMode(estado.salida, &modo) != 0;
  if (!estado.salida_de_consola) {
    // Standard output elsewhere: the screen goes to the console itself.
    estado.salida =
        tabla.CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    estado.salida_propia = estado.salida != INVALID_HANDLE_VALUE;
  }
  estado.entrada_de_consola = tabla.GetConsoleMode(estado.entrada, &estado.modo_original) != 0;
  PrestarPantalla();
  estado.dibujo.emplace(estado.salida);
  if (!tabla.DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                             &estado.hilo_principal, 0, FALSE, DUPLICATE_SAME_ACCESS))
    estado.hilo_principal = nullptr;
  devolucion::Registrar(devolucion::Pieza::Terminal, {.soltar = RestaurarTerminal});
  en_proceso::AlReiniciar(en_proceso::Pieza::Consola, Reiniciar);
  estado.manejador = tabla.SetConsoleCtrlHandler(AlControl, TRUE) != 0;
  // Without the handler Ctrl-C would end the process at once, nothing given
  // back: the console then hands it over as a key, which ends the run at
  // the next key wait as the handler's does.
  const DWORD crudo = ENABLE_WINDOW_INPUT | (estado.manejador ? ENABLE_PROCESSED_INPUT : 0);
  if (estado.entrada_de_consola && tabla.SetConsoleMode(estado.entrada, crudo))
    estado.modo_cambiado = true;
}

void CerrarConsola() {
  SincronizarConsola();
  RestaurarTerminal();
}

void RestaurarTerminal() noexcept {
  if (estado.modo_cambiado) {
    tabla.SetConsoleMode(estado.entrada, estado.modo_original);
    estado.modo_cambiado = false;
  }
}

void SincronizarConsola() {
  if (!estado.sucio || !estado.dibujo || estado.rota || !estado.borrada) return;
  estado.sucio = false;
  bool hecho;
  if (estado.aviso.empty()) {
    hecho = estado.dibujo->Dibujar(estado.modelo);
  } else {
    Pantalla con_aviso = estado.modelo;
    Pantalla::Fila pie;
    pie.fill(' ');
    std::memcpy(pie.data(), estado.aviso.data(), estado.aviso.size());
    con_aviso.PonerFila(Pantalla::kFilas, pie);
    hecho = estado.dibujo->Dibujar(con_aviso);
  }
  if (!hecho) {
    // The console is gone: nobody can see or answer the run any more.
    estado.rota = true;
    estado.fin = true;
    if (!devolucion::Acabando()) FinPorInterrupcion();
  }
}

void BorrarPantalla() {
  estado.modelo.Borrar();
  estado.borrada = true;
  estado.sucio = true;
}

void IrA(int columna, int fila) {
  estado.modelo.IrA(columna, fila);
  estado.sucio = true;
}

void BorrarFinDeLinea() {
  estado.modelo.BorrarFinDeLinea();
  estado.sucio = true;
}

void EscribirEnConsola(std::string_view bytes) {
  estado.modelo.Poner(bytes);
  estado.sucio = true;
  VerInterrupcion();
}

void LineaEnConsola() {
  estado.modelo.RetornoDeCarro();
  estado.modelo.AvanceDeLinea();
  estado.sucio = true;
  VerInterrupcion();
}

void PonerPantalla(const Pantalla& marco, std::span<const FilaCompuesta> filas) {
  estado.modelo = marco;
  for (const FilaCompuesta& f : filas) estado.modelo.PonerFila(f.fila, f.celdas);
  estado.borrada = true;
  estado.sucio = true;
  VerInterrupcion();
}

std::uint8_t LeerTecla() { return consola::LeerTeclaDe(estado.extendida, SiguienteTecla); }

void EsperarIntro() {
  static constexpr consola::EcoDeLinea eco{
      .escribir = [](char c) { EscribirEnConsola(std::string_view(&c, 1)); },
      .retroceder =
          [] {
            estado.modelo.Retroceder();
            estado.sucio = true;
          },
      .fin = LineaEnConsola};
  consola::LeerLineaHastaIntro(estado.extendida, SiguienteTecla, eco);
}

Pantalla& ModeloDePantalla() { return estado.modelo; }

bool SalidaEsConsola() { return estado.salida_de_consola; }
