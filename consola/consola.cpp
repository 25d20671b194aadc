// The console on a Linux terminal.
//
// Writes change the screen model only; the terminal is brought in line with
// the model in one write, sending the rows that changed, whenever someone
// could look at it: when the program waits for a key and none is waiting
// (in the decoder's buffer, or readable at once on standard input), before
// a failure report, at the end, on Ctrl-C, at an end by a signal, before a
// suspension, at a resize, and before a slow wait of the system side (a
// print command's end, a flush to disk). A screen already answered by a
// key typed ahead is never sent: holding Enter over a slow link does not
// queue screens. Keys come from standard input, raw, decoded into PC keys.
//
// The system side's waits (a print command, a full FIFO) go through the
// console too: they keep reading keys into the buffer, see Ctrl-C and the
// signals as a key wait does, and may show a line over the last row that
// is not part of the model. The handlers that only set a flag also write a
// byte into a pipe that every wait watches, so a signal that comes between
// the look at the flags and the wait is not missed.
//
// Job control: on SIGTSTP (or Ctrl-Z typed on a terminal) the terminal gets
// its settings back before the process stops; once it goes on (SIGCONT, or
// at once when the system drops the stop, as in an orphaned process group)
// the settings are made raw again and the screen is redrawn whole from the
// model. A job sent on in the background is stopped by the terminal
// itself (SIGTTOU) at that change of settings, before it draws anything,
// until it is brought to the foreground.
#include "consola/consola.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "consola/pantalla.h"
#include "consola/teclas.h"
#include "cp437/cp437.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int kEsperaEscapeMs = 50;
// Characters that an input line keeps.
constexpr int kLargoLinea = 126;
// Ctrl-Z.
constexpr std::uint8_t kSuspender = 26;

// All the console's state, in one object. The signal handlers reach it
// here too: they only set its flags (volatile sig_atomic_t) or restore the
// settings it saved.
struct Terminal {
  int fd_salida = -1;          // where the screen is drawn, -1 for nowhere
  bool salida_propia = false;  // fd_salida was opened here (/dev/tty)
  bool salida_rota = false;    // a write to the terminal failed
  bool utf8 = false;
  bool teclado_terminal = false;  // standard input is a terminal

  // Saved settings; restored on every way out.
  struct termios entrada_original {};
  struct termios salida_original {};
  bool entrada_cambiada = false;
  bool salida_cambiada = false;
  // The raw settings, to put back when a stop that could not be caught
  // (SIGSTOP) left them to whoever had the terminal meanwhile.
  struct termios entrada_cruda {};
  struct termios salida_cruda {};

  int filas = Pantalla::kFilas;
  int columnas = Pantalla::kColumnas;

  Pantalla modelo;
  Pantalla frente;             // what the terminal shows now
  bool frente_valido = false;  // false: redraw everything
  bool borrada = false;        // a BorrarPantalla has happened
  bool sucio = false;          // the model changed since the last sync
  std::string salida;          // the bytes of one sync, its room made at the open
  // Set while the model or the terminal's copy of it is being changed: a
  // signal handler that finds it clear may bring the terminal in line.
  volatile std::sig_atomic_t ocupado = 0;

  std::string entrada;    // bytes read; those from `usada` on not yet decoded
  std::size_t usada = 0;  // decoded keys are skipped, not erased one by one
  bool fin_entrada = false;
  std::uint8_t pendiente = 0;  // scan code held for the next LeerTecla
  bool hay_pendiente = false;

  // A line shown over the last row while the system side waits (code page
  // 437 bytes); not part of the model. A fixed room, so that a signal
  // handler can put the row back.
  char aviso[Pantalla::kColumnas] = {};
  volatile std::sig_atomic_t largo_aviso = 0;

  // The pipe the handlers write a byte into, read end first; -1 without.
  int despertador[2] = {-1, -1};

  // Set by the signal handlers, seen outside them.
  volatile std::sig_atomic_t senal_interrupcion = 0;
  volatile std::sig_atomic_t senal_tamano = 0;
  volatile std::sig_atomic_t senal_reanudar = 0;
};

Terminal T;

// The room one sync can take at most (a clear, then every row whole with
// its position, in UTF-8, and the cursor), made once so that composing
// never allocates, also inside a signal handler.
constexpr std::size_t kCabidaSalida = 16 * 1024;
static_assert(kCabidaSalida > 8 + Pantalla::kFilas * (12 + Pantalla::kColumnas * 4 + 3) + 12);

