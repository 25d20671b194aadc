/*
 * Starts a child with posix_spawn and turns the way it ended into one number. Lanzar prepares the
 * arrays, the descriptor actions and the signal attributes, and Esperar reaps the pid it returned.
 * Wait once for each pid: a second wait gives -1.
 */
#include "pruebas/apoyo/lanzar.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <system_error>

namespace pruebas {

pid_t Lanzar(const Arranque& a) {
  std::vector<std::string> argumentos = a.argumentos;
  std::vector<char*> argv;
  for (auto& x : argumentos) argv.push_back(x.data());
  argv.push_back(nullptr);
  std::vector<std::string> entorno;
  for (const auto& [clave, valor] : a.entorno) entorno.push_back(clave + "=" + valor);
  std::vector<char*> envp;
  // The pointers are taken only after the vector is complete, since its growth would move the
  // strings they point into.
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // With no output file, descriptor 1 becomes a copy of 0, which must then be open for writing
  // too.
  const int modo_entrada = a.salida.empty() ? O_RDWR : O_RDONLY;
  posix_spawn_file_actions_addopen(&acciones, 0, a.entrada.c_str(),
                                   modo_entrada | (a.sin_terminal_de_control ? O_NOCTTY : 0), 0);
  if (a.salida.empty())
    posix_spawn_file_actions_adddup2(&acciones, 0, 1);
  else
    posix_spawn_file_actions_addopen(&acciones, 1, a.salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  posix_spawn_file_actions_addopen(&acciones, 2, a.errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The actions run in the order they were added; closing any earlier would be undone by the opens
  // above.
  for (int fd : a.cerrados) posix_spawn_file_actions_addclose(&acciones, fd);
  // Coming after the opens, this leaves relative stream paths relative to the caller's directory.
  posix_spawn_file_actions_addchdir_np(&acciones, a.directorio.c_str());
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  // A session of its own: no controlling terminal unless it opens one, so
  // nothing reaches the terminal the tests run in.
  sigset_t ninguna, todas;
  sigemptyset(&ninguna);
  sigfillset(&todas);
  posix_spawnattr_setsigmask(&atributos, &ninguna);
  posix_spawnattr_setsigdefault(&atributos, &todas);
  posix_spawnattr_setflags(&atributos,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, argv[0], &acciones, &atributos, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  // posix_spawn returns its error number, so errno is not consulted.
  if (e != 0) throw std::system_error(e, std::generic_category(), "posix_spawn " + a.argumentos[0]);
  return pid;
}

int Esperar(pid_t pid) {
  int estado = 0;
  if (waitpid(pid, &estado, 0) != pid) return -1;
  // Exit status 2 gives 2; death by SIGKILL (9) gives 137.
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

}  // namespace pruebas
