// What the run must give back when it ends, and what the console lends the
// system side below it.
//
// A leaf: it needs nothing but the system calls. Each piece that takes
// something (the terminal's settings, a temporary file, the printer, the
// lock) puts its tasks in its own slot here when it takes it; the failure
// stop, the normal end, Ctrl-C's end and the signal handlers walk the
// slots, so they call none of those pieces by name. Likewise the record
// and text files, the printer and the failure stop reach the screen
// through the functions the console lends here, never through the console
// itself: the console sits above the system side, not beside it.
//
// The list is fixed: one slot per piece, its function pointers stored
// atomically, nothing allocated, so that a signal handler may walk it at
// any moment. A slot, once filled, stays filled for the life of the
// process; its functions are safe to run when there is nothing to give
// back. (The lock on the stock file is given back by the process's end,
// and needs no slot.)
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace devolucion {

// The pieces, in the order in which a signal handler and the normal end
// give back what they hold.
// The printer comes first: a print command still being fed is ended
// before anything else, while its input is still open, so that no end of
// the run reads to it as the end of the letters.
enum class Pieza : unsigned char {
  Impresora,  // the printer: its held bytes, a print command and its messages
  Terminal,   // the console: the terminal's settings
  Temporal,   // the crash-safe replace: an unfinished temporary file
};
inline constexpr std::size_t kPiezas = 3;

struct Tarea {
  // Gives back what the piece holds. Async-signal-safe, and harmless when
  // run twice or with nothing held.
  void (*soltar)() noexcept = nullptr;
  // Before every result test: sends what the piece holds back, so that a
  // failure of it is caught by that test.
  void (*vaciar)() = nullptr;
  // Before a wait for a key: writes out what the piece gathers, unless
  // `hay_tecla()` says a key is there already.
  void (*antes_de_esperar)(bool (*hay_tecla)()) = nullptr;
  // At a failure, once the terminal is given back: what the piece has to
  // tell the user below the report.
  void (*tras_terminal)() = nullptr;
  // At a failure: a few words that the report adds to its place (what the
  // user must know before running again), or null.
  const char* (*nota)() = nullptr;
};

// Puts the piece's tasks in its slot, in place of what was there.
void Registrar(Pieza pieza, const Tarea& tarea) noexcept;

// One piece gives back what it holds.
void Soltar(Pieza pieza) noexcept;
// Every piece gives back what it holds, in the list's order.
// Async-signal-safe.
void SoltarTodo() noexcept;
// Every piece sends what it holds back (the result test).
void Vaciar();
// Whether a piece has a flush in its slot: the result test calls Vaciar
// only then.
bool ConQueVaciar() noexcept;
// Before a wait for a key with none typed yet (`hay_tecla` asks, at the
// moment): every piece writes out what it gathers.
void AntesDeEsperar(bool (*hay_tecla)());
// Every piece tells what it has to tell after a failure.
void TrasTerminal();
// The pieces' notes for the report's place, each as " (words)"; empty
// when none has one.
std::string NotasDelInforme();

// The run has started to end: a failure met while it ends (a terminal
// that hangs up under the report) must not start another ending. A run
// inside another process forgets it afterwards (sistema/en_proceso.h).
void EmpezarFinal() noexcept;
bool Acabando() noexcept;

// ---- What the console lends ------------------------------------------------

struct Consola {
  // Brings the terminal in line with the screen model.
  void (*sincronizar)() = nullptr;
  // Writes code page 437 bytes at the cursor.
  void (*escribir)(std::string_view bytes) = nullptr;
  // The line end on the console: CR then LF.
  void (*linea)() = nullptr;
  // Shows a report line where the user sees it (the screen, or standard
  // output when that is not the console's terminal) and brings the
  // terminal in line.
  void (*informar)(std::string_view linea) = nullptr;
  // A wait of the system side (a print command, a printer that blocks):
  // waits at most `espera_ms` for one of `fds`, while the keyboard stays
  // alive: keys typed meanwhile are kept for the screens after, Ctrl-C and
  // SIGINT end the run as at a key wait, Ctrl-Z stops it, a resize
  // redraws. Returns how many of `fds` are ready (0 when the time ran out
  // or a signal came first).
  int (*esperar)(struct pollfd* fds, nfds_t cuantos, int espera_ms) = nullptr;
  // Shows a line of code page 437 bytes on the terminal's last row, over
  // the screen and not in it; empty puts the row back.
  void (*aviso)(std::string_view linea) = nullptr;
  // Writes another program's text on standard error, each control byte
  // shown as the screen shows it (line ends kept), so that no escape
  // sequence of it reaches the terminal.
  void (*ajeno)(std::string_view texto) = nullptr;
};

// The console lends its functions; those left null do nothing.
void PrestarConsola(const Consola& consola) noexcept;

// Through what the console lent. Without a console, the first three do
// nothing and a report line goes to standard output.
void Sincronizar();
void EscribirEnPantalla(std::string_view bytes);
void Linea();
void Informar(std::string_view linea);
// Without a console: a plain poll; no line is shown; another program's
// text goes to standard error with each control byte as '?'.
int Esperar(struct pollfd* fds, nfds_t cuantos, int espera_ms);
void Aviso(std::string_view linea);
void Ajeno(std::string_view texto);

}  // namespace devolucion
