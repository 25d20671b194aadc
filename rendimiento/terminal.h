// Runs a program in a pseudo-terminal of 80 x 25, types its keys ahead as
// fast as the terminal takes them, and reads everything it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rendimiento {

struct Lanzamiento {
  std::vector<std::string> argv;  // argv[0] is the path executed
  std::string directorio;         // working directory of the child
  std::vector<std::string> entorno;  // the child's whole environment
  std::string teclas;             // typed ahead, all of them
  std::string captura;            // file for the bytes read; empty: none
  // When set, the program is started through this launcher, which writes
  // the program's own peak memory and CPU time to `informe`.
  std::string lanzador;
  std::string informe;
};

struct Resultado {
  int estado = 0;           // wait status of the child
  double segundos = 0;      // from the start to the child's exit
  // Peak resident memory and CPU time of the program, when it was started
  // through the launcher.
  long max_rss_kib = 0;
  double cpu_usuario = 0;
  double cpu_sistema = 0;
  std::uint64_t bytes = 0;  // read from the terminal
  std::uint64_t teclas_enviadas = 0;
};

Resultado Ejecutar(const Lanzamiento& l);

// Seconds from the start until the output holds `senal`; the child is then
// ended with SIGTERM.
double TiempoHastaTexto(const Lanzamiento& l, std::string_view senal);

// "exit 0", "exit 2", "signal 15".
std::string DescribirEstado(int estado);

}  // namespace rendimiento
