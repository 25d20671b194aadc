// The printer's part that each host system does its own way: the print
// command's process (started with its input on a pipe written without
// blocking, watched, ended with all it started) and what a printer device
// tells of itself. Linux: sh -c in a process group of its own, the lp
// driver (impresora_posix.cpp); Windows: cmd /s /c in a job object, no
// device queries (windows/sistema/impresora_windows.cpp). The printer's
// stream (impresora.cpp) is the same on both.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace impresora_sistema {

// A print command while it runs.
struct Orden {
  pid_t hijo = -1;  // the child to wait for (Windows: 1, its job stands for it)
  // What an end of the run stops while the command's input is open (a
  // signal handler reads it); 0 once there is nothing to stop.
  volatile std::sig_atomic_t grupo = 0;
  int entrada = -1;  // the pipe to its standard input, written without blocking (the
                     // printer's stream takes it)
  int errores = -1;  // its standard error, read without blocking; -1: none
};

// Starts `orden` (the text after '|'): 0, or the code of why it did not
// start (nothing is left open then).
std::uint16_t Arrancar(const std::string& orden, Orden& o);

// True when the command has ended; its status is then in `st` (-1 when it
// cannot be told).
bool HaTerminado(const Orden& o, int& st);

// The bytes written to the pipe `fd` that the command has not read yet; 0
// when it cannot be told.
int SinLeer(int fd);

// Ends the command `hijo` and all it started (`grupo`), now; `fd` is its
// input, still open. True when it had gone before it was stopped (its
// input was broken). Async-signal-safe: an end of the run calls it from a
// signal handler.
bool Acabar(pid_t hijo, pid_t grupo, int fd) noexcept;

// Frees what a command left, for another run in this process.
void Olvidar(const Orden& o);

// Once a printer device is open: true when it is one that reports its
// status (a parallel or USB printer); a serial line is put in raw mode.
// `st` is what the device's status said, null when it could not be read.
bool PrepararDispositivo(int fd, const struct stat* st);

// The status of a printer that reports it, as the lp driver gives it; -1
// when it cannot be told.
int EstadoDelDispositivo(int fd, int& estado);

}  // namespace impresora_sistema
