#include "rendimiento/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace rendimiento {

namespace {

using Reloj = std::chrono::steady_clock;

// A program that writes nothing for this long is stuck.
constexpr int kSilencioMaximoMs = 60000;

double Segundos(Reloj::time_point desde) {
  return std::chrono::duration<double>(Reloj::now() - desde).count();
}

[[noreturn]] void FalloDelSistema(const char* que) {
  throw std::system_error(errno, std::generic_category(), que);
}

// Starts the child on a new pseudo-terminal. The terminal starts raw, so
// that keys typed before the program sets its own mode are neither echoed
// nor turned into other keys.
pid_t Arrancar(const Lanzamiento& l, int& maestro) {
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
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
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
    struct pollfd p {maestro, static_cast<short>(POLLIN | (enviadas < teclas.size() ? POLLOUT : 0)), 0};
    const int listos = ::poll(&p, 1, kSilencioMaximoMs);
    if (listos < 0) {
      if (errno == EINTR) continue;
      FalloDelSistema("poll");
    }
    if (listos == 0) throw std::runtime_error("the program has been silent for a minute");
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

}  // namespace

Resultado Ejecutar(const Lanzamiento& l) {
  std::FILE* captura = nullptr;
  if (!l.captura.empty()) {
    captura = std::fopen(l.captura.c_str(), "wb");
    if (!captura) FalloDelSistema(l.captura.c_str());
    std::setvbuf(captura, nullptr, _IOFBF, 1 << 20);
  }

  Resultado r;
  const auto inicio = Reloj::now();
  int maestro = -1;
  const pid_t pid = Arrancar(l, maestro);
  Bombear(maestro, l.teclas, r.teclas_enviadas, [&](const char* datos, std::size_t n) {
    r.bytes += n;
    if (captura) std::fwrite(datos, 1, n, captura);
  });
  while (::waitpid(pid, &r.estado, 0) < 0) {
    if (errno != EINTR) FalloDelSistema("waitpid");
  }
  r.segundos = Segundos(inicio);
  ::close(maestro);
  if (!l.lanzador.empty()) {
    std::FILE* f = std::fopen(l.informe.c_str(), "r");
    const bool leido = f && std::fscanf(f, "%ld %lf %lf", &r.max_rss_kib, &r.cpu_usuario, &r.cpu_sistema) == 3;
    if (f) std::fclose(f);
    if (!leido) throw std::runtime_error("no report from the launcher");
  }

  if (captura && std::fclose(captura) != 0) FalloDelSistema(l.captura.c_str());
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
