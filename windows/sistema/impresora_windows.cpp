// The printer's Windows side: no fork, process groups or lp driver. A
// print command runs through cmd /s /c in a job object
// (procesos_windows.h), its input a pipe made non-blocking as on Linux
// (tubo_windows.h); its messages go to the program's standard error as
// they come. A device says nothing of its status.
#include <fcntl.h>

#include <cerrno>

#include "llamadas_procesos.h"
#include "procesos_windows.h"
#include "sistema/errores.h"
#include "sistema/impresora.h"
#include "sistema/impresora_sistema.h"
#include "sistema/sistema.h"
#include "tubo_windows.h"

namespace impresora_sistema {
namespace {

// The command of the run: its process and its job.
windows::OrdenEnCurso orden;

}  // namespace

std::uint16_t Arrancar(const std::string& texto, Orden& o) {
  if (!windows::LanzarOrden(texto, orden)) return CodigoDesdeErrno(errno, Operacion::Abrir);
  const int b = sistema::Controlar(orden.fd, F_GETFL);
  if (b < 0 || sistema::Controlar(orden.fd, F_SETFL, b | O_NONBLOCK) < 0) {
    const int error = errno;
    windows::TerminarOrden(orden);
    return CodigoDesdeErrno(error, Operacion::Abrir);
  }
  // The pipe keeps our handle on the command's end, to be asked what the
  // command has not read.
  windows::VigilarLectura(orden.fd, orden.lectura);
  orden.lectura = nullptr;
  o.hijo = 1;
  o.grupo = 1;
  // The printer's stream owns the pipe from here.
  o.entrada = orden.fd;
  orden.fd = -1;
  o.errores = -1;
  return codigo::Ninguno;
}

bool HaTerminado(const Orden&, int& st) {
  const DWORD r = llamadas_procesos::tabla.WaitForSingleObject(orden.proceso, 0);
  if (r == WAIT_TIMEOUT) return false;
  DWORD salida = 0;
  st = r == WAIT_OBJECT_0 && llamadas_procesos::tabla.GetExitCodeProcess(orden.proceso, &salida)
           ? static_cast<int>(salida)
           : -1;
  // What it started ends with it.
  windows::TerminarOrden(orden);
  return true;
}

int SinLeer(int fd) {
  // An ended command reads no more: what its end holds is lost.
  if (orden.proceso == nullptr ||
      llamadas_procesos::tabla.WaitForSingleObject(orden.proceso, 0) != WAIT_TIMEOUT)
    windows::LectorTerminado(fd);
  const long long n = windows::PendientesDelTubo(fd);
  return n > 0 ? static_cast<int>(n) : 0;
}

// The job ends the command and all it started at once; the pipe's thread
// ends with the write that fails once the pipe's reading end is let go
// too (the pipe's close, or the process's end). Whether the command had gone
// before is not asked: its messages are not kept here, and the console's
// Ctrl-C handler calls this while the main thread stands suspended, may be
// inside the pipe's lock.
bool Acabar(pid_t, pid_t, int) noexcept {
  windows::TerminarOrden(orden);
  return false;
}

void Olvidar(const Orden&) { windows::TerminarOrden(orden); }

bool PrepararDispositivo(int, const struct stat*) { return false; }

int EstadoDelDispositivo(int, int&) {
  errno = ENOTTY;
  return -1;
}

}  // namespace impresora_sistema

std::uint16_t CodigoDeEstadoLp(int) { return codigo::Ninguno; }
