/*
 * Opens the printer's output and keeps in `estado` how far that has come, so that a missing device
 * counts as an error only once the printer is chosen. AbrirImpresora runs first and leaves an open
 * descriptor, a printer that is not ready, or a command yet to start. PrepararImpresora turns the
 * last two into a pending code or a running child, whose pipe becomes Impresora.fd.
 * TerminarImpresora closes that pipe and collects the child's exit status.
 */
#include "consola/impresora.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "consola/errores.h"
#include "consola/fallo.h"
#include "consola/sistema.h"
#include "consola/texto.h"

namespace {

// SinAbrir is also the state once a command has been waited for; `hijo` is a child still to be
// waited for only in Comando.
enum class Estado { SinAbrir, Abierta, NoPreparada, ComandoPorArrancar, Comando };
Estado estado = Estado::SinAbrir;
bool es_lp = false;
bool es_fichero = false;
pid_t hijo = -1;

constexpr unsigned kMayorLp = 6;      // parallel printers, /dev/lp*
constexpr unsigned kMayorUsbLp = 180; // USB printers, /dev/usb/lp*

bool Existe(const char* ruta) {
  struct stat st {};
  return ::stat(ruta, &st) == 0;
}

// Absent, refused or busy: the printer is not ready.
bool EsAusente(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: case ENXIO: case ENODEV: case EACCES:
    case EPERM: case EBUSY: case EISDIR: case EROFS: case EAGAIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string RutaDeImpresora() {
  const char* valor = std::getenv("LPT1");
  // An LPT1 that is set but empty counts as unset.
  if (valor && *valor) return valor;
  if (Existe("/dev/usb/lp0")) return "/dev/usb/lp0";
  return "/dev/lp0";
}

void AbrirImpresora() {
  Impresora.tipo = FicheroDeTexto::Tipo::Impresora;
  Impresora.nombre = RutaDeImpresora();
  if (Impresora.nombre[0] == '|') {
    estado = Estado::ComandoPorArrancar;
    return;
  }
  // Appending: what a regular file holds stays printed across runs (a
  // device or a pipe takes no notice of it).
  const int fd = sistema::Abrir(Impresora.nombre.c_str(), O_WRONLY | O_NOCTTY | O_APPEND);
  if (fd < 0) {
    if (EsAusente(errno))
      estado = Estado::NoPreparada;
    else
      Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    es_fichero = S_ISREG(st.st_mode);
    if (S_ISCHR(st.st_mode)) {
      // The major number decides, not the path, so a device reached through a link or another name
      // is still asked for its status.
      es_lp = major(st.st_rdev) == kMayorLp || major(st.st_rdev) == kMayorUsbLp;
    }
  }
  // Raw mode: a serial printer gets its output unprocessed; elsewhere the
  // bytes already pass unchanged.
  struct termios t {};
  if (::isatty(fd) && ::tcgetattr(fd, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  Impresora.fd = fd;
  estado = Estado::Abierta;
}

void PrepararImpresora() {
  if (estado == Estado::NoPreparada) {
    Fallar(codigo::NoPreparado);
    return;
  }
  if (estado != Estado::ComandoPorArrancar) return;
  int tubo[2];
  // With O_CLOEXEC the command does not inherit the write end; if it did, it would hold its own
  // input open and never see the end of it. The copy that dup2 makes does not carry the flag.
  if (::pipe2(tubo, O_CLOEXEC) < 0) {
    Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    return;
  }
  // The name without its bar: "|cat -n" runs as "cat -n".
  const std::string orden = Impresora.nombre.substr(1);
  const pid_t pid = ::fork();
  if (pid < 0) {
    sistema::Cerrar(tubo[0]);
    sistema::Cerrar(tubo[1]);
    Fallar(codigo::FalloGeneral);
    return;
  }
  if (pid == 0) {
    // The command reads the printed bytes; what it says itself is kept off
    // the screen.
    ::dup2(tubo[0], STDIN_FILENO);
    const int nulo = ::open("/dev/null", O_WRONLY);
    if (nulo >= 0) {
      ::dup2(nulo, STDOUT_FILENO);
      ::dup2(nulo, STDERR_FILENO);
    }
    // A signal that is ignored stays ignored across exec, so the default actions are put back for
    // the command.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGWINCH}) ::signal(s, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", orden.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // With the read end closed here, writing to a command that quit early fails instead of filling
  // the pipe and blocking.
  sistema::Cerrar(tubo[0]);
  hijo = pid;
  Impresora.fd = tubo[1];
  estado = Estado::Comando;
}

void TerminarImpresora() {
  if (estado != Estado::Comando) return;
  // The close comes before the wait: a command that reads to the end of its input would otherwise
  // never finish, nor would waitpid.
  sistema::Cerrar(Impresora.fd);
  Impresora.fd = -1;
  estado = Estado::SinAbrir;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(hijo, &st, 0);
  } while (r < 0 && errno == EINTR);
  // A command the shell cannot find exits with 127 and so ends here too, as does one killed by a
  // signal.
  if (r < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    ErrorDeEjecucion(codigo::FalloEscritura, "Impresora/Cerrar " + Impresora.nombre);
}

#ifdef ALMACEN_EN_PROCESO
// The printer as before the first run: closed, nothing held, no command
// left running.
void ReiniciarImpresora() {
  if (Impresora.fd >= 0) sistema::Cerrar(Impresora.fd);
  Impresora.fd = -1;
  Impresora.retenido.clear();
  if (estado == Estado::Comando) {
    while (::waitpid(hijo, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  estado = Estado::SinAbrir;
  es_lp = false;
  es_fichero = false;
  hijo = -1;
}
#endif

std::uint16_t CodigoDeEstadoLp(int estado_lp) {
  // The first match decides, so lack of paper wins over the other conditions. The other two bits
  // are good when set: a word of 0 gives NoPreparado.
  if (estado_lp & LP_POUTPA) return codigo::SinPapel;
  if (!(estado_lp & LP_PSELECD)) return codigo::NoPreparado;
  if (!(estado_lp & LP_PERRORP)) return codigo::NoPreparado;
  return codigo::Ninguno;
}

bool ImpresoraEsDispositivoLp() { return es_lp; }
bool ImpresoraEsFichero() { return es_fichero; }

void ComprobarEstadoImpresora() {
  if (!es_lp || Impresora.fd < 0) return;
  int st = 0;
  if (::ioctl(Impresora.fd, LPGETSTATUS, &st) < 0) return;  // cannot tell
  if (const std::uint16_t c = CodigoDeEstadoLp(st)) Fallar(c);
}
