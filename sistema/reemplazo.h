// Replacing a file so that a crash leaves either its old content or the
// whole new one: the new content goes to a temporary file beside the
// target, which is flushed and renamed over it, and the directory is
// flushed after. A device is written in place, as any tool writes to one.
// Both programs use it; it needs nothing but the system calls and the
// error table.
#pragma once

#include <string>
#include <string_view>

#include "sistema/errores.h"

namespace reemplazo {

// A step that failed: the host error number of the call (0 when none) and
// what the call was doing, for the error table.
struct Fallo {
  int numero = 0;
  Operacion operacion = Operacion::Otra;
  explicit operator bool() const { return numero != 0; }
};

// Follows symbolic links to the path they finally name, so that a link
// stays a link and its target is what gets replaced.
std::string Resolver(std::string ruta);
std::string Directorio(const std::string& ruta);
std::string Base(const std::string& ruta);

// The one name pattern of the temporary files beside a target, for the
// replacement, the directory probe and the removal of leftovers:
// ".<base>.nuevo-XXXXXX" in the target's directory.
std::string Plantilla(const std::string& destino);
bool EsTemporalDe(std::string_view entrada, std::string_view base);

struct Reemplazo {
  int fd = -1;           // where the new content is written
  std::string destino;   // the path replaced (links followed)
  std::string temporal;  // the temporary file; empty for a device
  bool activo() const { return !destino.empty(); }
};

// Starts replacing `ruta`. A directory is refused (EISDIR), and so is
// anything that is neither a regular file nor a device (EACCES). An
// existing device is opened for writing in place. Otherwise a temporary
// file is made beside the target, with the old file's permission bits,
// its group where the user may set it and its owner when run as root; a
// new file gets the usual permissions.
Fallo Empezar(Reemplazo& r, const std::string& ruta);
// Flushes the new content, and for a file renames it over the target and
// flushes the directory. On failure the temporary file is removed and the
// target is left as it was.
Fallo Terminar(Reemplazo& r);
// Drops an unfinished replacement: closes it and removes the temporary.
void Abandonar(Reemplazo& r) noexcept;

// Makes sure the directory of `destino` takes a new file: a temporary of
// the pattern is created and removed at once.
Fallo ProbarDirectorio(const std::string& destino);
// Removes the temporaries of the target's pattern left by a run that was
// killed. Only to be called while holding the target's lock; a temporary
// that another process holds locked is left alone.
Fallo BarrerTemporales(const std::string& destino);

// Flushes a directory, so that a file created or renamed in it stays
// there after a power cut. A file system that cannot flush one is no
// failure.
Fallo SincronizarDirectorio(const std::string& dir);

// flock(LOCK_EX | LOCK_NB), retried when interrupted. Returns 0, or the
// error number (EWOULDBLOCK when another holds the lock).
int Bloquear(int fd);

// Removes the temporary file of an unfinished replacement; for the
// failure stop and the signal handlers (async-signal-safe).
void DescartarPendiente() noexcept;

}  // namespace reemplazo
