// A print system of the test's own: Debian's CUPS scheduler started in the
// foreground on a free port of the loopback, with its configuration, spool,
// cache, state and logs in a scratch folder, and one queue "PDF" that writes
// what it prints to a PDF file through the generic PDF driver. No system
// service, folder or setting is touched. The scheduler and everything it
// started are ended when the object goes, whatever happened.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "pruebas/apoyo/registros.h"

namespace pruebas {

// What a command did: its exit status (-1 when it did not end by itself in
// time or was killed) and what it wrote on standard output and error.
struct Resultado {
  int estado = -1;
  std::string salida;
};

// Runs argv[0] (a full path) with exactly `entorno`, standard input from
// /dev/null, in `directorio` when given. A command still running after
// `limite` is killed.
Resultado Ejecutar(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& entorno,
                   std::chrono::milliseconds limite, const std::string& directorio = "");

class ServidorCups {
 public:
  ServidorCups();
  ~ServidorCups();
  ServidorCups(const ServidorCups&) = delete;
  ServidorCups& operator=(const ServidorCups&) = delete;

  // Why the scheduler cannot be had on this machine (a tool missing, the
  // scheduler refusing to start); empty once it runs with its queue.
  // Failures after the start are test failures, not reasons.
  const std::string& Falta() const { return falta_; }

  // "127.0.0.1:PORT", for CUPS_SERVER.
  std::string Direccion() const;
  // PATH, locale and CUPS_SERVER for the print system's commands.
  std::map<std::string, std::string> Entorno() const;

  // Waits until job `trabajo` has ended and returns its job-state
  // ("completed", "aborted", ...); "timed out" when it has not ended in
  // time. On anything but "completed" the message says why, from the log.
  std::string EsperarTrabajo(int trabajo, std::chrono::seconds limite = std::chrono::seconds(90));
  // The spooled document of a job, kept after printing.
  std::string Documento(int trabajo) const;
  // The file the queue prints to (rewritten by each job).
  std::string RutaDelPdf() const { return dir_.Ruta("salida/impreso.pdf"); }
  // The scheduler's error lines, for failure messages.
  std::string Registro() const;

  // Makes the queue "PDF": a file: device and the generic PDF driver.
  // Returns why it failed, or "".
  std::string CrearColaPdf();

  // Stops the scheduler and everything it started; the queue is then
  // unreachable. Called by the destructor too.
  void Parar();

 private:
  bool Arrancar(int puerto);
  bool Preparar();

  DirectorioTemporal dir_;
  std::string falta_;
  int puerto_ = 0;
  pid_t pid_ = -1;
};

}  // namespace pruebas
