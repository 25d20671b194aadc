/*
 * Runs a program on a pseudo-terminal and keeps its screen in libvterm, so that tests can type,
 * wait and compare what a user would see. No thread works in the background: after the start,
 * output reaches the screen model only when a method calls Leer, so the waiting methods loop over
 * Leer and Recoger until their condition or time limit is met. Once terminado_ is set the child
 * has been reaped, and its pid must not be signalled or waited for again.
 */
#include "pruebas/apoyo/terminal_virtual.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "cp437/cp437.h"

namespace pruebas {

namespace {

using Reloj = std::chrono::steady_clock;

// Where the child failed before running the program.
enum Etapa : int { kSesion = 1, kTerminal, kDirectorio, kUsuario, kRastreo, kEjecucion };

// Stage 0, which remains when reading the start pipe fails, falls through to "start".
const char* NombreDeEtapa(int etapa) {
  switch (etapa) {
    case kSesion:
      return "setsid";
    case kTerminal:
      return "controlling terminal";
    case kDirectorio:
      return "chdir";
    case kUsuario:
      return "switch to nobody";
    case kRastreo:
      return "ptrace";
    case kEjecucion:
      return "execve";
  }
  return "start";
}

// Moves a descriptor above the standard ones (the test process may run
// with some of them closed) and marks it close-on-exec.
int Alto(int fd) {
  // A negative value passes through unchanged, so callers can hand over the result of open
  // directly and test it afterwards.
  if (fd < 0 || fd > 2) {
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
  }
  // The copy gets the lowest free number from 3 up. A descriptor left at 0 to 2 would be
  // overwritten by the child's dup2 calls.
  const int nuevo = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return nuevo;
}

void EscribirTodo(int fd, const char* datos, size_t largo) {
  while (largo > 0) {
    const ssize_t n = write(fd, datos, largo);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The master side is non-blocking, so a full queue shows as EAGAIN; poll waits up to 100 ms
      // for room before the next try.
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    datos += n;
    largo -= static_cast<size_t>(n);
  }
}

// Terminal replies (answers to queries such as the cursor position) go
// back to the child as if the terminal had typed them.
void Respuesta(const char* s, size_t largo, void* usuario) {
  // The pointer leads to the maestro_ member, so the descriptor is read at the time of each reply.
  EscribirTodo(*static_cast<int*>(usuario), s, largo);
}

std::string Recortar(std::string s) {
  const auto fin = s.find_last_not_of(' ');
  // A row of blanks only gives npos and is erased from 0, leaving an empty string.
  s.erase(fin == std::string::npos ? 0 : fin + 1);
  return s;
}

std::string Descripcion(int codigo, int senal) {
  if (senal != 0) return std::string("killed by signal ") + strsignal(senal);
  return "exit status " + std::to_string(codigo);
}

// The lowest descriptor number that a process does not hold.
int PrimerDescriptorLibre(pid_t pid) {
  std::set<int> abiertos;
  const std::string ruta = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = opendir(ruta.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') abiertos.insert(std::atoi(e->d_name));
    closedir(d);
  }
  // With 0, 1, 2 and 5 open the answer is 3. If the directory cannot be opened the set stays empty
  // and the answer is 0.
  int n = 0;
  while (abiertos.count(n)) ++n;
  return n;
}

}  // namespace

std::map<std::string, std::string> Opciones::EntornoBasico() {
  std::map<std::string, std::string> e = {
      {"LANG", "C.UTF-8"}, {"TERM", "xterm"}, {"PATH", "/usr/bin:/bin"}};
  // The child does not inherit the test's environment, so the sanitizer options have to be copied
  // by name.
  for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* valor = std::getenv(v)) e[v] = valor;
  return e;
}

TerminalVirtual::TerminalVirtual(const Opciones& opciones) {
  if (opciones.argv.empty()) throw std::invalid_argument("no program given");
  try {
    Arrancar(opciones);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so whatever Arrancar had
    // already obtained is released here.
    Liberar();
    throw;
  }
}

