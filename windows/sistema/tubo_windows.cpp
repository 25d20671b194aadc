#include "tubo_windows.h"

#include <fcntl.h>
#include <io.h>
#include <poll.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <string>

#include "llamadas_windows.h"

namespace windows {
namespace {

// One WriteFile at a time hands the pipe at most this much: the count of
// bytes in flight stays close to what the reader has not yet taken.
constexpr std::size_t kTrozo = 4096;

// A descriptor written without blocking. The descriptor keeps its own
// handle; the thread writes through a duplicate, so that a close frees
// the descriptor at once while the thread still writes the rest.
struct Tubo {
  HANDLE manejador = INVALID_HANDLE_VALUE;  // the thread's, closed by it
  std::string datos;                        // taken by write, not yet handed to WriteFile
  std::size_t en_vuelo = 0;                 // handed to the WriteFile that waits
  bool cerrado = false;                     // the descriptor is closed
  bool roto = false;                        // a WriteFile failed: the reader has gone
  bool hilo_vivo = true;
  CONDITION_VARIABLE hay_trabajo = CONDITION_VARIABLE_INIT;
  HANDLE lectura = nullptr;   // our own handle on the reader's end, or null
  HANDLE consulta = nullptr;  // a question to the pipe that has not answered
  long long perdidos = 0;     // what the reader's end held when its reader ended
};

// One lock for the table of descriptors and every buffer in it: each hold
// is a copy of at most 64 KiB. The table is never destroyed, so that a
// thread still writing at the program's end finds it there.
SRWLOCK cerrojo = SRWLOCK_INIT;
std::map<int, Tubo*>& Tubos() {
  static auto* tubos = new std::map<int, Tubo*>;
  return *tubos;
}

// The descriptors in the table, told without the lock: every other
// descriptor's call passes by without taking it, so that the console's
// Ctrl-C handler, closing the run's files while the main thread stands
// suspended (maybe holding the lock), cannot wait for it. Descriptors
// from this number up are never made non-blocking.
constexpr int kDescriptores = 4096;
std::atomic<bool> en_la_tabla[kDescriptores];

bool EnLaTabla(int fd) {
  return fd >= 0 && fd < kDescriptores && en_la_tabla[fd].load(std::memory_order_acquire);
}

class Cerrado {
 public:
  Cerrado() { ::AcquireSRWLockExclusive(&cerrojo); }
  ~Cerrado() { ::ReleaseSRWLockExclusive(&cerrojo); }
  Cerrado(const Cerrado&) = delete;
  Cerrado& operator=(const Cerrado&) = delete;
};

// Under the lock: the descriptor's buffer, or null.
Tubo* Buscar(int fd) {
  const auto i = Tubos().find(fd);
  return i == Tubos().end() ? nullptr : i->second;
}

// Writes the whole of `trozo`; the bytes not written when it fails.
std::size_t EscribirTrozo(HANDLE h, const std::string& trozo) {
  std::size_t hechos = 0;
  while (hechos < trozo.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, trozo.data() + hechos, static_cast<DWORD>(trozo.size() - hechos), &n,
                     nullptr) ||
        n == 0)
      return trozo.size() - hechos;
    hechos += n;
  }
  return 0;
}

// The thread: hands the buffer to the pipe piece by piece until the
// descriptor is closed and nothing is left, or a write fails (the
// reader has gone, or the job that held it was ended). What was not
// written stays counted as pending.
DWORD WINAPI Escritor(void* argumento) {
  auto* t = static_cast<Tubo*>(argumento);
  std::string trozo;
  trozo.reserve(kTrozo);
  ::AcquireSRWLockExclusive(&cerrojo);
  for (;;) {
    while (t->datos.empty() && !t->cerrado)
      ::SleepConditionVariableSRW(&t->hay_trabajo, &cerrojo, INFINITE, 0);
    if (t->datos.empty()) break;
    const std::size_t n = std::min(t->datos.size(), kTrozo);
    trozo.assign(t->datos, 0, n);
    t->datos.erase(0, n);
    t->en_vuelo = n;
    ::ReleaseSRWLockExclusive(&cerrojo);
    const std::size_t quedan = EscribirTrozo(t->manejador, trozo);
    ::AcquireSRWLockExclusive(&cerrojo);
    t->en_vuelo = quedan;
    if (quedan > 0) {
      t->roto = true;
      break;
    }
  }
  ::CloseHandle(t->manejador);
  t->manejador = INVALID_HANDLE_VALUE;
  t->hilo_vivo = false;
  const bool borrar = t->cerrado;
  ::ReleaseSRWLockExclusive(&cerrojo);
  if (borrar) delete t;
  return 0;
}