// Marks the console busy for the life of the object.
class Ocupado {
 public:
  Ocupado() {
    T.ocupado = T.ocupado + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~Ocupado() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    T.ocupado = T.ocupado - 1;
  }
  Ocupado(const Ocupado&) = delete;
  Ocupado& operator=(const Ocupado&) = delete;
};

void LeerTamano() {
  struct winsize ws {};
  if (T.fd_salida >= 0 && sistema::ControlarDispositivo(T.fd_salida, TIOCGWINSZ, &ws) == 0 &&
      ws.ws_row > 0 && ws.ws_col > 0) {
    T.filas = ws.ws_row;
    T.columnas = ws.ws_col;
  } else {
    T.filas = Pantalla::kFilas;
    T.columnas = Pantalla::kColumnas;
  }
}

// The terminal's bytes for each code page 437 byte, worked out once.
struct Glifo {
  char bytes[4];
  std::uint8_t largo;
};
using TablaDeGlifos = std::array<Glifo, 256>;

TablaDeGlifos HacerTabla(bool utf8) {
  TablaDeGlifos t{};
  for (std::size_t b = 0; b < t.size(); ++b) {
    std::string s;
    if (utf8)
      cp437::PonerUtf8(s, b == 0 ? U' ' : cp437::kUnicode[b]);
    else
      s += cp437::AsciiDe(static_cast<std::uint8_t>(b));
    std::memcpy(t[b].bytes, s.data(), s.size());
    t[b].largo = static_cast<std::uint8_t>(s.size());
  }
  return t;
}

const TablaDeGlifos& Glifos() {
  static const TablaDeGlifos utf8 = HacerTabla(true), ascii = HacerTabla(false);
  return T.utf8 ? utf8 : ascii;
}

void PonerPosicion(std::string& s, int fila, int columna) {
  char buf[16] = "\x1b[";
  char* p = std::to_chars(buf + 2, buf + 6, fila).ptr;
  *p++ = ';';
  p = std::to_chars(p, p + 4, columna).ptr;
  *p++ = 'H';
  s.append(buf, static_cast<std::size_t>(p - buf));
}

int UltimaNoBlanca(const Pantalla::Fila& f) {
  for (int i = Pantalla::kColumnas - 1; i >= 0; --i)
    if (f[static_cast<std::size_t>(i)] != ' ') return i;
  return -1;
}

// Builds the bytes that turn the terminal's screen into the model.
void ComponerSincronizacion() {
  std::string& s = T.salida;
  s.clear();
  if (!T.frente_valido) {
    s += "\x1b[H\x1b[2J";
    T.frente.Borrar();
    T.frente_valido = true;
  }
  const int filas = std::min(T.filas, Pantalla::kFilas);
  const int columnas = std::min(T.columnas, Pantalla::kColumnas);
  // A line over the last row the terminal shows of the screen: while the
  // window is smaller than the screen, what it lacks (in reverse video);
  // else the system side's notice of a wait.
  Pantalla::Fila pie{};
  const bool pequena = T.filas < Pantalla::kFilas || T.columnas < Pantalla::kColumnas;
  const int largo_aviso = T.largo_aviso;
  if (pequena) {
    pie.fill(' ');
    char* p = reinterpret_cast<char*>(pie.data());
    const auto Poner = [&p](std::string_view t) {
      std::memcpy(p, t.data(), t.size());
      p += t.size();
    };
    Poner("Ventana de ");
    p = std::to_chars(p, p + 5, T.columnas).ptr;
    Poner(" x ");
    p = std::to_chars(p, p + 5, T.filas).ptr;
    Poner(": el programa necesita 80 x 25");
  } else if (largo_aviso > 0) {
    pie.fill(' ');
    std::memcpy(pie.data(), T.aviso, static_cast<std::size_t>(largo_aviso));
  }
  const bool con_pie = pequena || largo_aviso > 0;
  for (int r = 1; r <= filas; ++r) {
    const auto& nueva = con_pie && r == filas ? pie : T.modelo.FilaDe(r);
    const auto& vieja = T.frente.FilaDe(r);
    if (std::memcmp(nueva.data(), vieja.data(), static_cast<std::size_t>(columnas)) == 0) continue;
    int primera = 0;
    while (primera < columnas &&
           nueva[static_cast<std::size_t>(primera)] == vieja[static_cast<std::size_t>(primera)])
      ++primera;
    int ultima = columnas - 1;
    while (nueva[static_cast<std::size_t>(ultima)] == vieja[static_cast<std::size_t>(ultima)])
      --ultima;
    // Past the last character of the new row, erasing is shorter than
    // writing blanks.
    const int fin_texto = UltimaNoBlanca(nueva);
    PonerPosicion(s, r, primera + 1);
    const int hasta = std::min(ultima, fin_texto);
    const TablaDeGlifos& glifos = Glifos();
    char texto[Pantalla::kColumnas * sizeof(Glifo::bytes)];
    std::size_t n = 0;
    for (int c = primera; c <= hasta; ++c) {
      const Glifo& g = glifos[nueva[static_cast<std::size_t>(c)]];
      std::memcpy(texto + n, g.bytes, sizeof g.bytes);
      n += g.largo;
    }
    const bool inversa = pequena && r == filas && n > 0;
    if (inversa) s += "\x1b[7m";
    s.append(texto, n);
    if (inversa) s += "\x1b[m";
    if (ultima > fin_texto) s += "\x1b[K";
  }
  const int fila = std::min(T.modelo.FilaActual(), T.filas);
  const int columna = std::min(T.modelo.Columna(), T.columnas);
  PonerPosicion(s, fila, columna);
  T.frente = T.modelo;
  if (con_pie) T.frente.PonerFila(filas, pie);
}

