// The lock of a run: a lock file beside the stock file,
// ".<name>.cerrojo", that a run holds from its load to its end and
// almacen-datos holds while it replaces a record file or undoes a run.
// The lock is held on a file that stays: the stock file itself is renamed
// away by the write-back, and a lock on it would end there. The lock file
// is never removed, as a removal would let two processes lock two
// different files under one name.
#pragma once

#include <string>

#include "sistema/errores.h"

namespace cerrojo {

// The lock file of the stock file `almacen` (as named): beside the file
// its links lead to, or beside the name when that is a device.
std::string Ruta(const std::string& almacen);

// Takes the lock without waiting. The lock file is opened as it is first
// and created only when absent, with O_EXCL (mode 0666 less the umask, the
// stock file's group): in a shared sticky folder the system refuses
// O_CREAT on a colleague's file, whatever its mode. Returns the locked
// descriptor, to be held; -1 with errno set otherwise (EWOULDBLOCK when
// another process holds the lock), and in `operacion` what the failed
// call was doing.
int Tomar(const std::string& almacen, Operacion* operacion = nullptr);

// Whether a run or almacen-datos holds the lock now, by a shared probe let
// go at once; the lock file is not created. Returns 0 when free,
// EWOULDBLOCK when held, else the error number that keeps the lock file
// from being opened (a lock file that does not exist is free).
int Probar(const std::string& almacen);

// Whether the open stock file `fd` is locked by a run of an earlier
// version, which locked the stock file itself: a shared probe, held until
// `fd` is closed. Returns 0 when it is not, EWOULDBLOCK when it is, else
// the error number.
int ProbarVersionAnterior(int fd);

}  // namespace cerrojo
