#include "sistema/impresora.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "sistema/ajustes_impresora.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/propios.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

namespace {

enum class Estado {
  SinAbrir,
  PorElegir,           // no LPT1: the settings files are read when the printer is chosen
  Abierta,             // a device or file, open for writing
  NoPreparada,         // absent, refused, or a FIFO with no reader
  PorCrear,            // an explicit path that does not exist yet
  ComandoPorArrancar,  // "|command", started when the printer is chosen
  Comando,             // the command runs and reads the pipe
  Cerrada              // the command's input closed at the end of the orders
};
// All the printer's state, in one object (its stream of bytes is the text
// device Impresora).
struct Puerto {
  Estado estado = Estado::SinAbrir;
  bool es_lp = false;
  bool es_fichero = false;
  pid_t hijo = -1;
  int errores_orden = -1;      // the command's standard error, an unlinked file
  bool orden_fallida = false;  // the command ended without taking every byte, or failed
  std::string fichero_propio;  // the run's file that the printer turned out to be
  bool explicita = false;      // named by LPT1 or a settings file, not a default device
  std::string ajustes_mal;     // a settings file that gives no printer, and why
};
Puerto P;

constexpr unsigned kMayorLp = 6;       // parallel printers, /dev/lp*
constexpr unsigned kMayorUsbLp = 180;  // USB printers, /dev/usb/lp*

constexpr std::size_t kColaDeErrores = 4096;

// Absent, refused or busy: the printer is not ready.
bool EsAusente(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EACCES:
    case EPERM:
    case EBUSY:
    case EISDIR:
    case EROFS:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

bool LPT1Puesta() {
  const char* valor = std::getenv("LPT1");
  return valor && *valor;
}

bool BajoDev(const std::string& resuelta) {
  return resuelta == "/dev" || resuelta.rfind("/dev/", 0) == 0;
}

// What the printer is, once it is open: its kind, raw mode for a serial
// line, and the blocking writes a printer needs (it was opened without
// blocking, so that a FIFO with no reader could not hang the open).
void TrasAbrir(int fd) {
  const int banderas = sistema::Controlar(fd, F_GETFL);
  if (banderas < 0 || sistema::Controlar(fd, F_SETFL, banderas & ~O_NONBLOCK) < 0) {
    Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    sistema::Cerrar(fd);
    return;
  }
  struct stat st {};
  if (sistema::DatosDe(fd, &st) == 0) {
    P.es_fichero = S_ISREG(st.st_mode);
    if (S_ISCHR(st.st_mode)) {
      P.es_lp = major(st.st_rdev) == kMayorLp || major(st.st_rdev) == kMayorUsbLp;
    }
  }
  // Raw mode: a serial printer gets its output unprocessed; elsewhere the
  // bytes already pass unchanged.
  struct termios t {};
  if (sistema::EsTerminal(fd) && sistema::LeerAjustes(fd, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    sistema::PonerAjustes(fd, TCSANOW, &t);
  }
  Impresora.fd = fd;
  P.estado = Estado::Abierta;
}

// Opens the printer path for appending: what a regular file holds stays
// printed across runs (a device or a FIFO takes no notice of it).
void AbrirRuta(int mas_banderas) {
  const int fd = sistema::Abrir(Impresora.nombre.c_str(),
                                O_WRONLY | O_NOCTTY | O_APPEND | O_NONBLOCK | mas_banderas, 0666);
  const int error = errno;
  if (fd >= 0) {
    TrasAbrir(fd);
  } else if (error == ENOENT && !(mas_banderas & O_CREAT) && P.explicita &&
             !BajoDev(propios::Resuelta(Impresora.nombre))) {
    P.estado = Estado::PorCrear;
  } else if (EsAusente(error)) {
    P.estado = Estado::NoPreparada;
  } else {
    Fallar(CodigoDesdeErrno(error, Operacion::Abrir));
  }
}

// The run's file that the printer is, if any (see propios::Propios::Cual).
std::string FicheroDeLaEjecucion(const propios::Propios& ficheros) {
  struct stat impresora {};
  const bool abierta = Impresora.fd >= 0 && sistema::DatosDe(Impresora.fd, &impresora) == 0;
  return ficheros.Cual(Impresora.nombre, abierta ? &impresora : nullptr, kFicheroImpresora);
}

// An unlinked file in the temporary directory for the command's standard
// error: a pipe could stall a command that says much while the program
// feeds it. -1 when none can be made; the messages are then lost.
int CrearFicheroDeErrores() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  int fd = sistema::Abrir(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) return fd;
  std::string plantilla = dir + "/almacen-orden-XXXXXX";
  fd = sistema::CrearTemporal(plantilla.data());
  if (fd >= 0) sistema::Borrar(plantilla.c_str());
  return fd;
}

// In the child: `fd` becomes descriptor `destino`, kept across the exec.
void Poner(int fd, int destino) {
  if (fd == destino)
    sistema::Controlar(fd, F_SETFD, 0);
  else
    sistema::Duplicar(fd, destino);
}

void ArrancarOrden() {
  const std::string orden = Impresora.nombre.substr(1);
  // A write to a command that has ended fails at once (EPIPE) instead of
  // killing the program.
  struct sigaction ignorar {};
  ignorar.sa_handler = SIG_IGN;
  sigemptyset(&ignorar.sa_mask);
  sistema::AccionDeSenal(SIGPIPE, &ignorar, nullptr);
  int tubo[2];
  if (sistema::CrearTubo(tubo, O_CLOEXEC) < 0) {
    Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    return;
  }
  P.errores_orden = CrearFicheroDeErrores();
  const pid_t pid = sistema::Bifurcar();
  if (pid < 0) {
    sistema::Cerrar(tubo[0]);
    sistema::Cerrar(tubo[1]);
    Fallar(codigo::FalloGeneral);
    return;
  }
  if (pid == 0) {
    // The command reads the printed bytes; its own output is kept off the
    // screen, its messages in the file of errors.
    const int nulo = sistema::Abrir("/dev/null", O_RDWR);
    Poner(tubo[0], STDIN_FILENO);
    if (nulo >= 0) Poner(nulo, STDOUT_FILENO);
    if (P.errores_orden >= 0)
      Poner(P.errores_orden, STDERR_FILENO);
    else if (nulo >= 0)
      Poner(nulo, STDERR_FILENO);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU})
      sistema::PonerManejador(s, SIG_DFL);
    sigset_t ninguna;
    sigemptyset(&ninguna);
    sistema::MascaraDeSenales(SIG_SETMASK, &ninguna, nullptr);
    sistema::Ejecutar("/bin/sh", {"sh", "-c", orden.c_str()});
    ::_exit(127);
  }
  sistema::Cerrar(tubo[0]);
  P.hijo = pid;
  Impresora.fd = tubo[1];
  P.estado = Estado::Comando;
}

