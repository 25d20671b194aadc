// Runs a program and reports what it used, for the benchmark.
//
//   almacen-lanzador REPORT PROGRAM [ARGS...]
//
// Writes "peak-KiB user-seconds system-seconds" of PROGRAM to REPORT and
// ends as PROGRAM ended. The peak resident memory that the system reports
// for a process also counts what its parent held when it was forked, so
// the program is started from this small process, whose own memory lies
// well below any real program's.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    static const char uso[] = "usage: almacen-lanzador REPORT PROGRAM [ARGS...]\n";
    [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, uso, sizeof uso - 1);
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int estado = 0;
  struct rusage uso {};
  while (::wait4(pid, &estado, 0, &uso) < 0) {
    if (errno != EINTR) return 126;
  }
  char texto[96];
  const int n = std::snprintf(
      texto, sizeof texto, "%ld %ld.%06ld %ld.%06ld\n", uso.ru_maxrss,
      static_cast<long>(uso.ru_utime.tv_sec), static_cast<long>(uso.ru_utime.tv_usec),
      static_cast<long>(uso.ru_stime.tv_sec), static_cast<long>(uso.ru_stime.tv_usec));
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, texto, static_cast<std::size_t>(n)) != n || ::close(fd) != 0)
    return 126;
  if (WIFSIGNALED(estado)) {
    ::signal(WTERMSIG(estado), SIG_DFL);
    ::raise(WTERMSIG(estado));
  }
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 126;
}
