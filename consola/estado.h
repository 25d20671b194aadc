// What the console's files share: its one state object, and the steps one
// of its concerns takes in another. Only consola/ includes this.
//
// The concerns, a file each: the terminal's settings (crudo.cpp), the
// signals and the waits they end (senales.cpp), the keyboard
// (entrada.cpp), the screen brought in line with the model (salida.cpp),
// the stop and the going on of job control (suspension.cpp); the opening
// and closing in consola.cpp.
#pragma once

#include <poll.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "consola/informe.h"
#include "consola/lectura.h"
#include "consola/pantalla.h"
#include "consola/teclas.h"

namespace consola {

// The terminal's settings, saved at the open and given back on every way
// out (crudo.cpp).
struct Ajustes {
  struct termios entrada_original {};
  struct termios salida_original {};
  bool entrada_cambiada = false;
  bool salida_cambiada = false;
  // The raw settings, to put back when a stop that could not be caught
  // (SIGSTOP) left them to whoever had the terminal meanwhile.
  struct termios entrada_cruda {};
  struct termios salida_cruda {};
};

// The room one sync can take at most: a clear, then every row whole with
// its position, in UTF-8 (and the 7 bytes a copy may write past its end),
// and the cursor. A fixed room, so that composing never allocates, also
// inside a signal handler.
inline constexpr std::size_t kCabidaSalida = 16 * 1024;
static_assert(kCabidaSalida > 8 + Pantalla::kFilas * (12 + Pantalla::kColumnas * 4 + 3 + 7) + 12);

// The screen as the terminal shows it and as the model wants it
// (salida.cpp).
struct Salida {
  int fd = -1;          // where the screen is drawn, -1 for nowhere
  bool propia = false;  // fd was opened here (/dev/tty)
  bool rota = false;    // a write to the terminal failed
  int filas = Pantalla::kFilas;
  int columnas = Pantalla::kColumnas;

  Pantalla modelo;
  Pantalla frente;             // what the terminal shows now
  bool frente_valido = false;  // false: redraw everything
  bool borrada = false;        // a BorrarPantalla has happened
  bool sucio = false;          // the model changed since the last sync
  char bytes[kCabidaSalida];   // the bytes of one sync
  std::size_t largo = 0;       // how many of them
  // Set while the model or the terminal's copy of it is being changed: a
  // signal handler that finds it clear may bring the terminal in line.
  volatile std::sig_atomic_t ocupado = 0;

  // A line shown over the last row while the system side waits (code page
  // 437 bytes); not part of the model. A fixed room, so that a signal
  // handler can put the row back.
  char aviso[Pantalla::kColumnas] = {};
  volatile std::sig_atomic_t largo_aviso = 0;
};

// The keys read and not yet taken (entrada.cpp).
struct Entrada {
  bool de_terminal = false;  // standard input is a terminal
  std::string bytes;         // bytes read; those from `usada` on not yet decoded
  std::size_t usada = 0;     // decoded keys are skipped, not erased one by one
  bool fin = false;          // standard input has ended (or hung up, or failed)
  // The keys come one per screen shown: the last read followed the wait
  // after a screen was sent, and the keys taken since number at most one.
  // Then a look at standard input before the next screen is sent tells
  // nothing the wait after it will not (see LlenarEntrada).
  bool tras_pantalla = false;
  int tomadas = 0;  // keys taken from the buffer since the last read
  // An extended key gives LeerTecla 0 first, then its scan code at the
  // next call: the scan code held for that call.
  TeclaGuardada extendida;
};

// The signals that only set a flag, and the pipe their handlers wake the
// waits with (senales.cpp).
struct Senales {
  // The pipe the handlers write a byte into, read end first; -1 without.
  int despertador[2] = {-1, -1};
  volatile std::sig_atomic_t interrupcion = 0;
  volatile std::sig_atomic_t tamano = 0;
  volatile std::sig_atomic_t reanudar = 0;
};

// All the console's state. The signal handlers reach it here too: they
// only set its flags (volatile sig_atomic_t) or restore the settings it
// saved.
struct Estado {
  bool utf8 = false;  // the terminal takes UTF-8 (else ASCII stand-ins)
  Ajustes ajustes;
  Salida salida;
  Entrada entrada;
  Senales senales;
};

// The one console of the process (consola.cpp).
extern Estado estado;

// Ctrl-Z.
inline constexpr std::uint8_t kSuspender = 26;

// Marks the console busy for the life of the object.
class Ocupado {
 public:
  Ocupado() {
    estado.salida.ocupado = estado.salida.ocupado + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~Ocupado() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    estado.salida.ocupado = estado.salida.ocupado - 1;
  }
  Ocupado(const Ocupado&) = delete;
  Ocupado& operator=(const Ocupado&) = delete;
};

// ---- crudo.cpp ----
// Saves the settings of both ends and makes them raw.
void PonerCrudo();
// Sets terminal settings, made again when a stop interrupts the change.
bool Ajustar(int fd, const struct termios& t);

// ---- senales.cpp ----
void InstalarSenales();
// Sees to the signals that came: a stop's end, a resize, Ctrl-C from
// outside.
void AtenderSenales();
// A byte into the pipe the waits watch. Async-signal-safe.
void Despertar() noexcept;
// poll that a signal ends at once, even one that comes just before it: -1
// with EINTR when one came.
int SondearSinHueco(struct pollfd* fds, nfds_t cuantos, int espera_ms);

// ---- salida.cpp ----
// The window's size, from the terminal.
void LeerTamano();
// The terminal brought in line with the model from a signal handler.
void SincronizarEnSenal() noexcept;
// The terminal's bytes for a code page 437 byte.
struct Glifo {
  char bytes[4];
  std::uint8_t largo;
};
using TablaDeGlifos = std::array<Glifo, 256>;
const TablaDeGlifos& Glifos();
// The console lends these to the system side.
void PonerAviso(std::string_view linea);
void MostrarAjeno(std::string_view texto);

// ---- entrada.cpp ----
// The console lends this for the system side's waits.
int EsperarConTeclado(struct pollfd* fds, nfds_t cuantos, int espera_ms);

// ---- suspension.cpp ----
// SIGTSTP's handler.
void AlSuspender(int senal);
// After a stop: raw again, the screen redrawn whole.
void Reanudar();
// Ctrl-Z typed on a terminal: the job stops.
void Suspender();

}  // namespace consola
