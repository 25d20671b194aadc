// The program's arguments: --help and --version answer without touching
// anything, anything else is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Resultado {
  int estado = -1;
  std::string salida, errores;
};

std::string Leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the program in an empty scratch directory with no terminal: stdin
// from /dev/null, stdout and stderr to files.
Resultado Ejecutar(const std::vector<std::string>& argumentos, const fs::path& dir,
                   const char* entrada = "/dev/null") {
  std::vector<char*> argv;
  std::string programa = ALMACEN_PROGRAMA;
  argv.push_back(programa.data());
  std::vector<std::string> copia = argumentos;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, entrada, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, (dir / ".salida").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&acciones, 2, (dir / ".errores").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  // A new session: no controlling terminal to draw on.
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSID);
  const fs::path previo = fs::current_path();
  fs::current_path(dir);
  pid_t pid = -1;
  char* entorno[] = {nullptr};
  const int r = posix_spawn(&pid, programa.c_str(), &acciones, &atributos,
                            argv.data(), entorno);
  fs::current_path(previo);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  Resultado res;
  if (r != 0) return res;
  int st = 0;
  waitpid(pid, &st, 0);
  res.estado = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  res.salida = Leer(dir / ".salida");
  res.errores = Leer(dir / ".errores");
  fs::remove(dir / ".salida");
  fs::remove(dir / ".errores");
  return res;
}

}  // namespace

TEST(Argumentos, HelpAndVersionAnswerAndAnythingElseIsRefused) {
  char plantilla[] = "/tmp/almacen-argumentos-XXXXXX";
  const fs::path dir = ::mkdtemp(plantilla);
  const struct {
    std::vector<std::string> argumentos;
    int estado;
    std::string salida_empieza;
    bool error;
  } casos[] = {
      {{"--help"}, 0, "Usage: almacen", false},
      {{"-h"}, 0, "Usage: almacen", false},
      {{"--version"}, 0, "almacen ", false},
      {{"-V"}, 0, "almacen ", false},
      {{"--verbose"}, 2, "", true},
      {{"Almacen.dat"}, 2, "", true},
      {{"--help", "--version"}, 2, "", true},
  };
  for (const auto& c : casos) {
    const Resultado r = Ejecutar(c.argumentos, dir);
    const std::string caso = c.argumentos[0];
    EXPECT_EQ(r.estado, c.estado) << caso;
    EXPECT_EQ(r.salida.rfind(c.salida_empieza, 0), 0u) << caso << ": " << r.salida;
    if (c.error) {
      EXPECT_TRUE(r.salida.empty()) << caso;
      EXPECT_NE(r.errores.find("usage: almacen"), std::string::npos) << caso;
      EXPECT_EQ(std::count(r.errores.begin(), r.errores.end(), '\n'), 1) << caso;
    } else {
      EXPECT_TRUE(r.errores.empty()) << caso;
    }
    EXPECT_TRUE(fs::is_empty(dir)) << caso << ": it touched a file";
  }
  // Without arguments it is the run itself: past the first Enter it finds
  // no stock file.
  const fs::path teclas = dir.string() + ".teclas";
  std::ofstream(teclas) << "\n";
  const Resultado r = Ejecutar({}, dir, teclas.c_str());
  fs::remove(teclas);
  EXPECT_EQ(r.estado, 2);
  EXPECT_EQ(r.salida, "Runtime error 002 at ProcesoDeCarga/AbrirLectura Almacen.dat.\r\n");
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}
