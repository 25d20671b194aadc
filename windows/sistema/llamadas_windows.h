// The file calls of the host layer on Windows, with the shape of the
// system calls the table of calls holds (sistema/sistema.h): UTF-8 paths,
// C runtime descriptors, -1 and errno on failure. They are what the
// table's entries become in the Windows build.
#pragma once

// flock's operations, numbered as on Linux (mingw has no flock).
#ifndef LOCK_SH
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif

namespace windows {

// How long the final rename of a replacement is retried while another
// handle holds the target (an antivirus, the search indexer, a colleague
// who has the file open): then it fails as on Linux.
inline constexpr int kEsperaRenombrarMs = 5000;

// rename: MoveFileExW, replacing the target, written through to disk
// before it returns. Retried for up to `espera_ms` while Windows refuses it
// for a sharing or access violation.
int Renombrar(const char* de, const char* a, int espera_ms = kEsperaRenombrarMs);
// link: a hard link (CreateHardLinkW); EEXIST when the name is taken.
int Enlazar(const char* existente, const char* nuevo);
// fsync: FlushFileBuffers.
int Sincronizar(int fd);
// flock with LOCK_EX, LOCK_SH, LOCK_UN, LOCK_NB: LockFileEx on the whole
// file, EWOULDBLOCK when another handle holds it and LOCK_NB is given.
int Bloquear(int fd, int operacion);
// unlink: DeleteFileW.
int Borrar(const char* ruta);

// The errno of a Windows error code, for every call of the host layer.
int ErrnoDe(unsigned long error);

}  // namespace windows