// The writing end of a pipe: a pipe whose handle may write.
bool EsEscrituraDeTubo(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
  PUBLIC_OBJECT_BASIC_INFORMATION datos{};
  return NT_SUCCESS(::NtQueryObject(h, ObjectBasicInformation, &datos, sizeof datos, nullptr)) &&
         (datos.GrantedAccess & FILE_WRITE_DATA) != 0;
}

// A question to the reader's end of the pipe, asked on a thread of its
// own: on a handle of synchronous I/O the system lets it wait while the
// reader's own read waits, which happens only while the pipe is empty.
struct Pregunta {
  HANDLE lectura = nullptr;  // a duplicate, closed by the thread
  std::atomic<long long> respuesta{-1};
  std::atomic<int> duenos{2};
};

void Soltar(Pregunta* p) {
  if (p->duenos.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}

DWORD WINAPI Preguntar(void* argumento) {
  auto* p = static_cast<Pregunta*>(argumento);
  FILE_PIPE_LOCAL_INFORMATION datos{};
  IO_STATUS_BLOCK estado{};
  if (NT_SUCCESS(::NtQueryInformationFile(p->lectura, &estado, &datos, sizeof datos,
                                          FilePipeLocalInformation)))
    p->respuesta.store(datos.ReadDataAvailable, std::memory_order_release);
  ::CloseHandle(p->lectura);
  Soltar(p);
  return 0;
}

// How long a question is waited for before the pipe counts as empty.
constexpr DWORD kEsperaDeLaPregunta = 50;

// Under the lock: the bytes the pipe holds unread (0 when it cannot be
// told). A question still waiting from before means a read waits.
long long LeiblesEnElTubo(Tubo& t) {
  if (t.consulta != nullptr) {
    if (::WaitForSingleObject(t.consulta, 0) == WAIT_TIMEOUT) return 0;
    ::CloseHandle(t.consulta);
    t.consulta = nullptr;
  }
  auto* p = new Pregunta;
  if (!::DuplicateHandle(::GetCurrentProcess(), t.lectura, ::GetCurrentProcess(), &p->lectura, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    delete p;
    return 0;
  }
  const HANDLE hilo = ::CreateThread(nullptr, 64 * 1024, Preguntar, p, 0, nullptr);
  if (hilo == nullptr) {
    ::CloseHandle(p->lectura);
    delete p;
    return 0;
  }
  if (::WaitForSingleObject(hilo, kEsperaDeLaPregunta) == WAIT_TIMEOUT)
    t.consulta = hilo;
  else
    ::CloseHandle(hilo);
  const long long n = p->respuesta.load(std::memory_order_acquire);
  Soltar(p);
  return n > 0 ? n : 0;
}

// Under the lock: lets go of the reader's end, keeping what it held.
void SoltarLectura(Tubo& t) {
  if (t.lectura == nullptr) return;
  t.perdidos = LeiblesEnElTubo(t);
  ::CloseHandle(t.lectura);
  t.lectura = nullptr;
  if (t.consulta != nullptr) ::CloseHandle(t.consulta);
  t.consulta = nullptr;
}

}  // namespace

SinBloqueo HacerTuboSinBloqueo(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (fd >= kDescriptores || h == INVALID_HANDLE_VALUE || !EsEscrituraDeTubo(h))
    return SinBloqueo::NoEsTubo;
  Cerrado c;
  if (Buscar(fd) != nullptr) return SinBloqueo::Hecho;
  auto* t = new Tubo;
  t->datos.reserve(kCapacidadDelTubo);
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &t->manejador, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    errno = ErrnoDe(::GetLastError());
    delete t;
    return SinBloqueo::Fallo;
  }
  const HANDLE hilo = ::CreateThread(nullptr, 64 * 1024, Escritor, t, 0, nullptr);
  if (hilo == nullptr) {
    errno = ErrnoDe(::GetLastError());
    ::CloseHandle(t->manejador);
    delete t;
    return SinBloqueo::Fallo;
  }
  ::CloseHandle(hilo);
  Tubos()[fd] = t;
  en_la_tabla[fd].store(true, std::memory_order_release);
  return SinBloqueo::Hecho;
}

