// Replacing a file so that a crash leaves either its old content or the
// whole new one: the new content goes to a temporary file beside the
// target, which is flushed and renamed over it, and the directory is
// flushed after. A device is written in place, as any tool writes to one.
// Both programs use it; it needs nothing but the system calls and the
// error table.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "sistema/errores.h"

namespace reemplazo {

// A step that failed: the host error number of the call (0 when none) and
// what the call was doing, for the error table.
struct Fallo {
  int numero = 0;
  Operacion operacion = Operacion::Otra;
  // The folder is sticky and neither the file nor the folder belongs to
  // this user: the system would refuse to put a new file in its place
  // (EPERM).
  bool ajeno = false;
  // The failure came after the new file took the old one's name: the new
  // content is in place but may not be on the disk yet. Nothing is to be
  // undone, and a retry would apply the change again.
  bool colocado = false;
  explicit operator bool() const { return numero != 0; }
};

// Follows symbolic links to the path they finally name, so that a link
// stays a link and its target is what gets replaced.
std::string Resolver(std::string ruta);
std::string Directorio(const std::string& ruta);
std::string Base(const std::string& ruta);
// `base` in the directory `dir`; in the current one, the name alone.
std::string Junto(const std::string& dir, std::string_view base);
// Where the files kept beside `ruta` go (the stock's backup, its lock
// file, its history): the path its links lead to, or the name itself when
// that is a device, which is written in place.
std::string JuntoA(const std::string& ruta);

// The one name pattern of the temporary files beside a target, for the
// replacement, the directory probe and the removal of leftovers:
// ".<base>.nuevo-XXXXXX" in the target's directory.
std::string Plantilla(const std::string& destino);
bool EsTemporalDe(std::string_view entrada, std::string_view base);
// A temporary of that pattern for any base.
bool EsTemporal(std::string_view entrada);

struct Reemplazo {
  int fd = -1;           // where the new content is written
  std::string destino;   // the path replaced (links followed)
  std::string temporal;  // the temporary file; empty for a device
  // The name (in the target's directory) under which Terminar keeps the
  // file it replaces; empty: none kept. Set with ConservarCopia.
  std::string copia;
  bool activo() const { return !destino.empty(); }
};

// Starts replacing `ruta`. A directory is refused (EISDIR), and so is
// anything that is neither a regular file nor a device (EACCES). An
// existing device is opened for writing in place. Otherwise a temporary
// file is made beside the target, with the old file's permission bits,
// its group where the user may set it and its owner when run as root, its
// access list and its extended attributes (see CopiarAtributos); a new
// file gets the usual permissions.
Fallo Empezar(Reemplazo& r, const std::string& ruta);
// Flushes the new content, and for a file renames it over the target and
// flushes the directory. A failure before the rename removes the temporary
// file and leaves the target as it was; one after it (the directory's
// flush) is marked `colocado`. With a copy asked for (ConservarCopia) the
// old file gets a second name of the copy's pattern, flushed, before the
// rename, and that name takes the copy's place only once the new file's
// rename is on disk: a crash leaves the earlier copy whole, and the old
// file under that second name for the next load (AsentarCopia).
Fallo Terminar(Reemplazo& r);
// Drops an unfinished replacement: closes it and removes the temporary.
void Abandonar(Reemplazo& r) noexcept;

// Asks Terminar to keep the replaced file under the name `base` beside it,
// as a second name of the same file (a hard link, no copy). Nothing for a
// device or a file that did not exist; where the file system makes no
// hard links (EPERM, EXDEV, ENOTSUP, EMLINK) the replacement goes on
// without it.
void ConservarCopia(Reemplazo& r, std::string_view base);
// Sets an extended attribute on the new content before it takes the old
// one's place, so that the attribute comes and goes with that content.
// False when it could not be set (a file system that keeps none, a
// device); that is no failure of the replacement.
bool Etiquetar(Reemplazo& r, const char* nombre, std::string_view valor);

// Settles what a stopped run left of the pattern of `copia`: second names
// of a file, made by Terminar or Intercambiar and never written. One that
// is not the only name of its file is removed; one that is (the run
// stopped after the new file took the old one's name) holds the stock the
// last change started from and takes the name `copia`, as that run would
// have done. A further such one is left alone: nothing that is the only
// copy of a file is removed. Only to be called while holding the lock of
// the file that `copia` keeps.
Fallo AsentarCopia(const std::string& copia);
// Whether a leftover of a copy's pattern is the only name of its file,
// which AsentarCopia keeps as the copy.
inline bool EsUnicaCopia(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Copies the extended attributes of the file at `ruta` (its `stat` in
// `viejo`) onto the open file `fd`: its access list
// (system.posix_acl_access), its other user.* attributes but the orders'
// tag (set anew by each run), and security.* and trusted.* where this user
// may set them. When `fd` has another owner than the old file, the access
// list gains an entry for the old owner with the owner's bits (its mask
// widened to them), so that the old owner keeps the access the file gave.
// A file system that keeps none is no failure.
Fallo CopiarAtributos(int fd, const std::string& ruta, const struct stat& viejo);

// Swaps the contents of two files in one directory so that a crash leaves
// each content under one of the two names, and `b` never missing: an
// exchange in one step where the file system has it, else a hard link of
// `b` under a temporary name of the pattern of `a` (which AsentarCopia
// settles as the swap would have) and two renames. The directory is
// flushed after. Where neither can be done, nothing changes.
Fallo Intercambiar(const std::string& a, const std::string& b);

// Makes sure the directory of `destino` takes a new file: a temporary of
// the pattern is created and removed at once. In a sticky directory the
// new file may take an existing file's name only for the owner of the
// file or of the directory, or root: otherwise EPERM, marked `ajeno`.
Fallo ProbarDirectorio(const std::string& destino);
// Removes the temporaries of the target's pattern left by a run that was
// killed. Only to be called while holding the target's lock; a temporary
// that another process holds locked is left alone, unless it is a second
// name of the target itself (which shares the target's lock).
Fallo BarrerTemporales(const std::string& destino);

// Flushes a directory, so that a file created or renamed in it stays
// there after a power cut. A file system that cannot flush one is no
// failure.
Fallo SincronizarDirectorio(const std::string& dir);

// flock(LOCK_EX | LOCK_NB), retried when interrupted. Returns 0, or the
// error number (EWOULDBLOCK when another holds the lock).
int Bloquear(int fd);
// Whether the open file `fd` is still the one `ruta` names, as a lock
// taken on it must be (another run or import may have put a new file in
// its place meanwhile): 1 yes, 0 no (replaced or removed), -1 when it
// cannot be told (errno says why).
int EsElDeLaRuta(int fd, const char* ruta);

// Removes the temporary file of an unfinished replacement; for the
// failure stop and the signal handlers (async-signal-safe).
void DescartarTemporalSinTerminar() noexcept;

}  // namespace reemplazo