void TerminalVirtual::Arrancar(const Opciones& opciones) {
  winsize tamano{};
  tamano.ws_row = kFilas;
  tamano.ws_col = kColumnas;
  int maestro = -1, esclavo = -1;
  if (openpty(&maestro, &esclavo, nullptr, nullptr, &tamano) != 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  maestro_ = Alto(maestro);
  esclavo_ = Alto(esclavo);
  // Leer reads until EAGAIN and Teclear must keep to its time limit; on a blocking descriptor both
  // could hang.
  fcntl(maestro_, F_SETFL, fcntl(maestro_, F_GETFL) | O_NONBLOCK);
  // Taken before the child exists: this is the state that AjustesRestablecidos compares with
  // later.
  tcgetattr(esclavo_, &iniciales_);

  vt_ = vterm_new(kFilas, kColumnas);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps the address of maestro_, so the object must stay where it is for as long as vt_
  // lives.
  vterm_output_set_callback(vt_, Respuesta, &maestro_);
  VTermScreen* pantalla = vterm_obtain_screen(vt_);
  // A program that switched to the alternate screen would leave nothing
  // standing when it switched back, as on a real xterm.
  vterm_screen_enable_altscreen(pantalla, 1);
  vterm_screen_reset(pantalla, 1);

  // Everything the child needs is prepared here, so that between fork and
  // exec it only makes system calls.
  auto variables = opciones.entorno;
  if (opciones.sin_descriptores_libres) {
    // The leak check at exit needs a descriptor of its own.
    std::string& asan = variables["ASAN_OPTIONS"];
    // Appended after a colon when options are already there: "a=1" becomes "a=1:detect_leaks=0".
    asan += (asan.empty() ? "" : ":") + std::string("detect_leaks=0");
  }
  std::vector<std::string> entorno;
  for (const auto& [clave, valor] : variables) entorno.push_back(clave + "=" + valor);
  std::vector<char*> argv, envp;
  for (const auto& a : opciones.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);

  int salida = -1;
  if (opciones.salida) {
    // Opened in the parent, before the child changes directory or user: a relative path follows
    // the test's directory, and nobody needs no right to create the file.
    salida = Alto(open(opciones.salida->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (salida < 0)
      throw std::system_error(errno, std::generic_category(), "open " + *opciones.salida);
  }
  uid_t uid = 0;
  gid_t gid = 0;
  if (opciones.como_nobody) {
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr) {
      // salida is a local that Liberar does not know about, so each failure path from here to the
      // fork has to close it.
      if (salida >= 0) close(salida);
      throw std::runtime_error("there is no user nobody");
    }
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  tubo[0] = Alto(tubo[0]);
  tubo[1] = Alto(tubo[1]);
  const char* directorio = opciones.directorio.empty() ? nullptr : opciones.directorio.c_str();
  const bool rastrear = opciones.sin_descriptores_libres;

  pid_ = fork();
  if (pid_ < 0) {
    const int e = errno;
    close(tubo[0]);
    close(tubo[1]);
    if (salida >= 0) close(salida);
    throw std::system_error(e, std::generic_category(), "fork");
  }
  if (pid_ == 0) {
    auto fallar = [&](int etapa) {
      const int datos[2] = {etapa, errno};
      [[maybe_unused]] ssize_t n = write(tubo[1], datos, sizeof datos);
      // _exit skips the exit handlers and the stdio buffers copied from the test process, which
      // would otherwise run or be written twice.
      _exit(127);
    };
    sigset_t ninguna;
    sigemptyset(&ninguna);
    sigprocmask(SIG_SETMASK, &ninguna, nullptr);
    struct sigaction defecto {};
    defecto.sa_handler = SIG_DFL;
    // Ignored signals and the mask survive an exec, so both are reset here. The calls for SIGKILL
    // and SIGSTOP fail, and that result is ignored.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &defecto, nullptr);
    // The session comes first, because only a session leader without a terminal can take one with
    // TIOCSCTTY.
    if (setsid() < 0) fallar(kSesion);
    if (ioctl(esclavo_, TIOCSCTTY, 0) != 0) fallar(kTerminal);
    dup2(esclavo_, 0);
    dup2(salida >= 0 ? salida : esclavo_, 1);
    dup2(esclavo_, 2);
    // The descriptors are marked, not closed: the pipe must still carry a failure from any step up
    // to execve.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (directorio && chdir(directorio) != 0) fallar(kDirectorio);
    // The user id goes last, since after setuid the process no longer has the right to change its
    // groups.
    if (opciones.como_nobody &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      fallar(kUsuario);
    // From here a successful exec stops the child with SIGTRAP, the first stop that
    // LimitarDescriptoresAlConsultar expects.
    if (rastrear && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) fallar(kRastreo);
    execve(argv[0], argv.data(), envp.data());
    fallar(kEjecucion);
  }

  // While the parent held this end open, the read below would see no end of file after a
  // successful exec.
  close(tubo[1]);
  if (salida >= 0) close(salida);
  // The pipe closes on a successful exec; a failed start writes its stage
  // and errno.
  int datos[2] = {0, 0};
  pollfd p{tubo[0], POLLIN, 0};
  ssize_t leidos = 0;
  if (poll(&p, 1, 5000) > 0) leidos = read(tubo[0], datos, sizeof datos);
  close(tubo[0]);
  if (leidos != 0) {
    const std::string que = std::string(NombreDeEtapa(datos[0])) + " " + opciones.argv[0];
    // A refused ptrace has its own exception type, so a caller can tell it from a program that
    // failed to start.
    if (datos[0] == kRastreo) throw SinRastreo("the child cannot be traced: " + que);
    throw std::system_error(leidos > 0 ? datos[1] : ETIMEDOUT, std::generic_category(), que);
  }
  if (rastrear) LimitarDescriptoresAlConsultar();
  ultima_salida_ = Reloj::now();
}

// The child stops after its exec. It is followed from system call to system
// call until its first ioctl, the first thing the program does with its
// terminal, long after the loader has opened the libraries. There the limit
// on open files is lowered to what it holds, and the child is let go.
void TerminalVirtual::LimitarDescriptoresAlConsultar() {
  const auto fin = Reloj::now() + Milisegundos(5000);
  bool opciones_puestas = false;
  while (true) {
    int estado = 0;
    // WNOHANG keeps the loop turning so that the 5 s limit is checked even if the child never
    // stops.
    const pid_t r = waitpid(pid_, &estado, WNOHANG | __WALL);
    if (r == 0) {
      if (Reloj::now() > fin)
        throw std::runtime_error("the child made no terminal query within 5 s");
      std::this_thread::sleep_for(Milisegundos(1));
      continue;
    }
    if (r < 0) throw std::system_error(errno, std::generic_category(), "waitpid");
    if (WIFEXITED(estado) || WIFSIGNALED(estado)) {
      // The child ended before any ioctl. This wait has reaped it, so the result is recorded here
      // for Recoger and Matar, which then leave the pid alone.
      terminado_ = true;
      codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
      senal_ = WIFSIGNALED(estado) ? WTERMSIG(estado) : 0;
      return;
    }
    int inyectar = 0;
    if (!opciones_puestas) {
      // The first stop is the one from exec. TRACESYSGOOD adds 0x80 to the signal of system-call
      // stops, which sets them apart from a real SIGTRAP, and EXITKILL ends the child if the test
      // process dies.
      ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
      opciones_puestas = true;
    } else if (WSTOPSIG(estado) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_ioctl) {
        // A limit of n allows numbers up to n - 1. With 0, 1 and 2 held the limit is 3, so the
        // next open fails while the descriptors already held keep working.
        const rlim_t n = static_cast<rlim_t>(PrimerDescriptorLibre(pid_));
        const rlimit limite{n, n};
        if (prlimit(pid_, RLIMIT_NOFILE, &limite, nullptr) != 0)
          throw std::system_error(errno, std::generic_category(), "prlimit");
        // The child is still at the entry of its ioctl, so the limit is in force before that call
        // is carried out.
        ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
        return;
      }
    } else if (estado >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      inyectar = WSTOPSIG(estado);  // a real signal: deliver it
    }
    // The last argument is the signal to deliver; 0 resumes the child without one, so the stops
    // caused by tracing never reach it as signals.
    ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(inyectar)));
  }
}

TerminalVirtual::~TerminalVirtual() { Liberar(); }

void TerminalVirtual::Liberar() noexcept {
  // The child is killed and reaped before its terminal goes away. The handles are reset below, so
  // a second call does nothing.
  Matar();
  if (maestro_ >= 0) close(maestro_);
  if (esclavo_ >= 0) close(esclavo_);
  if (vt_) vterm_free(vt_);
  maestro_ = esclavo_ = -1;
  vt_ = nullptr;
}

void TerminalVirtual::Matar() noexcept {
  // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
  // reach.
  if (pid_ > 0 && !terminado_) {
    kill(pid_, SIGKILL);
    int estado = 0;
    while (waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    terminado_ = true;
    codigo_ = -1;
    senal_ = SIGKILL;
  }
}

bool TerminalVirtual::Leer(Milisegundos espera) {
  if (maestro_ < 0) {
    // After Colgar there is nothing to poll; sleeping keeps the waiting loops from spinning.
    std::this_thread::sleep_for(espera);
    return false;
  }
  pollfd p{maestro_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(espera.count())) <= 0) return false;
  bool algo = false;
  char buf[4096];
  while (true) {
    const ssize_t n = read(maestro_, buf, sizeof buf);
    if (n > 0) {
      // libvterm garbles a UTF-8 character cut between two writes, so the
      // start of a cut one waits for the rest.
      cortado_.append(buf, static_cast<size_t>(n));
      // If the data ends in "a" and the first of the two bytes of "é", the "a" goes in now and the
      // single byte stays in cortado_ for the next read.
      const size_t listo = cortado_.size() - cp437::Utf8Cortado(cortado_);
      vterm_input_write(vt_, cortado_.data(), listo);
      cortado_.erase(0, listo);
      algo = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: all read for now
  }
  if (algo) ultima_salida_ = Reloj::now();
  return algo;
}

bool TerminalVirtual::Recoger() {
  if (terminado_) return true;
  int estado = 0;
  const pid_t r = waitpid(pid_, &estado, WNOHANG);
  if (r != pid_) return false;
  terminado_ = true;
  codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  senal_ = WIFSIGNALED(estado) ? WTERMSIG(estado) : 0;
  // What it wrote last is still on its way to the master side (the parent
  // holds the slave open, so nothing is lost when the child goes; the
  // kernel passes it on a moment later).
  while (Leer(Milisegundos(50))) {
  }
  return true;
}

::testing::AssertionResult TerminalVirtual::Fallo(const std::string& que) const {
  std::string estado = terminado_ ? "the program has ended (" + Descripcion(codigo_, senal_) + ")"
                                  : "the program is still running";
  return ::testing::AssertionFailure() << que << "; " << estado << "; screen:\n" << Volcado();
}

::testing::AssertionResult TerminalVirtual::Teclear(std::string_view bytes, Milisegundos limite) {
  const auto fin = Reloj::now() + limite;
  while (!bytes.empty()) {
    // Checked on each round, so keys left over when the program ends are reported as a failure
    // instead of being written to a terminal nobody reads.
    if (Recoger()) return Fallo("could not type " + ::testing::PrintToString(std::string(bytes)));
    if (maestro_ < 0) return Fallo("typing after hang-up");
    const ssize_t n = write(maestro_, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part of the keys; the rest goes in the next round under the same
      // time limit.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return Fallo(std::string("write: ") + strerror(errno));
    if (Reloj::now() > fin)
      return Fallo("the program took no more keys within " + std::to_string(limite.count()) +
                   " ms");
    Leer(Milisegundos(10));  // the child may be blocked writing to us
  }
  Leer(Milisegundos(0));
  return ::testing::AssertionSuccess();
}

bool TerminalVirtual::ContieneTexto(std::string_view texto) const {
  // Rows are searched one at a time with their trailing blanks, so a text may end in blanks but
  // cannot run over two rows.
  for (int f = 1; f <= kFilas; ++f)
    if (FilaCompleta(f).find(texto) != std::string::npos) return true;
  return false;
}

::testing::AssertionResult TerminalVirtual::EsperarTexto(std::string_view texto,
                                                         Milisegundos limite) {
  const auto fin = Reloj::now() + limite;
  while (true) {
    Leer(Milisegundos(0));
    if (ContieneTexto(texto)) return ::testing::AssertionSuccess();
    if (Recoger()) {
      // Recoger has just read the last output of the ended program, so the text may have appeared
      // since the check above.
      if (ContieneTexto(texto)) return ::testing::AssertionSuccess();
      return Fallo("\"" + std::string(texto) + "\" never appeared");
    }
    if (Reloj::now() > fin)
      return Fallo("timed out after " + std::to_string(limite.count()) + " ms waiting for \"" +
                   std::string(texto) + "\"");
    Leer(Milisegundos(20));
  }
}

::testing::AssertionResult TerminalVirtual::EsperarSilencio(Milisegundos calma,
                                                            Milisegundos limite) {
  const auto fin = Reloj::now() + limite;
  // Quiet time from before the call does not count: the screen must stay still for the whole of
  // calma from here on.
  ultima_salida_ = Reloj::now();
  while (true) {
    Leer(Milisegundos(10));
    // A program that has ended counts as silent, so success does not mean that it is still
    // running.
    if (Recoger() || Reloj::now() - ultima_salida_ >= calma) return ::testing::AssertionSuccess();
    if (Reloj::now() > fin)
      return Fallo("the program kept writing for " + std::to_string(limite.count()) + " ms");
  }
}

::testing::AssertionResult TerminalVirtual::EsperarFin(Milisegundos limite) {
  const auto fin = Reloj::now() + limite;
  while (!Recoger()) {
    if (Reloj::now() > fin)
      return Fallo("the program did not end within " + std::to_string(limite.count()) + " ms");
    // Reading goes on during the wait, since a child blocked on a full terminal buffer would never
    // get to its exit.
    Leer(Milisegundos(10));
  }
  return ::testing::AssertionSuccess();
}

void TerminalVirtual::Senalar(int senal) {
  // A reaped pid may already belong to another process.
  if (!terminado_) kill(pid_, senal);
}

void TerminalVirtual::Colgar() {
  // Takes in pending output while it can still be read. Closing the master then hangs up the
  // child's terminal, and the -1 makes later Teclear calls fail.
  Leer(Milisegundos(0));
  if (maestro_ >= 0) close(maestro_);
  maestro_ = -1;
}

bool TerminalVirtual::EnVideoInverso(int columna, int fila) const {
  VTermScreenCell celda{};
  // Callers count from 1 with the column first, libvterm from 0 with the row first: column 5, row
  // 2 is {1, 4}.
  vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{fila - 1, columna - 1}, &celda);
  return celda.attrs.reverse != 0;
}

std::string TerminalVirtual::FilaCompleta(int fila) const {
  VTermScreen* pantalla = vterm_obtain_screen(vt_);
  std::string r;
  for (int c = 0; c < kColumnas;) {
    VTermScreenCell celda{};
    vterm_screen_get_cell(pantalla, VTermPos{fila - 1, c}, &celda);
    if (celda.chars[0] == 0) {
      r += ' ';
    } else {
      // A cell can hold several code points, a base character and its combining marks, and all of
      // them belong to the text.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && celda.chars[i] != 0; ++i)
        cp437::PonerUtf8(r, celda.chars[i]);
    }
    // A wide character takes two cells, so its second one is skipped. Advancing by at least 1
    // keeps the loop moving whatever the width.
    c += celda.width > 1 ? celda.width : 1;
  }
  return r;
}

std::string TerminalVirtual::Fila(int fila) const { return Recortar(FilaCompleta(fila)); }

std::vector<std::string> TerminalVirtual::Pantalla() const {
  std::vector<std::string> filas;
  for (int f = 1; f <= kFilas; ++f) filas.push_back(Fila(f));
  return filas;
}

TerminalVirtual::Posicion TerminalVirtual::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

std::string TerminalVirtual::Volcado() const {
  std::ostringstream s;
  s << "   +" << std::string(kColumnas, '-') << "+\n";
  for (int f = 1; f <= kFilas; ++f) {
    s << (f < 10 ? " " : "") << f << " |" << FilaCompleta(f) << "|\n";
  }
  s << "   +" << std::string(kColumnas, '-') << "+\n";
  const Posicion c = Cursor();
  s << "   cursor at column " << c.columna << ", row " << c.fila << "\n";
  return s.str();
}

termios TerminalVirtual::AjustesActuales() const {
  termios t{};
  // Read through the slave side that the parent keeps open, so it also works after the child has
  // ended.
  tcgetattr(esclavo_, &t);
  return t;
}

::testing::AssertionResult TerminalVirtual::AjustesRestablecidos() const {
  const termios ahora = AjustesActuales();
  const termios& antes = iniciales_;
  std::ostringstream d;
  auto comparar = [&](const char* nombre, tcflag_t a, tcflag_t b) {
    if (a != b) d << " " << nombre << " 0" << std::oct << a << " became 0" << b << std::dec << ";";
  };
  comparar("c_iflag", antes.c_iflag, ahora.c_iflag);
  comparar("c_oflag", antes.c_oflag, ahora.c_oflag);
  comparar("c_cflag", antes.c_cflag, ahora.c_cflag);
  comparar("c_lflag", antes.c_lflag, ahora.c_lflag);
  // The control characters are converted to int because cc_t is an unsigned char and would print
  // as a raw character.
  for (int i = 0; i < NCCS; ++i)
    if (antes.c_cc[i] != ahora.c_cc[i])
      d << " c_cc[" << i << "] " << int(antes.c_cc[i]) << " became " << int(ahora.c_cc[i]) << ";";
  if (cfgetispeed(&antes) != cfgetispeed(&ahora) || cfgetospeed(&antes) != cfgetospeed(&ahora))
    d << " speed changed;";
  if (d.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings not restored:" << d.str();
}

}  // namespace pruebas
