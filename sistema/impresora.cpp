#include "sistema/impresora.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cp437/cp437.h"
#include "reglas/ajustes_impresora.h"
#include "reglas/impresora.h"
#include "reglas/propios.h"
#include "sistema/en_proceso.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/impresora_sistema.h"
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
  // The print command: its process, its group while its input is open
  // (what an end of the run stops), its standard error (a pipe's end).
  impresora_sistema::Orden orden;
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
  if (datos) puerto.es_fichero = S_ISREG(st.st_mode);
  puerto.es_lp = impresora_sistema::PrepararDispositivo(fd, datos ? &st : nullptr);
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

// The command, its input a pipe written without blocking: one that does
// not read is waited for with the keyboard alive.
void ArrancarOrden() {
  if (const std::uint16_t c =
          impresora_sistema::Arrancar(Impresora.nombre.substr(1), puerto.orden)) {
    Fallar(c);
    return;
  }
  puerto.sin_bloqueo = true;
  Impresora.fd = std::exchange(puerto.orden.entrada, -1);
  puerto.estado = Estado::Comando;
}

// One read of what the command has said, kept to its last 4 KiB: what the
// read returned (0 at the end, -1 with EAGAIN when nothing is there yet).
ssize_t LeerErroresUnaVez() {
  char buf[kColaDeErrores];
  const ssize_t n = sistema::Leer(puerto.orden.errores, buf, sizeof buf);
  if (n > 0) {
    puerto.cola.append(buf, static_cast<std::size_t>(n));
    if (puerto.cola.size() > kColaDeErrores)
      puerto.cola.erase(0, puerto.cola.size() - kColaDeErrores);
  }
  return n;
}

// What the command has said since the last look.
void LeerErrores() {
  if (puerto.orden.errores < 0) return;
  while (LeerErroresUnaVez() > 0) {
  }
}

// True when the command has ended; its status is then in `st`.
bool HaTerminado(int& st) { return impresora_sistema::HaTerminado(puerto.orden, st); }

// The bytes still in the pipe (or the FIFO), not yet read.
int EnElTubo() { return impresora_sistema::SinLeer(Impresora.fd); }

// The printer as before the first run, for another run in this process:
// closed, nothing held, no command left running.
void AcabarOrden() noexcept;

void Reiniciar() {
  AcabarOrden();
  if (Impresora.fd >= 0) sistema::CerrarDescriptor(Impresora.fd);
  Impresora.fd = -1;
  Impresora.retenido.clear();
  impresora_sistema::Olvidar(puerto.orden);
  if (puerto.orden.errores >= 0) sistema::CerrarDescriptor(puerto.orden.errores);
  puerto = Puerto{};
}

// Ends the command, while its input is still open, so that it takes the
// end of the run for no end of the letters: it and all it started.
// Async-signal-safe; nothing when the command's input has been closed.
void AcabarOrden() noexcept {
  devolucion::Aviso("");
  const pid_t grupo = puerto.orden.grupo;
  if (grupo <= 0) return;
  puerto.orden.grupo = 0;
  puerto.abortada = true;
  // Gone before it was stopped: what it said is worth showing.
  if (impresora_sistema::Acabar(puerto.orden.hijo, grupo, Impresora.fd))
    puerto.orden_fallida = true;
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
    const bool con_errores = puerto.orden.errores >= 0;
    if (con_errores) fds[n++] = {puerto.orden.errores, POLLIN, 0};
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
  int st = 0;
  if (impresora_sistema::EstadoDelDispositivo(Impresora.fd, st) < 0) return;  // cannot tell
  if (const std::uint16_t c = CodigoDeEstadoLp(st)) Fallar(c);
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
  puerto.orden.grupo = 0;
  puerto.orden.hijo = -1;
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
  if (puerto.orden.errores < 0 || !puerto.orden_fallida) return;
  // What it said to the end: the pipe ends once the command's group has
  // gone; at most a second is given.
  const std::uint64_t limite = sistema::Nanosegundos() + 1000000000u;
  for (;;) {
    const ssize_t n = LeerErroresUnaVez();
    if (n > 0) continue;
    if (n == 0 || errno != EAGAIN || sistema::Nanosegundos() >= limite) break;
    struct pollfd p {
      puerto.orden.errores, POLLIN, 0
    };
    sistema::Sondear(&p, 1, 10);
  }
  if (puerto.cola.empty()) return;
  if (puerto.cola.back() != '\n') puerto.cola += '\n';
  devolucion::Ajeno(puerto.cola);
}

bool ImpresoraEsDispositivoLp() { return puerto.es_lp; }

void EmpezarCarta() { puerto.carta_nueva = true; }
