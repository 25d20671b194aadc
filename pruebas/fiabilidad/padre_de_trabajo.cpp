// A stand-in for a job-control shell, for the suspension tests. It is the
// session leader on its terminal and runs the program as a job of its own
// process group, in the foreground. When the job stops it takes the
// terminal back and writes its message and prompt at the cursor, as a
// shell does. SIGUSR1 brings the job to the foreground and continues it
// (fg), SIGUSR2 continues it in the background (bg). Each event is
// appended to the state file as a line: "trabajo PID", "parado SIGNAL",
// "sigue", "primer plano", "fondo". It ends with the job's exit status.
//
// Usage: padre_de_trabajo [--entrada FILE] STATE-FILE PROGRAM [ARGUMENTS...]
// With --entrada the job reads its standard input from FILE instead of the
// terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int estado = -1;

void Anotar(const std::string& linea) {
  const std::string l = linea + "\n";
  if (write(estado, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(120);
}

void Escribir(const char* texto) {
  if (write(STDOUT_FILENO, texto, std::strlen(texto)) < 0) _exit(121);
}

}  // namespace

int main(int argc, char** argv) {
  const char* entrada = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--entrada") == 0) {
    entrada = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: padre_de_trabajo STATE-FILE PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  estado = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (estado < 0) return 122;
  // As a shell: the job-control signals do not stop the parent itself.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  sigset_t esperadas;
  sigemptyset(&esperadas);
  sigaddset(&esperadas, SIGCHLD);
  sigaddset(&esperadas, SIGUSR1);
  sigaddset(&esperadas, SIGUSR2);
  sigprocmask(SIG_BLOCK, &esperadas, nullptr);

  const pid_t trabajo = fork();
  if (trabajo < 0) return 123;
  if (trabajo == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(s, SIG_DFL);
    sigset_t ninguna;
    sigemptyset(&ninguna);
    sigprocmask(SIG_SETMASK, &ninguna, nullptr);
    if (entrada) {
      const int fd = open(entrada, O_RDONLY);
      if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(126);
      close(fd);
    }
    execv(argv[2], argv + 2);
    _exit(127);
  }
  // Both sides set the group, whichever runs first.
  setpgid(trabajo, trabajo);
  tcsetpgrp(STDIN_FILENO, trabajo);
  Anotar("trabajo " + std::to_string(trabajo));

  for (;;) {
    siginfo_t info{};
    if (sigwaitinfo(&esperadas, &info) < 0) continue;
    if (info.si_signo == SIGUSR1) {
      tcsetpgrp(STDIN_FILENO, trabajo);
      Anotar("primer plano");
      kill(-trabajo, SIGCONT);
      continue;
    }
    if (info.si_signo == SIGUSR2) {
      Anotar("fondo");
      kill(-trabajo, SIGCONT);
      continue;
    }
    int st = 0;
    pid_t r;
    while ((r = waitpid(trabajo, &st, WNOHANG | WUNTRACED | WCONTINUED)) == trabajo) {
      if (WIFSTOPPED(st)) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        // At the cursor, as a shell writes it: a job that leaves the
        // cursor on its last row gets the message below its screen.
        Escribir("\r\n[1]+  Detenido\r\n$ ");
        Anotar("parado " + std::to_string(WSTOPSIG(st)));
      } else if (WIFCONTINUED(st)) {
        Anotar("sigue");
      } else {
        Anotar("fin");
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
  }
}
