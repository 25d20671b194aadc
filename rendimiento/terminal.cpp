#include "rendimiento/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "rendimiento/pantallas.h"

namespace rendimiento {

namespace {

using Reloj = std::chrono::steady_clock;

// A program that writes nothing for this long is stuck.
constexpr int kSilencioMaximoMs = 20000;

double Segundos(Reloj::time_point desde) {
  return std::chrono::duration<double>(Reloj::now() - desde).count();
}

[[noreturn]] void FalloDelSistema(const char* que) {
  throw std::system_error(errno, std::generic_category(), que);
}

// Starts the child on a new pseudo-terminal. The terminal starts raw, so
// that keys typed before the program sets its own mode are neither echoed
// nor turned into other keys. When the child says it is ready, this
// returns once it has.
pid_t Arrancar(const Lanzamiento& l, int& maestro) {
  int listo[2] = {-1, -1};
  if (l.avisa_listo && ::pipe2(listo, O_CLOEXEC) != 0) FalloDelSistema("pipe2");
  struct termios t {};
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;

  std::vector<char*> argv, env;
  if (!l.lanzador.empty()) {
    argv.push_back(const_cast<char*>(l.lanzador.c_str()));
    argv.push_back(const_cast<char*>(l.informe.c_str()));
  }
  for (const auto& a : l.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : l.entorno) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  const pid_t pid = ::forkpty(&maestro, nullptr, &t, &ws);
  if (pid < 0) FalloDelSistema("forkpty");
  if (pid == 0) {
    if (!l.directorio.empty() && ::chdir(l.directorio.c_str()) != 0) ::_exit(126);
    // Without address-space randomisation the peak resident memory varies
    // by a few pages from run to run instead of by a few hundred.
    ::personality(ADDR_NO_RANDOMIZE);
    if (l.avisa_listo) {
      // Descriptor 3, left open across the exec.
      if (listo[1] == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(listo[1], 3) != 3) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  if (l.avisa_listo) {
    ::close(listo[1]);
    char c = 0;
    ssize_t n;
    while ((n = ::read(listo[0], &c, 1)) < 0 && errno == EINTR) {
    }
    ::close(listo[0]);
    if (n != 1) throw std::runtime_error(l.argv[0] + " ended before it was ready");
  }
  ::fcntl(maestro, F_SETFL, ::fcntl(maestro, F_GETFL) | O_NONBLOCK);
  return pid;
}

// Reads and types until the terminal's other side is closed. `alLeer` sees
// every block read.
template <typename F>
void Bombear(int maestro, const std::string& teclas, std::uint64_t& enviadas, F alLeer) {
  static char buf[1 << 16];
  for (;;) {
    struct pollfd p {
      maestro, static_cast<short>(POLLIN | (enviadas < teclas.size() ? POLLOUT : 0)), 0
    };
    const int listos = ::poll(&p, 1, kSilencioMaximoMs);
    if (listos < 0) {
      if (errno == EINTR) continue;
      FalloDelSistema("poll");
    }
    if (listos == 0) throw std::runtime_error("the program has been silent for 20 seconds");
    if (p.revents & POLLIN) {
      const ssize_t n = ::read(maestro, buf, sizeof buf);
      if (n > 0) {
        alLeer(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno == EIO) {
        return;  // the child side is closed
      } else if (errno != EAGAIN && errno != EINTR) {
        FalloDelSistema("read");
      }
    } else if (p.revents & (POLLHUP | POLLERR)) {
      return;
    }
    // Keys go in whenever the terminal takes them, also while output
    // flows, so the program never waits for a key.
    if (p.revents & POLLOUT) {
      const std::size_t resto = teclas.size() - enviadas;
      const ssize_t n = ::write(maestro, teclas.data() + enviadas, resto < 4096 ? resto : 4096);
      if (n > 0)
        enviadas += static_cast<std::uint64_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
        FalloDelSistema("write");
    }
  }
}

// The program's own peak memory and CPU time, from the launcher's report.
void LeerInforme(const Lanzamiento& l, Resultado& r) {
  if (l.lanzador.empty()) return;
  std::FILE* f = std::fopen(l.informe.c_str(), "r");
  const bool leido =
      f && std::fscanf(f, "%ld %lf %lf", &r.max_rss_kib, &r.cpu_usuario, &r.cpu_sistema) == 3;
  if (f) std::fclose(f);
  if (!leido) throw std::runtime_error("no report from the launcher");
}

}  // namespace

Resultado Ejecutar(const Lanzamiento& l) {
  std::FILE* captura = nullptr;
  if (!l.captura.empty()) {
    captura = std::fopen(l.captura.c_str(), "wbe");
    if (!captura) FalloDelSistema(l.captura.c_str());
    std::setvbuf(captura, nullptr, _IOFBF, 1 << 20);
  }

  Resultado r;
  auto inicio = Reloj::now();
  int maestro = -1;
  const pid_t pid = Arrancar(l, maestro);
  if (l.avisa_listo) inicio = Reloj::now();
  Bombear(maestro, l.teclas, r.teclas_enviadas, [&](const char* datos, std::size_t n) {
    r.bytes += n;
    if (captura) std::fwrite(datos, 1, n, captura);
  });
  while (::waitpid(pid, &r.estado, 0) < 0) {
    if (errno != EINTR) FalloDelSistema("waitpid");
  }
  r.segundos = Segundos(inicio);
  ::close(maestro);
  LeerInforme(l, r);

  if (captura && std::fclose(captura) != 0) FalloDelSistema(l.captura.c_str());
  return r;
}

namespace {

void Esperar(pid_t pid, int& estado) {
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) FalloDelSistema("waitpid");
  }
}

// Whether the terminal has more to read at once.
bool HayMas(int maestro) {
  struct pollfd p {
    maestro, POLLIN, 0
  };
  while (::poll(&p, 1, 0) < 0) {
    if (errno != EINTR) FalloDelSistema("poll");
  }
  return (p.revents & POLLIN) != 0;
}

}  // namespace

UnaAUna EjecutarUnaAUna(const Lanzamiento& l) {
  std::FILE* captura = nullptr;
  if (!l.captura.empty()) {
    captura = std::fopen(l.captura.c_str(), "wbe");
    if (!captura) FalloDelSistema(l.captura.c_str());
    std::setvbuf(captura, nullptr, _IOFBF, 1 << 20);
  }
  UnaAUna u;
  Resultado& r = u.resultado;
  Vigia vigia;
  static char buf[1 << 16];
  const auto inicio = Reloj::now();
  int maestro = -1;
  const pid_t pid = Arrancar(l, maestro);
  Reloj::time_point enviada{};
  std::int64_t tramo = 0;  // bytes since the last key
  for (;;) {
    struct pollfd p {
      maestro, POLLIN, 0
    };
    const int listos = ::poll(&p, 1, kSilencioMaximoMs);
    if (listos < 0) {
      if (errno == EINTR) continue;
      FalloDelSistema("poll");
    }
    if (listos == 0)
      throw std::runtime_error("the program has been silent for a minute, after key " +
                               std::to_string(r.teclas_enviadas) + " and " +
                               std::to_string(r.bytes) + " bytes");
    const ssize_t n = ::read(maestro, buf, sizeof buf);
    const auto leido = Reloj::now();
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0 && errno != EIO) FalloDelSistema("read");
    if (n <= 0) break;  // the child side is closed
    r.bytes += static_cast<std::uint64_t>(n);
    tramo += n;
    if (captura) std::fwrite(buf, 1, static_cast<std::size_t>(n), captura);
    vigia.Entrar(buf, static_cast<std::size_t>(n));
    if (!vigia.EnEspera() || HayMas(maestro)) continue;
    // The screen has arrived whole: the next key answers it.
    if (r.teclas_enviadas > 0)
      u.latencias.push_back(std::chrono::duration<double>(leido - enviada).count());
    u.tramos.push_back(static_cast<std::int32_t>(tramo));
    tramo = 0;
    if (r.teclas_enviadas == l.teclas.size()) continue;  // the end comes next
    // A key other than Enter is the menu's choice, which brings no screen
    // of its own (the wait that follows keeps the menu standing): the
    // Enter after it goes with it.
    std::size_t cuantas = 1;
    if (l.teclas[r.teclas_enviadas] != '\r' && r.teclas_enviadas + 1 < l.teclas.size()) cuantas = 2;
    enviada = Reloj::now();
    if (::write(maestro, l.teclas.data() + r.teclas_enviadas, cuantas) !=
        static_cast<ssize_t>(cuantas))
      FalloDelSistema("write");
    r.teclas_enviadas += cuantas;
  }
  u.tramos.push_back(static_cast<std::int32_t>(tramo));
  Esperar(pid, r.estado);
  r.segundos = Segundos(inicio);
  ::close(maestro);
  LeerInforme(l, r);
  if (captura && std::fclose(captura) != 0) FalloDelSistema(l.captura.c_str());
  return u;
}

Resultado EjecutarEnlaceLento(const Lanzamiento& l, double bytes_por_segundo,
                              double teclas_por_segundo) {
  // The reader takes a kibibyte at a time, when the link has carried it.
  constexpr double kPaso = 1024;
  Resultado r;
  static char buf[1 << 16];
  const auto inicio = Reloj::now();
  int maestro = -1;
  const pid_t pid = Arrancar(l, maestro);
  const int fin = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fin < 0) FalloDelSistema("pidfd_open");
  bool vivo = true;
  for (;;) {
    const double permitido =
        vivo ? Segundos(inicio) * bytes_por_segundo - static_cast<double>(r.bytes) : sizeof buf;
    const bool leer = permitido >= kPaso;
    // The keys whose time has come.
    const auto debidas = std::min<std::uint64_t>(
        l.teclas.size(), static_cast<std::uint64_t>(Segundos(inicio) * teclas_por_segundo) + 1);
    const bool teclear = r.teclas_enviadas < debidas;
    struct pollfd p[2] = {
        {maestro, static_cast<short>((leer ? POLLIN : 0) | (teclear ? POLLOUT : 0)), 0},
        {fin, static_cast<short>(vivo ? POLLIN : 0), 0}};
    int espera = kSilencioMaximoMs;
    if (!leer && !teclear)
      espera = static_cast<int>((kPaso - permitido) / bytes_por_segundo * 1000) + 1;
    if (!teclear && r.teclas_enviadas < l.teclas.size())
      espera = std::min(espera, static_cast<int>(1000 / teclas_por_segundo) + 1);
    const int listos = ::poll(p, 2, espera);
    if (listos < 0) {
      if (errno == EINTR) continue;
      FalloDelSistema("poll");
    }
    if (listos == 0 && espera == kSilencioMaximoMs)
      throw std::runtime_error("the program has been silent for 20 seconds");
    if (p[1].revents & POLLIN) {
      Esperar(pid, r.estado);
      r.segundos = Segundos(inicio);
      vivo = false;
      ::close(fin);
    }
    if (p[0].revents & POLLIN) {
      const std::size_t cuanto =
          permitido < sizeof buf ? static_cast<std::size_t>(permitido) : sizeof buf;
      const ssize_t n = ::read(maestro, buf, cuanto);
      if (n > 0)
        r.bytes += static_cast<std::uint64_t>(n);
      else if (n == 0 || errno == EIO)
        break;
      else if (errno != EAGAIN && errno != EINTR)
        FalloDelSistema("read");
    } else if (p[0].revents & (POLLHUP | POLLERR)) {
      if (!vivo) break;
    }
    if (p[0].revents & POLLOUT) {
      const ssize_t n =
          ::write(maestro, l.teclas.data() + r.teclas_enviadas, debidas - r.teclas_enviadas);
      if (n > 0)
        r.teclas_enviadas += static_cast<std::uint64_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
        FalloDelSistema("write");
    }
  }
  if (vivo) {
    ::close(fin);
    Esperar(pid, r.estado);
    r.segundos = Segundos(inicio);
  }
  ::close(maestro);
  return r;
}

double TiempoHastaTexto(const Lanzamiento& l, std::string_view senal) {
  std::string visto;
  double segundos = -1;
  std::uint64_t enviadas = 0;
  const auto inicio = Reloj::now();
  int maestro = -1;
  const pid_t pid = Arrancar(l, maestro);
  Bombear(maestro, l.teclas, enviadas, [&](const char* datos, std::size_t n) {
    visto.append(datos, n);
    if (segundos < 0 && visto.find(senal) != std::string::npos) {
      segundos = Segundos(inicio);
      ::kill(pid, SIGTERM);
    }
  });
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) FalloDelSistema("waitpid");
  }
  ::close(maestro);
  if (segundos < 0) throw std::runtime_error("no \"" + std::string(senal) + "\" from " + l.argv[0]);
  return segundos;
}

std::string DescribirEstado(int estado) {
  if (WIFEXITED(estado)) return "exit " + std::to_string(WEXITSTATUS(estado));
  if (WIFSIGNALED(estado)) return "signal " + std::to_string(WTERMSIG(estado));
  return "status " + std::to_string(estado);
}

}  // namespace rendimiento