void Reanudar();

void AtenderSenales() {
  if (T.senal_reanudar) Reanudar();
  if (T.senal_tamano) {
    Ocupado o;
    T.senal_tamano = 0;
    LeerTamano();
    T.frente_valido = false;
    T.sucio = true;
  }
  if (T.senal_interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

// A byte into the pipe the waits also watch, so that a signal that comes
// after their look at the flags still ends the wait at once.
// Async-signal-safe.
void Despertar() noexcept {
  if (T.despertador[1] < 0) return;
  const int error = errno;
  const char b = 1;
  [[maybe_unused]] const ssize_t n = sistema::tabla.write(T.despertador[1], &b, 1);
  errno = error;
}

void AlInterrumpir(int) {
  T.senal_interrupcion = 1;
  Despertar();
}
void AlCambiarTamano(int) {
  T.senal_tamano = 1;
  Despertar();
}
void AlContinuar(int) {
  T.senal_reanudar = 1;
  Despertar();
}

// Moves the terminal's cursor to the start of its last row, so that what
// the shell writes while the run is stopped goes below the screen.
// Async-signal-safe.
void CursorAlPie() noexcept {
  if (T.fd_salida < 0 || T.salida_rota || !T.borrada) return;
  char buf[16] = "\x1b[";
  int n = 2;
  char cifras[8];
  int k = 0;
  for (int f = T.filas > 0 ? T.filas : Pantalla::kFilas; f > 0 && k < 7; f /= 10)
    cifras[k++] = static_cast<char>('0' + f % 10);
  while (k > 0) buf[n++] = cifras[--k];
  buf[n++] = ';';
  buf[n++] = '1';
  buf[n++] = 'H';
  sistema::EscribirTodo(T.fd_salida, buf, static_cast<std::size_t>(n));
}

// In a signal handler: the terminal brought in line with the model, unless
// the handler came in while the model was being changed (then what the
// terminal shows is the last whole screen). Nothing is allocated: the
// bytes go into the room made at the open.
void SincronizarEnSenal() noexcept {
  if (T.ocupado != 0 || !T.sucio || T.fd_salida < 0 || T.salida_rota || !T.borrada) return;
  if (T.salida.capacity() < kCabidaSalida) return;
  T.ocupado = T.ocupado + 1;
  T.sucio = false;
  ComponerSincronizacion();
  if (sistema::EscribirTodo(T.fd_salida, T.salida.data(), T.salida.size()) < 0)
    T.salida_rota = true;
  T.ocupado = T.ocupado - 1;
}

// SIGTSTP: the terminal is given back, then the process stops by the
// signal's default action. The handler returns once the process goes on,
// or at once when the system drops the stop (an orphaned process group,
// as under setsid); the console is made ready again outside the handler.
void AlSuspender(int) {
  const int error = errno;
  SincronizarEnSenal();
  CursorAlPie();
  RestaurarTerminal();
  struct sigaction defecto {
  }, propia{};
  sigemptyset(&defecto.sa_mask);
  defecto.sa_handler = SIG_DFL;
  sistema::AccionDeSenal(SIGTSTP, &defecto, &propia);
  sigset_t tstp, previa;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // Blocked while this handler runs: pending until the unblock, where the
  // default action stops the process.
  sistema::ElevarSenal(SIGTSTP);
  sistema::MascaraDeSenales(SIG_UNBLOCK, &tstp, &previa);
  sistema::MascaraDeSenales(SIG_SETMASK, &previa, nullptr);
  sistema::AccionDeSenal(SIGTSTP, &propia, nullptr);
  T.senal_reanudar = 1;
  errno = error;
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

bool HaySenal() {
  return T.senal_reanudar || T.senal_tamano || (T.senal_interrupcion && !devolucion::Acabando());
}

// poll with no window for the signals that only set a flag: their handlers
// also write into a pipe that the wait watches, so one that comes between
// the look at the flags and the wait ends the wait at once. -1 with EINTR
// when one came.
int SondearSinHueco(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  constexpr nfds_t kMaximo = 9;
  struct pollfd todos[kMaximo + 1];
  const nfds_t propios = std::min(cuantos, kMaximo);
  const nfds_t primero = T.despertador[0] >= 0 ? 1 : 0;
  if (primero) todos[0] = {T.despertador[0], POLLIN, 0};
  std::copy(fds, fds + propios, todos + primero);
  if (HaySenal()) {
    errno = EINTR;
    return -1;
  }
  const int n = sistema::Sondear(todos, propios + primero, espera_ms);
  if (n <= 0) return n;
  if (primero && todos[0].revents) {
    char b[64];
    while (sistema::tabla.read(T.despertador[0], b, sizeof b) > 0) {
    }
    errno = EINTR;
    return -1;
  }
  std::copy(todos + primero, todos + primero + propios, fds);
  return n;
}

// Sets terminal settings. In the background the terminal stops the process
// here (SIGTTOU) until it is in the foreground; the call, interrupted by
// the SIGCONT that brings it there, is made again.
bool Ajustar(int fd, const struct termios& t) {
  int r;
  do {
    r = sistema::PonerAjustes(fd, TCSANOW, &t);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void PonerCrudo() {
  // Both settings are saved before either is changed: /dev/tty may be the
  // very terminal of standard input under another name.
  const bool hay_entrada = sistema::EsTerminal(STDIN_FILENO) &&
                           sistema::LeerAjustes(STDIN_FILENO, &T.entrada_original) == 0;
  const bool hay_salida = T.fd_salida >= 0 && T.fd_salida != STDIN_FILENO &&
                          sistema::LeerAjustes(T.fd_salida, &T.salida_original) == 0;
  if (hay_salida) {
    struct termios t = T.salida_original;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    T.salida_cruda = t;
    if (Ajustar(T.fd_salida, t)) T.salida_cambiada = true;
  }
  if (hay_entrada) {
    struct termios t = T.entrada_original;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSANOW keeps the keys typed ahead.
    T.entrada_cruda = t;
    if (Ajustar(STDIN_FILENO, t)) T.entrada_cambiada = true;
  }
}

// After a stop: raw settings again and the whole screen drawn anew, since
// the shell or another job has written over it.
void Reanudar() {
  Ocupado o;
  T.senal_reanudar = 0;
  if (T.entrada_cambiada || T.salida_cambiada) {
    // Stopped without being told (SIGSTOP): the settings saved at the start
    // are still the ones to give back; only the raw ones are put again.
    if (T.salida_cambiada) Ajustar(T.fd_salida, T.salida_cruda);
    if (T.entrada_cambiada) Ajustar(STDIN_FILENO, T.entrada_cruda);
  } else {
    // Given back at the stop: saved anew, with what the user may have
    // changed meanwhile (stty).
    PonerCrudo();
  }
  LeerTamano();
  T.frente_valido = false;
  T.sucio = true;
}

// Ctrl-Z from the keyboard of a terminal: the job stops as the terminal
// would stop it in its usual mode, the whole process group with it.
void Suspender() {
  SincronizarConsola();
  sistema::EnviarSenal(0, SIGTSTP);
  AtenderSenales();
}

void AlSalir() { RestaurarTerminal(); }

// True when standard input has something to read at once.
bool EntradaLista() {
  struct pollfd p {
    STDIN_FILENO, POLLIN, 0
  };
  return sistema::Sondear(&p, 1, 0) == 1;
}

// Adds the bytes read to the input buffer; a read that finds the end (or a
// hang-up, an I/O error) ends the input. False when nothing was added.
bool Anadir(const char* buf, ssize_t leidos) {
  if (leidos <= 0) {
    if (leidos < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    T.fin_entrada = true;
    return false;
  }
  T.entrada.erase(0, T.usada);
  T.usada = 0;
  T.entrada.append(buf, static_cast<std::size_t>(leidos));
  return true;
}

// Reads what standard input has; waits at most `espera_ms` (-1: for ever).
// Returns false when nothing came in that time. Before it waits, the
// terminal is brought in line; when a key is there already, the screen it
// answers is not sent (but a redraw after a resize or a stop always is).
bool LlenarEntrada(int espera_ms) {
  for (;;) {
    AtenderSenales();
    bool lista = false;
    if (T.sucio) {
      lista = T.frente_valido && EntradaLista();
      if (!lista) SincronizarConsola();
    }
    if (!lista) {
      // The wait is a poll that a signal ends, so that resizes and Ctrl-C
      // from outside are seen; the read comes once a byte is there.
      struct pollfd p {
        STDIN_FILENO, POLLIN, 0
      };
      const int n = SondearSinHueco(&p, 1, espera_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        T.fin_entrada = true;
        return false;
      }
      if (n == 0) return false;
    }
    char buf[4096];
    const ssize_t leidos = sistema::LeerInterrumpible(STDIN_FILENO, buf, sizeof buf);
    if (leidos < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Anadir(buf, leidos);
  }
}

// While the system side waits: the keys typed are read into the buffer,
// for the screens after. Ctrl-C among them ends the run; Ctrl-Z from a
// terminal stops it and is taken out of the buffer.
void TomarTeclasEnEspera() {
  char buf[4096];
  if (!Anadir(buf, sistema::LeerInterrumpible(STDIN_FILENO, buf, sizeof buf))) return;
  std::size_t i = T.usada;
  while (i < T.entrada.size()) {
    const auto r =
        teclas::Decodificar(std::string_view(T.entrada).substr(i), T.fin_entrada, T.utf8);
    if (!r.completa) break;
    const std::size_t usados = std::max<std::size_t>(r.usados, 1);
    if (r.tecla.clase == teclas::Clase::Interrupcion) FinPorInterrupcion();
    if (r.tecla.clase == teclas::Clase::Caracter && r.tecla.codigo == kSuspender &&
        T.teclado_terminal) {
      T.entrada.erase(i, usados);
      Suspender();
      continue;
    }
    i += usados;
  }
}

// What the console lends for the system side's waits (see final.h).
int EsperarConTeclado(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  AtenderSenales();
  SincronizarConsola();
  constexpr nfds_t kMaximo = 8;
  struct pollfd todos[kMaximo + 1];
  const nfds_t propios = std::min(cuantos, kMaximo);
  std::copy(fds, fds + propios, todos);
  nfds_t total = propios;
  if (!T.fin_entrada) todos[total++] = {STDIN_FILENO, POLLIN, 0};
  const int n = SondearSinHueco(todos, total, espera_ms);
  int listos = 0;
  for (nfds_t i = 0; i < propios; ++i) {
    fds[i].revents = n > 0 ? todos[i].revents : 0;
    if (fds[i].revents) ++listos;
  }
  if (n > 0 && total > propios && todos[propios].revents) TomarTeclasEnEspera();
  AtenderSenales();
  return listos;
}

void PonerAviso(std::string_view linea) {
  Ocupado o;
  const std::size_t largo = std::min<std::size_t>(linea.size(), sizeof T.aviso);
  if (largo == static_cast<std::size_t>(T.largo_aviso) &&
      std::memcmp(T.aviso, linea.data(), largo) == 0)
    return;
  T.largo_aviso = 0;
  if (largo > 0) std::memcpy(T.aviso, linea.data(), largo);
  T.largo_aviso = static_cast<std::sig_atomic_t>(largo);
  T.sucio = true;
}

// Another program's text on standard error: a control byte (but the line
// end) as its glyph, the rest as it came.
void MostrarAjeno(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  const TablaDeGlifos& glifos = Glifos();
  for (const char c : texto) {
    const auto b = static_cast<std::uint8_t>(c);
    if ((b < 32 && c != '\n') || b == 127)
      s.append(glifos[b].bytes, glifos[b].largo);
    else
      s += c;
  }
  sistema::EscribirTodo(STDERR_FILENO, s.data(), s.size());
}

// The next key typed. Ctrl-C, an outside SIGINT and the end of input end
// the run here. A key already in the buffer is taken without showing the
// screen; a redraw (after a resize or a stop) is shown all the same.
teclas::Tecla SiguienteTecla() {
  for (;;) {
    AtenderSenales();
    if (T.sucio && !T.frente_valido) SincronizarConsola();
    if (T.usada < T.entrada.size()) {
      auto r =
          teclas::Decodificar(std::string_view(T.entrada).substr(T.usada), T.fin_entrada, T.utf8);
      if (!r.completa && !LlenarEntrada(kEsperaEscapeMs))
        r = teclas::Decodificar(std::string_view(T.entrada).substr(T.usada), true, T.utf8);
      if (r.completa) {
        T.usada = std::min(T.entrada.size(), T.usada + std::max<std::size_t>(r.usados, 1));
        if (r.tecla.clase == teclas::Clase::Interrupcion) FinPorInterrupcion();
        if (r.tecla.clase == teclas::Clase::Caracter && r.tecla.codigo == kSuspender &&
            T.teclado_terminal) {
          Suspender();
          continue;
        }
        AtenderSenales();
        if (r.tecla.clase != teclas::Clase::Nada) return r.tecla;
      }
      continue;
    }
    if (T.fin_entrada) FinPorInterrupcion();
    LlenarEntrada(-1);
  }
}

// A report line where the user sees it: on the screen when standard output
// is the console's terminal, else on standard output once the terminal
// shows the screen.
void Informar(std::string_view linea) {
  if (SalidaEsConsola()) {
    EscribirEnConsola(linea);
    LineaEnConsola();
    SincronizarConsola();
  } else {
    SincronizarConsola();
    std::string texto(linea);
    texto += "\r\n";
    sistema::EscribirTodo(STDOUT_FILENO, texto.data(), texto.size());
  }
}

// The console as before the first run, for another run in this process.
void Reiniciar() {
  Ocupado o;
  T.modelo.Borrar();
  T.frente.Borrar();
  T.frente_valido = false;
  T.borrada = false;
  T.sucio = false;
  T.entrada.clear();
  T.usada = 0;
  T.fin_entrada = false;
  T.hay_pendiente = false;
  T.senal_interrupcion = 0;
  T.senal_tamano = 0;
  T.senal_reanudar = 0;
  T.largo_aviso = 0;
  // The next run makes its own pipe for the handlers and opens its own
  // /dev/tty.
  for (int& fd : T.despertador) {
    if (fd >= 0) sistema::CerrarDescriptor(fd);
    fd = -1;
  }
  if (T.salida_propia && T.fd_salida >= 0) sistema::CerrarDescriptor(T.fd_salida);
  T.fd_salida = -1;
  T.salida_propia = false;
  T.salida_rota = false;
}

// The console lends its drawing to the system side from the start: text
// written to the console device lands in the model even before the
// console is opened, as it always has.
[[maybe_unused]] const bool prestada = [] {
  devolucion::PrestarConsola({.sincronizar = SincronizarConsola,
                         .escribir = EscribirEnConsola,
                         .linea = LineaEnConsola,
                         .informar = Informar,
                         .esperar = EsperarConTeclado,
                         .aviso = PonerAviso,
                         .ajeno = MostrarAjeno});
  return true;
}();

}  // namespace

void AbrirConsola() {
  std::setlocale(LC_CTYPE, "");
  T.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  T.teclado_terminal = sistema::EsTerminal(STDIN_FILENO);
  if (sistema::EsTerminal(STDOUT_FILENO)) {
    T.fd_salida = STDOUT_FILENO;
  } else {
    T.fd_salida = sistema::Abrir("/dev/tty", O_WRONLY | O_NOCTTY);
    T.salida_propia = T.fd_salida >= 0;
  }
  LeerTamano();
  T.salida.reserve(kCabidaSalida);
  (void)Glifos();  // made here, not first inside a signal handler
  static const bool registrado = std::atexit(AlSalir) == 0;
  (void)registrado;
  devolucion::Registrar(devolucion::Pieza::Terminal, {.soltar = RestaurarTerminal, .reiniciar = Reiniciar});
  // Without it (no descriptor left) a signal is still seen, only later.
  if (T.despertador[0] < 0 && sistema::CrearTubo(T.despertador, O_CLOEXEC | O_NONBLOCK) < 0)
    T.despertador[0] = T.despertador[1] = -1;
  InstalarSenales();
  PonerCrudo();
}

void CerrarConsola() {
  SincronizarConsola();
  RestaurarTerminal();
}

void RestaurarTerminal() noexcept {
  // Only async-signal-safe calls: this also runs in signal handlers. The
  // reverse order of the changes, so that where both are one terminal the
  // settings of standard input, saved first, are the ones that stay.
  if (T.salida_cambiada) {
    sistema::PonerAjustes(T.fd_salida, TCSANOW, &T.salida_original);
    T.salida_cambiada = false;
  }
  if (T.entrada_cambiada) {
    sistema::PonerAjustes(STDIN_FILENO, TCSANOW, &T.entrada_original);
    T.entrada_cambiada = false;
  }
}

void SincronizarConsola() {
  // Continued in the background: the settings made raw again stop the
  // process here (SIGTTOU), before it draws anything.
  if (T.senal_reanudar) Reanudar();
  if (T.senal_tamano) AtenderSenales();
  if (!T.sucio || T.fd_salida < 0 || T.salida_rota || !T.borrada) return;
  bool rota;
  {
    Ocupado o;
    T.sucio = false;
    ComponerSincronizacion();
    rota = sistema::EscribirTodo(T.fd_salida, T.salida.data(), T.salida.size()) < 0;
  }
  if (rota) {
    // The terminal is gone (hung up): nobody can see or answer the run
    // any more, so it ends as at the end of input.
    T.salida_rota = true;
    T.fin_entrada = true;
    if (!devolucion::Acabando()) FinPorInterrupcion();
  }
}

void BorrarPantalla() {
  Ocupado o;
  T.modelo.Borrar();
  T.borrada = true;
  T.sucio = true;
}

void IrA(int columna, int fila) {
  Ocupado o;
  T.modelo.IrA(columna, fila);
  T.sucio = true;
}

void BorrarFinDeLinea() {
  Ocupado o;
  T.modelo.BorrarFinDeLinea();
  T.sucio = true;
}

void EscribirEnConsola(std::string_view bytes) {
  {
    Ocupado o;
    T.modelo.Poner(bytes);
    T.sucio = true;
  }
  if (T.senal_interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

void PonerPantalla(const Pantalla& marco, std::span<const FilaCompuesta> filas) {
  {
    Ocupado o;
    T.modelo = marco;
    for (const FilaCompuesta& f : filas) T.modelo.PonerFila(f.fila, f.celdas);
    T.borrada = true;
    T.sucio = true;
  }
  if (T.senal_interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

void LineaEnConsola() {
  {
    Ocupado o;
    T.modelo.RetornoDeCarro();
    T.modelo.AvanceDeLinea();
    T.sucio = true;
  }
  if (T.senal_interrupcion && !devolucion::Acabando()) FinPorInterrupcion();
}

std::uint8_t LeerTecla() {
  if (T.hay_pendiente) {
    T.hay_pendiente = false;
    return T.pendiente;
  }
  const teclas::Tecla t = SiguienteTecla();
  if (t.clase == teclas::Clase::Extendida) {
    T.pendiente = t.codigo;
    T.hay_pendiente = true;
    return 0;
  }
  return t.codigo;
}

void EsperarIntro() {
  T.hay_pendiente = false;
  int guardados = 0;
  for (;;) {
    const teclas::Tecla t = SiguienteTecla();
    if (t.clase != teclas::Clase::Caracter) continue;  // extended keys
    if (t.codigo == 13) {
      LineaEnConsola();
      return;
    }
    if (t.codigo == 8) {
      if (guardados > 0) {
        --guardados;
        Ocupado o;
        T.modelo.Retroceder();
        T.sucio = true;
      }
      continue;
    }
    if (t.codigo < 32 || guardados >= kLargoLinea) continue;
    ++guardados;
    const char c = static_cast<char>(t.codigo);
    EscribirEnConsola(std::string_view(&c, 1));
  }
}

Pantalla& ModeloDePantalla() { return T.modelo; }

bool SalidaEsConsola() { return T.fd_salida == STDOUT_FILENO; }
