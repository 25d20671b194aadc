// Runs a program in a pseudo-terminal of 80 x 25, types its keys ahead as
// fast as the terminal takes them, and reads everything it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rendimiento {

struct Lanzamiento {
  std::vector<std::string> argv;     // argv[0] is the path executed
  std::string directorio;            // working directory of the child
  std::vector<std::string> entorno;  // the child's whole environment
  std::string teclas;                // typed ahead, all of them
  std::string captura;               // file for the bytes read; empty: none
  // When set, the program is started through this launcher, which writes
  // the program's own peak memory and CPU time to `informe`.
  std::string lanzador;
  std::string informe;
  // The child says on descriptor 3 (one byte) when it is ready; the clock
  // starts then, so that what it loads beforehand is not timed.
  bool avisa_listo = false;
};

struct Resultado {
  int estado = 0;       // wait status of the child
  double segundos = 0;  // from the start to the child's exit
  // Peak resident memory and CPU time of the program, when it was started
  // through the launcher.
  long max_rss_kib = 0;
  double cpu_usuario = 0;
  double cpu_sistema = 0;
  std::uint64_t bytes = 0;  // read from the terminal
  std::uint64_t teclas_enviadas = 0;
};

Resultado Ejecutar(const Lanzamiento& l);

// Types the keys one at a time, each as soon as the screen it answers has
// arrived whole (the program stands at a wait and nothing more is there to
// read), until the program ends. The menu's choice goes with the Enter
// after it.
struct UnaAUna {
  Resultado resultado;
  std::vector<double> latencias;  // seconds from each key to its screen
  // The bytes received before the first key, then after each key (the
  // menu's choice and its Enter count as one).
  std::vector<std::int32_t> tramos;
};
UnaAUna EjecutarUnaAUna(const Lanzamiento& l);

// The keys sent at `teclas_por_segundo`, each when its time comes and the
// terminal takes it (not all before the first read), while the terminal's
// reader takes at most `bytes_por_segundo`; `segundos` runs to the
// program's end, while the reader may still be draining what it wrote.
Resultado EjecutarEnlaceLento(const Lanzamiento& l, double bytes_por_segundo,
                              double teclas_por_segundo);

// Seconds from the start until the output holds `senal`; the child is then
// ended with SIGTERM.
double TiempoHastaTexto(const Lanzamiento& l, std::string_view senal);

// "exit 0", "exit 2", "signal 15".
std::string DescribirEstado(int estado);

}  // namespace rendimiento
