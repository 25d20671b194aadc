// Runs the program's code inside this process as if it were a run of its
// own: in a scratch directory, with keys from a memory file on standard
// input, standard output on /dev/null or on a pseudo-terminal read by a
// terminal emulator (libvterm), and the printer a scratch file. Everything
// is put back when the run is over, so the next one starts as the first did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "consola/pantalla.h"
#include "sistema/sistema.h"

namespace fuzz {

// A broken promise: says what and where, then aborts, so that libFuzzer
// keeps the input and the regression test fails on it.
void Exigir(bool cumple, const char* promesa);

// What the printer named by LPT1 is during a run.
enum class Impresora : std::uint8_t {
  Fichero,     // a regular file, emptied before the run
  Ausente,     // a path that does not exist: not ready
  Llena,       // /dev/full: every write fails with "no space"
  Directorio,  // a directory: not ready
};

// A system call made to fail during a run: the `vez`-th call (from 1) of
// the entry `llamada` of the host layer's table fails with `error` without
// being made; a close (of a descriptor or a directory) is made, then
// reported failed, as a close that fails has still let it go.
struct FalloDeLlamada {
  std::size_t llamada = sistema::kEntradas;  // none
  unsigned long vez = 0;
  int error = 0;
};

struct Opciones {
  bool terminal = false;  // standard output a pseudo-terminal, not /dev/null
  int filas = 25;         // the pseudo-terminal's size (0: none reported)
  int columnas = 80;
  bool utf8 = true;  // the locale's character set
  Impresora impresora = Impresora::Fichero;
  std::string_view teclas;
  FalloDeLlamada fallo;
};

// What a terminal shows: its cells, row by row, and the cursor (from 1).
struct Vista {
  int filas = 0;
  int columnas = 0;
  std::vector<char32_t> celdas;  // a blank cell is a space
  int fila = 0;
  int columna = 0;

  char32_t Celda(int c, int f) const {
    return celdas[static_cast<std::size_t>((f - 1) * columnas + c - 1)];
  }
};

struct Resultado {
  int codigo = 0;                     // exit status: 0, or the run's failure code
  bool terminal_restaurado = true;    // the pseudo-terminal's settings as before
  bool descriptores_cerrados = true;  // no descriptor left open that was not before
  Pantalla modelo;                    // the console's model as the run left it
  std::optional<Vista> vista;         // with a terminal: what it shows at the end
  // The calls of each entry of the host layer's table the run made.
  std::array<unsigned long, sistema::kEntradas> llamadas{};
  bool fallo_hecho = false;  // the call to fail was reached
  std::string salida;        // what the run wrote to standard output
};

// The scratch directory the runs take place in (the current one during a
// run); emptied before each.
const std::string& Directorio();

// Writes a file into the scratch directory.
void EscribirFichero(const std::string& nombre, std::string_view bytes);
// Reads a file of the scratch directory; nothing when it does not exist.
std::optional<std::string> LeerFichero(const std::string& nombre);
// The names in the scratch directory, "." and ".." left out, sorted.
std::vector<std::string> Nombres();

// Empties the scratch directory; the files of the run are written after.
void Preparar();
// Runs `cuerpo` as a run of the program: it returns the exit status, or a
// failure ends it. The host layer is reset afterwards.
Resultado Ejecutar(const Opciones& opciones, const std::function<int()>& cuerpo);

}  // namespace fuzz
