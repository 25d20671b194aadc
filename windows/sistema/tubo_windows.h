// The writing end of a pipe written without blocking, as on Linux.
// Windows' anonymous pipes have no such mode: a descriptor made
// non-blocking (fcntl F_SETFL O_NONBLOCK) gets a bounded buffer and a
// thread of its own that writes the buffer out with blocking writes. The
// table of calls (sistema_windows.cpp) sends such a descriptor's fcntl,
// write, poll and close here; every other descriptor goes its old way.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace windows {

// What a Linux pipe holds before its reader has read anything.
inline constexpr std::size_t kCapacidadDelTubo = 64 * 1024;

// What fcntl(F_SETFL) made of `fd`.
enum class SinBloqueo {
  NoEsTubo,  // not the writing end of a pipe: nothing changed
  Hecho,     // written without blocking from now on (or already)
  Fallo      // it could not be: errno says why
};
SinBloqueo HacerTuboSinBloqueo(int fd);

// True when `fd` is written without blocking here.
bool EsTuboSinBloqueo(int fd);

// The calls on such a descriptor; each returns false, doing nothing, for
// any other.
//   write: what fits, or -1 with EAGAIN when the buffer is full, with EPIPE
//   once a write has failed (the reader has gone).
bool EscribirEnTubo(int fd, const void* datos, std::size_t cuantos, ssize_t& escritos);
//   poll: POLLOUT while there is room, POLLERR once a write has failed.
bool SondearTubo(int fd, short eventos, short& revents);
//   close: the descriptor is freed at once; the thread writes what is left
//   and then closes its own handle (the reader sees the end of its input).
bool CerrarTubo(int fd, int& resultado);

// The bytes written to `fd` and not yet read: the buffer and the write in
// flight while the thread writes; once it is idle, what the pipe itself
// holds, asked of the reader's end given to VigilarLectura (the writing
// end cannot be asked while a write on it waits), or what that end held
// when its reader ended. -1 when `fd` is not written without blocking.
long long PendientesDelTubo(int fd);

// Gives `fd` a handle of ours on the pipe's reading end, which it then
// owns (closed here at once when `fd` is not written without blocking or
// has one already).
void VigilarLectura(int fd, void* lectura);
// The reader has ended: what its end still holds is kept as pending and
// the handle closed, so that a write waiting on the pipe fails as when
// the reader has gone.
void LectorTerminado(int fd);

}  // namespace windows