bool EsTuboSinBloqueo(int fd) {
  if (!EnLaTabla(fd)) return false;
  Cerrado c;
  return Buscar(fd) != nullptr;
}

bool EscribirEnTubo(int fd, const void* datos, std::size_t cuantos, ssize_t& escritos) {
  if (!EnLaTabla(fd)) return false;
  Cerrado c;
  Tubo* t = Buscar(fd);
  if (t == nullptr) return false;
  const std::size_t ocupado = t->datos.size() + t->en_vuelo;
  if (t->roto) {
    errno = EPIPE;
    escritos = -1;
  } else if (cuantos == 0) {
    escritos = 0;
  } else if (ocupado >= kCapacidadDelTubo) {
    errno = EAGAIN;
    escritos = -1;
  } else {
    const std::size_t n = std::min(cuantos, kCapacidadDelTubo - ocupado);
    t->datos.append(static_cast<const char*>(datos), n);
    ::WakeConditionVariable(&t->hay_trabajo);
    escritos = static_cast<ssize_t>(n);
  }
  return true;
}

bool SondearTubo(int fd, short eventos, short& revents) {
  if (!EnLaTabla(fd)) return false;
  Cerrado c;
  const Tubo* t = Buscar(fd);
  if (t == nullptr) return false;
  // As a Linux pipe whose reader has gone: an error, and a write that
  // would not wait (it fails at once).
  const bool sitio = t->roto || t->datos.size() + t->en_vuelo < kCapacidadDelTubo;
  revents = static_cast<short>((t->roto ? POLLERR : 0) | (sitio ? eventos & POLLOUT : 0));
  return true;
}

bool CerrarTubo(int fd, int& resultado) {
  if (!EnLaTabla(fd)) return false;
  {
    Cerrado c;
    Tubo* t = Buscar(fd);
    if (t == nullptr) return false;
    Tubos().erase(fd);
    en_la_tabla[fd].store(false, std::memory_order_release);
    if (t->lectura != nullptr) ::CloseHandle(t->lectura);
    t->lectura = nullptr;
    if (t->consulta != nullptr) ::CloseHandle(t->consulta);
    t->consulta = nullptr;
    t->cerrado = true;
    if (t->hilo_vivo)
      ::WakeConditionVariable(&t->hay_trabajo);
    else
      delete t;
  }
  resultado = ::_close(fd);
  return true;
}

long long PendientesDelTubo(int fd) {
  if (!EnLaTabla(fd)) return -1;
  Cerrado c;
  Tubo* t = Buscar(fd);
  if (t == nullptr) return -1;
  // While the thread writes, the pipe is not asked: what it holds then
  // includes the write in flight.
  const auto propios = static_cast<long long>(t->datos.size() + t->en_vuelo);
  if (propios > 0) return propios;
  return t->lectura != nullptr ? LeiblesEnElTubo(*t) : t->perdidos;
}

void VigilarLectura(int fd, void* lectura) {
  if (EnLaTabla(fd)) {
    Cerrado c;
    Tubo* t = Buscar(fd);
    if (t != nullptr && t->lectura == nullptr) {
      t->lectura = lectura;
      return;
    }
  }
  ::CloseHandle(lectura);
}

void LectorTerminado(int fd) {
  if (!EnLaTabla(fd)) return;
  Cerrado c;
  if (Tubo* t = Buscar(fd)) SoltarLectura(*t);
}

}  // namespace windows
