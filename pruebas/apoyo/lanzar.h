// Starting a program under test as a child: its standard streams on files
// (or a terminal), its own directory and environment, a session of its own
// with every signal at its default and none blocked.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace pruebas {

struct Arranque {
  // The program first, then its arguments.
  std::vector<std::string> argumentos;
  std::vector<std::pair<std::string, std::string>> entorno;
  std::string directorio = ".";
  std::string entrada = "/dev/null";
  // Empty: the output goes where the input comes from (a terminal).
  std::string salida = "/dev/null";
  std::string errores = "/dev/null";
  // Opens the input without making it the controlling terminal.
  bool sin_terminal_de_control = false;
  // Descriptors the child gets closed, after the three above are set.
  std::vector<int> cerrados;
};

// The child's process id; throws std::system_error when it cannot start.
pid_t Lanzar(const Arranque& a);

// Waits for the child; its exit status, or 128 + the signal that ended it.
int Esperar(pid_t pid);

}  // namespace pruebas
