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

#include <string>

namespace windows {

// A UTF-8 path as Windows' UTF-16; empty when it is not UTF-8.
std::wstring Ancha(const char* ruta);
// UTF-16 (`largo` units, or up to its NUL when -1) as UTF-8.
std::string Estrecha(const wchar_t* texto, int largo = -1);

// How long the final rename of a replacement is retried while another
// handle holds the target (an antivirus, the search indexer, a colleague
// who has the file open): then it fails as on Linux.
inline constexpr int kEsperaRenombrarMs = 5000;

// open with the C runtime's O_ flags (O_RDONLY, O_WRONLY, O_RDWR,
// O_CREAT, O_EXCL, O_TRUNC, O_APPEND): CreateFileW, always binary, never
// inherited by a child, sharing reads, writes and deletion with other
// handles as a Linux file does. A new file made without the owner's write
// bit in `modo` is read-only. Folders open too (for their flush).
int Abrir(const char* ruta, int banderas, int modo = 0);
// mkostemp: fills the XXXXXX at the end of `plantilla` and creates that
// file anew, opened for reading and writing as Abrir opens.
int CrearTemporal(char* plantilla);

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

// Gives the file `nuevo` the access list (DACL) of `viejo`, so that a
// replacement keeps who may read and change the file: a rename carries the
// new file's own list, not the old one's. Inherited entries stay
// inherited, a protected list stays protected. Where this user may not set
// it (the old list denies it WRITE_DAC on the new file, say), the new file
// keeps the list it inherited from its folder and that is no failure: 0,
// or -1 with errno when the old list cannot be read.
int CopiarDacl(const char* viejo, const char* nuevo);

// The errno of a Windows error code, for every call of the host layer.
int ErrnoDe(unsigned long error);

}  // namespace windows
