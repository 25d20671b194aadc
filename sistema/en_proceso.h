// Runs of the program inside another process (the fuzzers and the
// in-process fault sweep), which link the program's libraries as the
// program does and say so before their first run (Activar): the one seam
// between such a run and the program. Everything that differs for them is
// here: a run's end throws instead of ending the process, and each piece
// that takes something for the run leaves here how to put it back as
// before the first run.
#pragma once

#include <cstddef>

namespace en_proceso {

// Called once by the process that runs the program inside itself, before
// its first run; the program itself never calls it.
void Activar();
// Whether runs are inside another process.
bool Activo();

// What a run inside another process ends with, thrown in place of the
// process's exit.
struct FinDelPrograma {
  int codigo;
};

// Ends the run with the exit status `codigo`: the process ends, or inside
// another process FinDelPrograma is thrown.
[[noreturn]] void Terminar(int codigo);

// The pieces that put themselves back, in the order in which they do: the
// printer first (it ends a print command through the console's last row),
// the console, the lock of the stock file, the pending failure code, and
// the end list's "ending" mark.
enum class Pieza : unsigned char { Impresora, Consola, Cerrojo, Fallo, Final };
inline constexpr std::size_t kPiezas = 5;

// The piece leaves its reset, in place of the one it left before; done
// when it takes something. Async-signal-safe.
void AlReiniciar(Pieza pieza, void (*reiniciar)()) noexcept;

// After a run inside another process: every piece that left a reset is
// put back as before the first run. Nothing in the program's own build,
// where no piece leaves one.
void Reiniciar();

}  // namespace en_proceso
