#include "sistema/impresora.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef _WIN32
// No lp driver, fork or process groups: a print command runs in a job
// object (procesos_windows.h), and a device says nothing of its status.
#include "procesos_windows.h"
#else
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cp437/cp437.h"
#include "reglas/ajustes_impresora.h"
#include "reglas/impresora.h"
#include "reglas/propios.h"
#include "sistema/en_proceso.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

FicheroDeTexto Impresora;

namespace {

enum class Estado {
  SinAbrir,
  PorElegir,           // not chosen yet: nothing about it known
  Abierta,             // a device or file, open for writing
  NoPreparada,         // absent, refused, or a FIFO with no reader
  PorCrear,            // an explicit path that does not exist yet
  ComandoPorArrancar,  // "|command", started when the printer is chosen
  Comando,             // the command runs and reads the pipe
  Cerrada              // the command's input closed at the end of the orders
};
// All the printer's state, in one object (`puerto` below), beside its
// stream of bytes (Impresora, declared in sistema/impresora.h).
struct Puerto {
  Estado estado = Estado::SinAbrir;
  bool es_lp = false;
  bool es_fichero = false;
  bool sin_bloqueo = false;  // a pipe or FIFO, written without blocking
  bool creada = false;       // a file that the run created
  pid_t hijo = -1;
#ifdef _WIN32
  windows::OrdenEnCurso orden;
#endif
  // The command's process group while its input is open: what an end of
  // the run stops (a signal handler reads it).
  volatile std::sig_atomic_t grupo = 0;
  int errores_orden = -1;      // the command's standard error: a pipe's end
  std::string cola;            // the last of what it said there
  bool orden_fallida = false;  // the command ended without taking every byte, or failed
  bool abortada = false;       // the run ended it before its input was closed
  bool impreso = false;        // the command took every byte and ended well
  std::string fichero_propio;  // the run's file that the printer turned out to be
  ajustes::Impresora elegida;  // where the printer came from
  std::string ajustes_mal;     // a settings file that gives no printer, and why
  bool enviado = false;        // some bytes have gone out to it
  // A file or a command gathers the printed letters, written at every real
  // wait (a key read with no key waiting, the wait for the command), at
  // the end of the order run, and when full; a device (or a FIFO) is
  // written line by line.
  std::string lote;
  // The letters in it: where each begins, and where the place that names
  // it begins in `lugares` (the places one after the other, so that a
  // letter allocates nothing once the run has warmed up).
  struct Carta {
    std::size_t desde;
    std::size_t lugar;
  };
  std::vector<Carta> cartas;
  std::string lugares;
  bool carta_nueva = false;  // the next bytes held begin a letter
};
// The printer of the run.
Puerto puerto;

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

// What the printer is, once it is open: its kind, raw mode for a serial
// line, and the blocking writes a printer needs (it was opened without
// blocking, so that a FIFO with no reader could not hang the open).
void TrasAbrir(int fd) {
  struct stat st {};
  const bool datos = sistema::DatosDe(fd, &st) == 0;
  // A FIFO keeps its writes without blocking: a full one is waited for
  // with the keyboard alive, as a print command is.
  puerto.sin_bloqueo = datos && S_ISFIFO(st.st_mode);
  const int banderas = sistema::Controlar(fd, F_GETFL);
  if (banderas < 0 ||
      sistema::Controlar(fd, F_SETFL, puerto.sin_bloqueo ? banderas : banderas & ~O_NONBLOCK) < 0) {
    Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    sistema::CerrarDescriptor(fd);
    return;
  }
  if (datos) {
    puerto.es_fichero = S_ISREG(st.st_mode);
#ifndef _WIN32
    if (S_ISCHR(st.st_mode)) {
      puerto.es_lp = major(st.st_rdev) == kMayorLp || major(st.st_rdev) == kMayorUsbLp;
    }
#endif
  }
#ifndef _WIN32
  // Raw mode: a serial printer gets its output unprocessed; elsewhere the
  // bytes already pass unchanged.
  struct termios t {};
  if (sistema::EsTerminal(fd) && sistema::LeerAjustes(fd, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    sistema::PonerAjustes(fd, TCSANOW, &t);
  }
#endif
  Impresora.fd = fd;
  puerto.estado = Estado::Abierta;
}

// Opens the printer path for appending: what a regular file holds stays
// printed across runs (a device or a FIFO takes no notice of it).
void AbrirRuta(int mas_banderas) {
  const int fd = sistema::Abrir(Impresora.nombre.c_str(),
                                O_WRONLY | O_NOCTTY | O_APPEND | O_NONBLOCK | mas_banderas, 0666);
  const int error = errno;
  if (fd >= 0) {
    TrasAbrir(fd);
  } else if (error == ENOENT && !(mas_banderas & O_CREAT) &&
             impresion::SeCreaSiFalta(puerto.elegida, propios::Resuelta(Impresora.nombre))) {
    puerto.estado = Estado::PorCrear;
  } else if (EsAusente(error)) {
    puerto.estado = Estado::NoPreparada;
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

#ifdef _WIN32
// cmd /c in a job object of its own, its input a pipe written with blocking
// writes; its messages go to the program's standard error as they come.
void ArrancarOrden() {
  if (!windows::LanzarOrden(Impresora.nombre.substr(1), puerto.orden)) {
    Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    return;
  }
  puerto.hijo = 1;
  puerto.grupo = 1;
  puerto.sin_bloqueo = false;
  // The stream owns the pipe from here.
  Impresora.fd = puerto.orden.fd;
  puerto.orden.fd = -1;
  puerto.estado = Estado::Comando;
}
#else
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
    Fallar(codigo::FalloGeneral);
    return;
  }
  if (pid == 0) {
    // A process group of its own, so that an end of the run can stop the
    // whole pipeline at once. The command reads the printed bytes; its
    // own output is kept off the screen, its messages go to the pipe.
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
  // Also here, so that the group exists before anything may end it; the
  // child may have done so and even have run the exec (then EACCES).
  sistema::PonerGrupo(pid, pid);
  puerto.hijo = pid;
  puerto.grupo = pid;
  sistema::MascaraDeSenales(SIG_SETMASK, &previa, nullptr);
  sistema::CerrarDescriptor(tubo[0]);
  if (errores[1] >= 0) sistema::CerrarDescriptor(errores[1]);
  puerto.errores_orden = errores[0];
  if (puerto.errores_orden >= 0) {
    const int b = sistema::Controlar(puerto.errores_orden, F_GETFL);
    if (b >= 0) sistema::Controlar(puerto.errores_orden, F_SETFL, b | O_NONBLOCK);
  }
  // Written without blocking: a command that does not read is waited for
  // with the keyboard alive.
  const int b = sistema::Controlar(tubo[1], F_GETFL);
  if (b >= 0) sistema::Controlar(tubo[1], F_SETFL, b | O_NONBLOCK);
  puerto.sin_bloqueo = true;
  Impresora.fd = tubo[1];
  puerto.estado = Estado::Comando;
}
#endif

// One read of what the command has said, kept to its last 4 KiB: what the
// read returned (0 at the end, -1 with EAGAIN when nothing is there yet).
ssize_t LeerErroresUnaVez() {
  char buf[kColaDeErrores];
  const ssize_t n = sistema::Leer(puerto.errores_orden, buf, sizeof buf);
  if (n > 0) {
    puerto.cola.append(buf, static_cast<std::size_t>(n));
    if (puerto.cola.size() > kColaDeErrores)
      puerto.cola.erase(0, puerto.cola.size() - kColaDeErrores);
  }
  return n;
}

// What the command has said since the last look.
void LeerErrores() {
  if (puerto.errores_orden < 0) return;
  while (LeerErroresUnaVez() > 0) {
  }
}

// True when the command has ended; its status is then in `st`. A child
// that cannot be waited for is one that has failed.
bool HaTerminado(int& st) {
#ifdef _WIN32
  const DWORD r = ::WaitForSingleObject(puerto.orden.proceso, 0);
  if (r == WAIT_TIMEOUT) return false;
  DWORD salida = 0;
  st = r == WAIT_OBJECT_0 && ::GetExitCodeProcess(puerto.orden.proceso, &salida)
           ? static_cast<int>(salida)
           : -1;
  // What it started ends with it.
  windows::TerminarOrden(puerto.orden);
  return true;
#else
  const pid_t r = sistema::EsperarHijo(puerto.hijo, &st, WNOHANG);
  if (r < 0) st = -1;
  return r == puerto.hijo || r < 0;
#endif
}

// The bytes still in the pipe (or the FIFO), not yet read.
int EnElTubo() {
#ifdef _WIN32
  return 0;  // the writing end cannot be asked
#else
  int n = 0;
  if (sistema::ControlarDispositivo(Impresora.fd, FIONREAD, &n) < 0) return 0;  // cannot tell
  return n;
#endif
}

// The printer as before the first run, for another run in this process:
// closed, nothing held, no command left running.
void AcabarOrden() noexcept;

void Reiniciar() {
  AcabarOrden();
  if (Impresora.fd >= 0) sistema::CerrarDescriptor(Impresora.fd);
  Impresora.fd = -1;
  Impresora.retenido.clear();
#ifdef _WIN32
  windows::TerminarOrden(puerto.orden);
#else
  if (puerto.hijo > 0) sistema::EsperarHijo(puerto.hijo, nullptr, 0);
#endif
  if (puerto.errores_orden >= 0) sistema::CerrarDescriptor(puerto.errores_orden);
  puerto = Puerto{};
}

// Ends the command, while its input is still open, so that it takes the
// end of the run for no end of the letters: its whole group is sent
// SIGTERM, and SIGKILL when it is still there a second later.
// Async-signal-safe; nothing when the command's input has been closed.
void AcabarOrden() noexcept {
  devolucion::Aviso("");
  const pid_t grupo = puerto.grupo;
  if (grupo <= 0) return;
  puerto.grupo = 0;
  puerto.abortada = true;
#ifdef _WIN32
  // The job object ends the command and all it started at once.
  windows::TerminarOrden(puerto.orden);
#else
  // Gone before it was stopped: what it said is worth showing.
  struct pollfd p {
    Impresora.fd, POLLOUT, 0
  };
  if (Impresora.fd >= 0 && sistema::Sondear(&p, 1, 0) == 1 && (p.revents & POLLERR))
    puerto.orden_fallida = true;
  sistema::EnviarSenal(-grupo, SIGTERM);
  const std::uint64_t limite = sistema::Nanosegundos() + 1000000000u;
  bool recogido = false;
  while (sistema::Nanosegundos() < limite) {
    if (!recogido) {
      int st = 0;
      const pid_t r = sistema::EsperarHijo(puerto.hijo, &st, WNOHANG);
      recogido = r == puerto.hijo || r < 0;
    }
    if (recogido && sistema::EnviarSenal(-grupo, 0) < 0) return;  // none of it left
    sistema::Sondear(nullptr, 0, 10);
  }
  sistema::EnviarSenal(-grupo, SIGKILL);
  if (!recogido) sistema::EsperarHijo(puerto.hijo, nullptr, 0);
#endif
}

const char* NotaDeImpresora() {
  // The run fails after a print command took every letter: a run made
  // again prints them again.
  return puerto.impreso ? "cartas ya impresas" : nullptr;
}

// "2.401": thousands with a dot.
std::string ConPuntos(long long n) {
  std::string cifras = std::to_string(n);
  for (int i = static_cast<int>(cifras.size()) - 3; i > 0; i -= 3)
    cifras.insert(static_cast<std::size_t>(i), ".");
  return cifras;
}

// One wait for the printer. After 2 s of it the last row says what it
// waits for, until the wait ends and the row is put back.
class Espera {
 public:
  Espera() : desde_(sistema::Nanosegundos()) {}
  ~Espera() {
    if (mostrada_) devolucion::Aviso("");
  }
  Espera(const Espera&) = delete;
  Espera& operator=(const Espera&) = delete;

  // Waits at most `espera_ms` for `fd` (-1: none) to be ready for
  // `eventos`, and for the command's messages; `sin_leer` bytes are not
  // yet read by the printer (none: it waits for the command's end).
  // Returns true when `fd` is ready.
  bool Paso(int fd, short eventos, int espera_ms, long long sin_leer) {
    if (sistema::Nanosegundos() - desde_ >= kAntesDelAviso) {
      std::string linea(puerto.estado == Estado::Comando || puerto.estado == Estado::Cerrada
                            ? "Esperando a la orden de impresión: "_437
                            : "Esperando a la impresora: "_437);
      linea += sin_leer > 0 ? ConPuntos(sin_leer) + " bytes sin leer" : "a que termine";
      devolucion::Aviso(linea);
      mostrada_ = true;
    }
    struct pollfd fds[2];
    nfds_t n = 0;
    if (fd >= 0) fds[n++] = {fd, eventos, 0};
    const bool con_errores = puerto.errores_orden >= 0;
    if (con_errores) fds[n++] = {puerto.errores_orden, POLLIN, 0};
    const int listos = devolucion::Esperar(fds, n, espera_ms);
    if (con_errores) LeerErrores();
    return listos > 0 && fd >= 0 && fds[0].revents != 0;
  }

 private:
  static constexpr std::uint64_t kAntesDelAviso = 2000000000u;
  std::uint64_t desde_;
  bool mostrada_ = false;
};

// Before each printed line: a printer device that reports its status is
// asked for it. Leaves a code pending when it cannot print.
void ComprobarEstado() {
  if (!puerto.es_lp || Impresora.fd < 0) return;
#ifndef _WIN32
  int st = 0;
  if (sistema::ControlarDispositivo(Impresora.fd, LPGETSTATUS, &st) < 0) return;  // cannot tell
  if (const std::uint16_t c = CodigoDeEstadoLp(st)) Fallar(c);
#endif
}

// A regular file or a print command gathers the letters; a device (or a
// FIFO) is written line by line.
bool Reune() { return puerto.es_fichero || puerto.estado == Estado::Comando; }

// The gathered letters' buffer: at most this much.
constexpr std::size_t kLote = 64 * 1024;

int EnviarAImpresora(const char* datos, std::size_t cuantos, std::size_t* hechos = nullptr);

// A write of the gathered letters that failed: its code and the place of
// the first letter not written.
struct FalloDelLote {
  std::uint16_t codigo = 0;
  std::string lugar;
};

// Writes the gathered letters out.
FalloDelLote EscribirLote() {
  FalloDelLote f;
  if (puerto.lote.empty()) return f;
  puerto.enviado = true;
  std::size_t hechos = 0;
  if (EnviarAImpresora(puerto.lote.data(), puerto.lote.size(), &hechos) < 0) {
    f.codigo = CodigoDesdeErrno(errno, Operacion::Escribir);
    // The last letter that begins within what was written is the first
    // one not written whole; none began there: the first.
    std::size_t i = 0;
    while (i + 1 < puerto.cartas.size() && puerto.cartas[i + 1].desde <= hechos) ++i;
    if (!puerto.cartas.empty()) {
      const std::size_t desde = puerto.cartas[i].lugar;
      const std::size_t hasta =
          i + 1 < puerto.cartas.size() ? puerto.cartas[i + 1].lugar : puerto.lugares.size();
      f.lugar = puerto.lugares.substr(desde, hasta - desde);
    }
  }
  puerto.lote.clear();
  puerto.cartas.clear();
  puerto.lugares.clear();
  return f;
}

// The printer's task at every result test: sends what is held, a line to
// a device, or gathers it.
void VaciarImpresora() {
  std::string& retenido = Impresora.retenido;
  if (retenido.empty()) return;
  if (CodigoPendiente() != 0 || Impresora.fd < 0) {
    if (CodigoPendiente() == 0) Fallar(codigo::NoPreparado);
    retenido.clear();
    puerto.lote.clear();
    puerto.cartas.clear();
    puerto.lugares.clear();
    return;
  }
  if (!Reune()) {
    ComprobarEstado();
    if (CodigoPendiente() == 0) puerto.enviado = true;
    if (CodigoPendiente() == 0 && EnviarAImpresora(retenido.data(), retenido.size()) < 0)
      Fallar(puerto.es_lp ? CodigoDeImpresora(errno)
                          : CodigoDesdeErrno(errno, Operacion::Escribir));
    retenido.clear();
    return;
  }
  if (puerto.lote.size() + retenido.size() > kLote) {
    if (FalloDelLote f = EscribirLote(); f.codigo != 0) {
      retenido.clear();
      FallarEn(f.codigo, std::move(f.lugar));
      return;
    }
  }
  // A letter is named by the place of its first line's test.
  if (puerto.carta_nueva || puerto.cartas.empty()) {
    puerto.cartas.push_back({puerto.lote.size(), puerto.lugares.size()});
    AnadirLugarDelTestEnCurso(puerto.lugares);
    puerto.carta_nueva = false;
  }
  if (puerto.lote.capacity() < kLote) puerto.lote.reserve(kLote);
  puerto.lote.append(retenido);
  retenido.clear();
}

// Before a wait for a key with none typed: the gathered letters go out;
// their failure ends the run there.
void AntesDeEsperarTecla(bool (*hay_tecla)()) {
  if (puerto.lote.empty() || CodigoPendiente() != 0 || hay_tecla()) return;
  if (FalloDelLote f = EscribirLote(); f.codigo != 0) ErrorDeEjecucion(f.codigo, f.lugar);
}

}  // namespace

std::string LugarDeImpresora() {
  // Before the printer is chosen nothing about it is looked up.
  if (!puerto.ajustes_mal.empty()) return puerto.ajustes_mal;
  std::string lugar = Impresora.nombre.empty() ? std::string("LPT1") : Impresora.nombre;
  if (!puerto.fichero_propio.empty()) lugar += " (" + puerto.fichero_propio + ")";
  return lugar;
}

namespace {

// The printer's slot in the end list; with the flush at every result test
// once the printer is chosen, and not before: the tests of a run that
// shows its letters on the screen pay nothing for it.
void OcuparRanura(bool elegida) {
  devolucion::Registrar(devolucion::Pieza::Impresora,
                        {.soltar = AcabarOrden,
                         .vaciar = elegida ? VaciarImpresora : nullptr,
                         .antes_de_esperar = elegida ? AntesDeEsperarTecla : nullptr,
                         .tras_terminal = MostrarErroresDeLaOrden,
                         .nota = NotaDeImpresora});
}

}  // namespace

void AbrirImpresora() {
  // Nothing about the printer is resolved or opened before the user
  // chooses it: a run that shows its letters on the screen needs none.
  OcuparRanura(false);
  en_proceso::AlReiniciar(en_proceso::Pieza::Impresora, Reiniciar);
  Impresora.tipo = FicheroDeTexto::Tipo::Impresora;
  Impresora.nombre.clear();
  puerto.estado = Estado::PorElegir;
}

void PrepararImpresora(const propios::Propios& ficheros) {
  if (puerto.estado != Estado::PorElegir) return;
  OcuparRanura(true);
  // Where the printer is: LPT1, a settings file or the default device. A
  // settings file that gives no printer leaves it not ready.
  const ajustes::Impresora elegida = ajustes::ElegirImpresora();
  if (elegida.problema != ajustes::Problema::Ninguno) {
    puerto.ajustes_mal = elegida.fichero + " (" + ajustes::DescribirProblema(elegida) + ")";
    puerto.estado = Estado::NoPreparada;
    Fallar(codigo::NoPreparado);
    return;
  }
  Impresora.nombre = elegida.ruta;
  puerto.elegida = elegida;
  if (impresion::EsOrden(Impresora.nombre)) {
    if (!impresion::NombraOrden(Impresora.nombre)) {
      puerto.estado = Estado::NoPreparada;
      Fallar(codigo::NoPreparado);
      return;
    }
    ArrancarOrden();
    return;
  }
  AbrirRuta(0);
  if (puerto.estado == Estado::NoPreparada) Fallar(codigo::NoPreparado);
  if (puerto.estado != Estado::Abierta && puerto.estado != Estado::PorCrear) return;
  // Nothing is printed into a file of the run: letters appended to the
  // orders would be read as orders, and so on.
  puerto.fichero_propio = FicheroDeLaEjecucion(ficheros);
  if (puerto.fichero_propio.empty() && puerto.estado == Estado::PorCrear) {
    AbrirRuta(O_CREAT);
    if (puerto.estado == Estado::PorCrear) puerto.estado = Estado::NoPreparada;
    if (puerto.estado == Estado::NoPreparada) Fallar(codigo::NoPreparado);
    if (puerto.estado == Estado::Abierta) {
      puerto.creada = true;
      puerto.fichero_propio = FicheroDeLaEjecucion(ficheros);
    }
  }
  if (!puerto.fichero_propio.empty()) {
    if (Impresora.fd >= 0) sistema::CerrarDescriptor(Impresora.fd);
    Impresora.fd = -1;
    puerto.estado = Estado::NoPreparada;
    Fallar(codigo::AccesoDenegado);
  }
}

namespace {

// Sends bytes to the printer: 0, or -1 with errno; `hechos` counts those
// written. A pipe or FIFO that is
// full is waited for as at the end (the keyboard alive, the line on the
// last row after 2 s).
int EnviarAImpresora(const char* datos, std::size_t cuantos, std::size_t* hechos) {
  std::size_t nulo = 0;
  std::size_t& total = hechos ? *hechos : nulo;
  if (!puerto.sin_bloqueo) {
    // A device or a file: blocking writes. One that a signal interrupts
    // lets the run see it (Ctrl-C from outside) before it goes on.
    while (cuantos > 0) {
      const ssize_t n = sistema::tabla.write(Impresora.fd, datos, cuantos);
      if (n < 0 && errno == EINTR) {
        devolucion::Esperar(nullptr, 0, 0);
        continue;
      }
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return -1;
      }
      datos += n;
      cuantos -= static_cast<std::size_t>(n);
      total += static_cast<std::size_t>(n);
    }
    return 0;
  }
  // A pipe or a FIFO that is full: waited for, with the keyboard alive.
  Espera espera;
  while (cuantos > 0) {
    const ssize_t n = sistema::EscribirUnaVez(Impresora.fd, datos, cuantos);
    if (n > 0) {
      datos += n;
      cuantos -= static_cast<std::size_t>(n);
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      espera.Paso(Impresora.fd, POLLOUT, 100, static_cast<long long>(cuantos) + EnElTubo());
      continue;
    }
    if (n == 0) errno = EIO;
    return -1;
  }
  LeerErrores();
  return 0;
}

// A printer file reaches the disk at the end of the order run, with its
// directory when the run made it: the letters must be safe before the new
// stock is.
void TerminarFichero() {
  devolucion::Sincronizar();
  if (sistema::Sincronizar(Impresora.fd) < 0 && errno != EINVAL && errno != ENOTSUP)
    Fallar(CodigoDesdeErrno(errno, Operacion::Escribir));
  if (sistema::CerrarDescriptor(Impresora.fd) < 0)
    Fallar(CodigoDesdeErrno(errno, Operacion::Escribir));
  Impresora.fd = -1;
  puerto.estado = Estado::Cerrada;
  if (CodigoPendiente() == 0 && puerto.creada) {
    const std::string dir = reemplazo::Directorio(propios::Resuelta(Impresora.nombre));
    if (const reemplazo::Fallo fallo = reemplazo::SincronizarDirectorio(dir))
      Fallar(CodigoDesdeErrno(fallo.numero, fallo.operacion));
  }
}

}  // namespace

void TerminarImpresora() {
  if (CodigoPendiente() != 0) return;
  if (FalloDelLote f = EscribirLote(); f.codigo != 0) {
    FallarEn(f.codigo, std::move(f.lugar));
    return;
  }
  if (puerto.estado == Estado::Abierta && puerto.es_fichero) {
    TerminarFichero();
    return;
  }
  if (puerto.estado != Estado::Comando) return;
  // The wait may be long: the screen is shown first.
  devolucion::Sincronizar();
  Espera espera;
  // Bytes left in the pipe when the command has ended are letters lost,
  // whatever it says of itself. The pipe is asked again after its end, as
  // the command may have read the last bytes just before it.
  int st = 0;
  bool termino = false;
  for (int sin_leer; (sin_leer = EnElTubo()) > 0;) {
    if (termino) {
      puerto.orden_fallida = true;
      break;
    }
    termino = HaTerminado(st);
    if (!termino) espera.Paso(-1, 0, 10, sin_leer);
  }
  const int cierre = sistema::CerrarDescriptor(Impresora.fd);
  const int error_cierre = errno;
  Impresora.fd = -1;
  puerto.estado = Estado::Cerrada;
  // An end of the run while it is waited for still ends it: the run saves
  // nothing, whatever the command has done with the letters so far.
  while (!termino) {
    termino = HaTerminado(st);
    if (!termino) espera.Paso(-1, 0, 10, 0);
  }
  puerto.grupo = 0;
  puerto.hijo = -1;
  LeerErrores();
  // A command that was sent nothing has lost nothing: `lp` refuses an
  // empty input, and a run without a refused order must not fail for it.
  if (st != 0 && puerto.enviado) puerto.orden_fallida = true;
  if (puerto.orden_fallida)
    Fallar(codigo::FalloEscritura);
  else if (cierre < 0)
    Fallar(CodigoDesdeErrno(error_cierre, Operacion::Escribir));
  else
    puerto.impreso = puerto.enviado;
}

void MostrarErroresDeLaOrden() {
  if (puerto.errores_orden < 0 || !puerto.orden_fallida) return;
  // What it said to the end: the pipe ends once the command's group has
  // gone; at most a second is given.
  const std::uint64_t limite = sistema::Nanosegundos() + 1000000000u;
  for (;;) {
    const ssize_t n = LeerErroresUnaVez();
    if (n > 0) continue;
    if (n == 0 || errno != EAGAIN || sistema::Nanosegundos() >= limite) break;
    struct pollfd p {
      puerto.errores_orden, POLLIN, 0
    };
    sistema::Sondear(&p, 1, 10);
  }
  if (puerto.cola.empty()) return;
  if (puerto.cola.back() != '\n') puerto.cola += '\n';
  devolucion::Ajeno(puerto.cola);
}

std::uint16_t CodigoDeEstadoLp(int estado_lp) {
#ifdef _WIN32
  (void)estado_lp;
  return codigo::Ninguno;
#else
  if (estado_lp & LP_POUTPA) return codigo::SinPapel;
  if (!(estado_lp & LP_PSELECD)) return codigo::NoPreparado;
  if (!(estado_lp & LP_PERRORP)) return codigo::NoPreparado;
  return codigo::Ninguno;
#endif
}

bool ImpresoraEsDispositivoLp() { return puerto.es_lp; }

void EmpezarCarta() { puerto.carta_nueva = true; }
