// The signals. The handlers that only set a flag also write a byte into a
// pipe that every wait watches, so a signal that comes between the look at
// the flags and the wait is not missed. SIGTERM and the like give back
// what the run took and end it by the same signal; SIGTSTP is the stop of
// job control (suspension.cpp).
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "consola/estado.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace consola {

namespace {

void AlInterrumpir(int) {
  estado.senales.interrupcion = 1;
  Despertar();
}
void AlCambiarTamano(int) {
  estado.senales.tamano = 1;
  Despertar();
}
void AlContinuar(int) {
  estado.senales.reanudar = 1;
  Despertar();
}

// SIGTERM and SIGHUP: everything the run took given back (the terminal,
// an unfinished temporary file), then death by the same signal.
void AlTerminar(int senal) {
  SincronizarEnSenal();
  devolucion::SoltarTodo();
  sistema::PonerManejador(senal, SIG_DFL);
  sistema::ElevarSenal(senal);
}

// The asynchronous signals whose default ends the process: each ends the
// run as SIGTERM does. The faults (SIGSEGV and the like) keep their
// defaults, for the sanitizers and a core.
constexpr int kSenalesQueTerminan[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGPWR};

bool HaySenal() {
  const Senales& s = estado.senales;
  return s.reanudar || s.tamano || (s.interrupcion && !devolucion::Acabando());
}

}  // namespace

// Async-signal-safe.
void Despertar() noexcept {
  const int fd = estado.senales.despertador[1];
  if (fd < 0) return;
  const int error = errno;
  const char b = 1;
  [[maybe_unused]] const ssize_t n = sistema::tabla.write(fd, &b, 1);
  errno = error;
}

void InstalarSenales() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // Inherited dispositions are not trusted: with SIGCHLD ignored, the end
  // of a print command could not be waited for.
  sa.sa_handler = SIG_DFL;
  sistema::AccionDeSenal(SIGCHLD, &sa, nullptr);
  sa.sa_handler = AlInterrumpir;
  sistema::AccionDeSenal(SIGINT, &sa, nullptr);
  sa.sa_handler = AlCambiarTamano;
  sistema::AccionDeSenal(SIGWINCH, &sa, nullptr);
  sa.sa_handler = AlContinuar;
  sistema::AccionDeSenal(SIGCONT, &sa, nullptr);
  sa.sa_handler = AlSuspender;
  sistema::AccionDeSenal(SIGTSTP, &sa, nullptr);
  for (int senal : kSenalesQueTerminan) {
    // A hang-up ignored by whoever started the run (nohup) stays ignored.
    struct sigaction vieja {};
    if (senal == SIGHUP && sistema::AccionDeSenal(SIGHUP, nullptr, &vieja) == 0 &&
        vieja.sa_handler == SIG_IGN)
      continue;
    sa.sa_handler = AlTerminar;
    sistema::AccionDeSenal(senal, &sa, nullptr);
  }
  // A write to a reader that has gone fails (EPIPE) and a file over the
  // size limit fails (EFBIG), each reported where it happens.
  sa.sa_handler = SIG_IGN;
  sistema::AccionDeSenal(SIGPIPE, &sa, nullptr);
  sistema::AccionDeSenal(SIGXFSZ, &sa, nullptr);
}

void AtenderSenales() {
  Senales& s = estado.senales;
  if (s.reanudar) Reanudar();
  if (s.tamano) {
    Ocupado o;
    s.tamano = 0;
    LeerTamano();
    estado.salida.frente_valido = false;
    estado.salida.sucio = true;
  }
  if (s.interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

// The pipe's read end is watched first, then the caller's descriptors.
int SondearSinHueco(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  constexpr nfds_t kMaximo = 9;
  struct pollfd todos[kMaximo + 1];
  const int despertador = estado.senales.despertador[0];
  const nfds_t propios = std::min(cuantos, kMaximo);
  const nfds_t primero = despertador >= 0 ? 1 : 0;
  if (primero) todos[0] = {despertador, POLLIN, 0};
  std::copy(fds, fds + propios, todos + primero);
  if (HaySenal()) {
    errno = EINTR;
    return -1;
  }
  const int n = sistema::Sondear(todos, propios + primero, espera_ms);
  if (n <= 0) return n;
  if (primero && todos[0].revents) {
    char b[64];
    while (sistema::tabla.read(despertador, b, sizeof b) > 0) {
    }
    errno = EINTR;
    return -1;
  }
  std::copy(todos + primero, todos + primero + propios, fds);
  return n;
}

}  // namespace consola
