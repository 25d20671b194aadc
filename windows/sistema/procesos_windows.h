// A print command on Windows (`|command`): `cmd /c command` with its
// standard input on a pipe, in a job object of its own, so that the command
// and everything it starts end with the run however the run ends (the
// job's last handle closing kills them all).
#pragma once

#include <windows.h>

#include <string>

namespace windows {

struct OrdenEnCurso {
  HANDLE proceso = nullptr;
  HANDLE trabajo = nullptr;
  int fd = -1;  // the pipe to the command's standard input (C runtime)
  // A handle of our own on the command's end of the pipe, not inherited:
  // what it has not read can be asked of it (tubo_windows.h).
  HANDLE lectura = nullptr;
};

// Starts the command. False, with errno set, when it cannot be started.
bool LanzarOrden(const std::string& orden, OrdenEnCurso& o);
// Closes the pipe (the command sees the end of its input) and waits up to
// `espera_ms` for it to end: its exit status, or -1 when it has not ended
// (it goes on running, still in its job).
int EsperarOrden(OrdenEnCurso& o, DWORD espera_ms);
// Ends the command and all it started, and frees what it held.
void TerminarOrden(OrdenEnCurso& o);

}  // namespace windows
