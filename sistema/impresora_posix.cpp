// The printer's Linux side: a print command is `sh -c` in a process group
// of its own, its messages on a pipe of their own; a printer device is
// asked through the lp driver.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "sistema/errores.h"
#include "sistema/impresora.h"
#include "sistema/impresora_sistema.h"
#include "sistema/sistema.h"

namespace impresora_sistema {
namespace {

constexpr unsigned kMayorLp = 6;       // parallel printers, /dev/lp*
constexpr unsigned kMayorUsbLp = 180;  // USB printers, /dev/usb/lp*

// In the child: `fd` becomes descriptor `destino`, kept across the exec.
void Poner(int fd, int destino) {
  if (fd == destino)
    sistema::Controlar(fd, F_SETFD, 0);
  else
    sistema::Duplicar(fd, destino);
}

// The signals whose disposition the command must not inherit from the
// program: its handlers (in the moment before the exec) and what it ignores.
constexpr int kSenalesDelPrograma[] = {SIGPIPE, SIGXFSZ, SIGINT,  SIGTERM,   SIGQUIT, SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGPWR,  SIGWINCH,
                                       SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU,   SIGCHLD};

// In the child, after the fork: a process group of its own, so that an end
// of the run can stop the whole pipeline at once. The command reads the
// printed bytes; its own output is kept off the screen, its messages go to
// the pipe.
[[noreturn]] void EnElHijo(const std::string& orden, const int (&tubo)[2],
                           const int (&errores)[2]) {
  sistema::PonerGrupo(0, 0);
  const int nulo = sistema::Abrir("/dev/null", O_RDWR);
  Poner(tubo[0], STDIN_FILENO);
  if (nulo >= 0) Poner(nulo, STDOUT_FILENO);
  if (errores[1] >= 0)
    Poner(errores[1], STDERR_FILENO);
  else if (nulo >= 0)
    Poner(nulo, STDERR_FILENO);
  for (int s : kSenalesDelPrograma) sistema::PonerManejador(s, SIG_DFL);
  // A hang-up that the run ignores (nohup) the command ignores too.
  struct sigaction hup {};
  if (sistema::AccionDeSenal(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN)
    sistema::PonerManejador(SIGHUP, SIG_DFL);
  sigset_t ninguna;
  sigemptyset(&ninguna);
  sistema::MascaraDeSenales(SIG_SETMASK, &ninguna, nullptr);
  sistema::Ejecutar("/bin/sh", {"sh", "-c", orden.c_str()});
  ::_exit(127);
}

}  // namespace

std::uint16_t Arrancar(const std::string& orden, Orden& o) {
  // A write to a command that has ended fails at once (EPIPE) instead of
  // killing the program.
  struct sigaction ignorar {};
  ignorar.sa_handler = SIG_IGN;
  sigemptyset(&ignorar.sa_mask);
  sistema::AccionDeSenal(SIGPIPE, &ignorar, nullptr);
  int tubo[2];
  if (sistema::CrearTubo(tubo, O_CLOEXEC) < 0) return CodigoDesdeErrno(errno, Operacion::Abrir);
  // Its messages come through a pipe, read while the program waits for it
  // and kept to their last part; -1 when none can be made (they are lost).
  int errores[2] = {-1, -1};
  if (sistema::CrearTubo(errores, O_CLOEXEC) < 0) errores[0] = errores[1] = -1;
  // No signal is handled between the fork and the exec, nor before the
  // command's group is known to the handlers.
  sigset_t todas, previa;
  sigfillset(&todas);
  sistema::MascaraDeSenales(SIG_SETMASK, &todas, &previa);
  const pid_t pid = sistema::Bifurcar();
  if (pid < 0) {
    sistema::MascaraDeSenales(SIG_SETMASK, &previa, nullptr);
    for (int fd : {tubo[0], tubo[1], errores[0], errores[1]})
      if (fd >= 0) sistema::CerrarDescriptor(fd);
    return codigo::FalloGeneral;
  }
  if (pid == 0) EnElHijo(orden, tubo, errores);
  // Also here, so that the group exists before anything may end it; the
  // child may have done so and even have run the exec (then EACCES).
  sistema::PonerGrupo(pid, pid);
  o.hijo = pid;
  o.grupo = pid;
  sistema::MascaraDeSenales(SIG_SETMASK, &previa, nullptr);
  sistema::CerrarDescriptor(tubo[0]);
  if (errores[1] >= 0) sistema::CerrarDescriptor(errores[1]);
  o.errores = errores[0];
  if (o.errores >= 0) {
    const int b = sistema::Controlar(o.errores, F_GETFL);
    if (b >= 0) sistema::Controlar(o.errores, F_SETFL, b | O_NONBLOCK);
  }
  // Written without blocking: a command that does not read is waited for
  // with the keyboard alive.
  const int b = sistema::Controlar(tubo[1], F_GETFL);
  if (b >= 0) sistema::Controlar(tubo[1], F_SETFL, b | O_NONBLOCK);
  o.entrada = tubo[1];
  return codigo::Ninguno;
}

bool HaTerminado(const Orden& o, int& st) {
  // A child that cannot be waited for is one that has failed.
  const pid_t r = sistema::EsperarHijo(o.hijo, &st, WNOHANG);
  if (r < 0) st = -1;
  return r == o.hijo || r < 0;
}

int SinLeer(int fd) {
  int n = 0;
  if (sistema::ControlarDispositivo(fd, FIONREAD, &n) < 0) return 0;  // cannot tell
  return n;
}

// The whole group is sent SIGTERM, and SIGKILL when it is still there a
// second later.
bool Acabar(pid_t hijo, pid_t grupo, int fd) noexcept {
  struct pollfd p {
    fd, POLLOUT, 0
  };
  const bool se_fue = fd >= 0 && sistema::Sondear(&p, 1, 0) == 1 && (p.revents & POLLERR);
  sistema::EnviarSenal(-grupo, SIGTERM);
  const std::uint64_t limite = sistema::Nanosegundos() + 1000000000u;
  bool recogido = false;
  while (sistema::Nanosegundos() < limite) {
    if (!recogido) {
      int st = 0;
      const pid_t r = sistema::EsperarHijo(hijo, &st, WNOHANG);
      recogido = r == hijo || r < 0;
    }
    if (recogido && sistema::EnviarSenal(-grupo, 0) < 0) return se_fue;  // none of it left
    sistema::Sondear(nullptr, 0, 10);
  }
  sistema::EnviarSenal(-grupo, SIGKILL);
  if (!recogido) sistema::EsperarHijo(hijo, nullptr, 0);
  return se_fue;
}

void Olvidar(const Orden& o) {
  if (o.hijo > 0) sistema::EsperarHijo(o.hijo, nullptr, 0);
}

bool PrepararDispositivo(int fd, const struct stat* st) {
  const bool es_lp = st != nullptr && S_ISCHR(st->st_mode) &&
                     (major(st->st_rdev) == kMayorLp || major(st->st_rdev) == kMayorUsbLp);
  // Raw mode: a serial printer gets its output unprocessed; elsewhere the
  // bytes already pass unchanged.
  struct termios t {};
  if (sistema::EsTerminal(fd) && sistema::LeerAjustes(fd, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    sistema::PonerAjustes(fd, TCSANOW, &t);
  }
  return es_lp;
}

int EstadoDelDispositivo(int fd, int& estado) {
  return sistema::ControlarDispositivo(fd, LPGETSTATUS, &estado);
}

}  // namespace impresora_sistema

std::uint16_t CodigoDeEstadoLp(int estado_lp) {
  if (estado_lp & LP_POUTPA) return codigo::SinPapel;
  if (!(estado_lp & LP_PSELECD)) return codigo::NoPreparado;
  if (!(estado_lp & LP_PERRORP)) return codigo::NoPreparado;
  return codigo::Ninguno;
}