// True when the command has ended; its status is then in `st`.
bool HaTerminado(int& st) { return sistema::EsperarHijo(P.hijo, &st, WNOHANG) == P.hijo; }

// The bytes still in the pipe, not yet read by the command.
int EnElTubo() {
  int n = 0;
  if (sistema::ControlarDispositivo(Impresora.fd, FIONREAD, &n) < 0) return 0;  // cannot tell
  return n;
}

// The printer as before the first run, for another run in this process:
// closed, nothing held, no command left running.
void Reiniciar() {
  if (Impresora.fd >= 0) sistema::Cerrar(Impresora.fd);
  Impresora.fd = -1;
  Impresora.retenido.clear();
  Impresora.enviado = false;
  Impresora.agrupando = false;
  if (P.hijo > 0) sistema::EsperarHijo(P.hijo, nullptr, 0);
  if (P.errores_orden >= 0) sistema::Cerrar(P.errores_orden);
  P = Puerto{};
}

}  // namespace

std::string RutaDeImpresora() { return Impresora.nombre; }

std::string LugarDeImpresora() {
  if (!P.ajustes_mal.empty()) return P.ajustes_mal;
  std::string lugar = RutaDeImpresora();
  if (!P.fichero_propio.empty()) lugar += " (" + P.fichero_propio + ")";
  return lugar;
}

namespace {

// Where the printer is (LPT1, a settings file or the default device), and
// the printer made ready to be chosen: a command to start, or the path
// opened. A settings file that gives no printer leaves it not ready.
void Decidir() {
  const ajustes::Impresora elegida = ajustes::ElegirImpresora();
  if (elegida.problema != ajustes::Problema::Ninguno) {
    P.ajustes_mal = elegida.fichero + " (" + ajustes::DescribirProblema(elegida) + ")";
    P.estado = Estado::NoPreparada;
    return;
  }
  Impresora.nombre = elegida.ruta;
  P.explicita = elegida.origen != ajustes::Origen::PorDefecto;
  if (Impresora.nombre[0] == '|') {
    // "|" alone, or blanks after it, names no command: no printer.
    const bool sin_orden = Impresora.nombre.find_first_not_of(" \t", 1) == std::string::npos;
    P.estado = sin_orden ? Estado::NoPreparada : Estado::ComandoPorArrancar;
    return;
  }
  AbrirRuta(0);
}

}  // namespace

void AbrirImpresora() {
  final::Registrar(final::Pieza::Impresora,
                   {.tras_terminal = MostrarErroresDeLaOrden, .reiniciar = Reiniciar});
  Impresora.tipo = FicheroDeTexto::Tipo::Impresora;
  Impresora.nombre.clear();
  // Without LPT1 nothing is looked at before the printer is chosen.
  if (LPT1Puesta())
    Decidir();
  else
    P.estado = Estado::PorElegir;
}

void PrepararImpresora(const propios::Propios& ficheros) {
  if (P.estado == Estado::PorElegir) Decidir();
  if (P.estado == Estado::NoPreparada) {
    Fallar(codigo::NoPreparado);
    return;
  }
  if (P.estado == Estado::ComandoPorArrancar) {
    ArrancarOrden();
    return;
  }
  if (P.estado != Estado::Abierta && P.estado != Estado::PorCrear) return;
  // Nothing is printed into a file of the run: letters appended to the
  // orders would be read as orders, and so on.
  P.fichero_propio = FicheroDeLaEjecucion(ficheros);
  if (P.fichero_propio.empty() && P.estado == Estado::PorCrear) {
    AbrirRuta(O_CREAT);
    if (P.estado == Estado::PorCrear) P.estado = Estado::NoPreparada;
    if (P.estado == Estado::NoPreparada) Fallar(codigo::NoPreparado);
    if (P.estado == Estado::Abierta) P.fichero_propio = FicheroDeLaEjecucion(ficheros);
  }
  if (!P.fichero_propio.empty()) {
    if (Impresora.fd >= 0) sistema::Cerrar(Impresora.fd);
    Impresora.fd = -1;
    P.estado = Estado::NoPreparada;
    Fallar(codigo::AccesoDenegado);
  }
}

void TerminarImpresora() {
  if (P.estado != Estado::Comando || CodigoPendiente() != 0) return;
  // The wait may be long: the screen is shown first.
  final::Sincronizar();
  // Bytes left in the pipe when the command has ended are letters lost,
  // whatever it says of itself. The pipe is asked again after its end, as
  // the command may have read the last bytes just before it.
  int st = 0;
  bool termino = false;
  while (EnElTubo() > 0) {
    if (termino) {
      P.orden_fallida = true;
      break;
    }
    termino = HaTerminado(st);
    if (!termino) sistema::Sondear(nullptr, 0, 10);
  }
  const int cierre = sistema::Cerrar(Impresora.fd);
  const int error_cierre = errno;
  Impresora.fd = -1;
  P.estado = Estado::Cerrada;
  if (!termino && sistema::EsperarHijo(P.hijo, &st, 0) != P.hijo) st = -1;
  P.hijo = -1;
  // A command that was sent nothing has lost nothing: `lp` refuses an
  // empty input, and a run without a refused order must not fail for it.
  if (st != 0 && Impresora.enviado) P.orden_fallida = true;
  if (P.orden_fallida)
    Fallar(codigo::FalloEscritura);
  else if (cierre < 0)
    Fallar(CodigoDesdeErrno(error_cierre, Operacion::Escribir));
}

void MostrarErroresDeLaOrden() {
  if (P.errores_orden < 0) return;
  if (!P.orden_fallida && P.estado == Estado::Comando) {
    // The run failed while the command runs: its messages matter when it
    // has left its input, as at a write that found no reader. It is given
    // a moment to finish what it says.
    struct pollfd p {
      Impresora.fd, POLLOUT, 0
    };
    if (sistema::Sondear(&p, 1, 0) == 1 && (p.revents & POLLERR)) {
      P.orden_fallida = true;
      int st = 0;
      for (int i = 0; i < 100 && !HaTerminado(st); ++i) sistema::Sondear(nullptr, 0, 10);
    }
  }
  if (!P.orden_fallida) return;
  struct stat st {};
  if (sistema::DatosDe(P.errores_orden, &st) != 0 || st.st_size <= 0) return;
  const off_t desde = st.st_size > static_cast<off_t>(kColaDeErrores)
                          ? st.st_size - static_cast<off_t>(kColaDeErrores)
                          : 0;
  char buf[kColaDeErrores + 1];
  const ssize_t n = sistema::LeerEn(P.errores_orden, buf, kColaDeErrores, desde);
  if (n <= 0) return;
  std::size_t largo = static_cast<std::size_t>(n);
  if (buf[largo - 1] != '\n') buf[largo++] = '\n';
  sistema::EscribirTodo(STDERR_FILENO, buf, largo);
}

std::uint16_t CodigoDeEstadoLp(int estado_lp) {
  if (estado_lp & LP_POUTPA) return codigo::SinPapel;
  if (!(estado_lp & LP_PSELECD)) return codigo::NoPreparado;
  if (!(estado_lp & LP_PERRORP)) return codigo::NoPreparado;
  return codigo::Ninguno;
}

bool ImpresoraEsDispositivoLp() { return P.es_lp; }
bool ImpresoraTomaGrupos() { return P.es_fichero || P.estado == Estado::Comando; }

void ComprobarEstadoImpresora() {
  if (!P.es_lp || Impresora.fd < 0) return;
  int st = 0;
  if (sistema::ControlarDispositivo(Impresora.fd, LPGETSTATUS, &st) < 0) return;  // cannot tell
  if (const std::uint16_t c = CodigoDeEstadoLp(st)) Fallar(c);
}
