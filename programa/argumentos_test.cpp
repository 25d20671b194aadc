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
#include <system_error>
#include <vector>

#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/lanzar.h"

namespace fs = std::filesystem;

namespace {

struct Resultado {
  int estado = -1;
  std::string salida, errores;
};

// Runs the program in a scratch directory with no terminal: stdin from
// /dev/null, stdout and stderr to files, except the descriptors in
// `cerrados`, which it gets closed.
Resultado Ejecutar(const std::vector<std::string>& argumentos, const fs::path& dir,
                   const char* entrada = "/dev/null", std::vector<int> cerrados = {},
                   std::string programa = ALMACEN_PROGRAMA) {
  pruebas::Arranque a;
  a.argumentos = {programa};
  a.argumentos.insert(a.argumentos.end(), argumentos.begin(), argumentos.end());
  a.directorio = dir.string();
  a.entrada = entrada;
  a.salida = (dir / ".salida").string();
  a.errores = (dir / ".errores").string();
  a.cerrados = cerrados;
  Resultado res;
  pid_t pid = -1;
  try {
    pid = pruebas::Lanzar(a);
  } catch (const std::system_error&) {
    return res;
  }
  res.estado = pruebas::Esperar(pid);
  if (fs::exists(dir / ".salida")) res.salida = pruebas::Leer(dir / ".salida");
  if (fs::exists(dir / ".errores")) res.errores = pruebas::Leer(dir / ".errores");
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
    std::string sobrante;  // the argument the refusal names; empty: none
  } casos[] = {
      {{"--help"}, 0, "Usage: almacen", ""},
      {{"-h"}, 0, "Usage: almacen", ""},
      {{"--version"}, 0, "almacen " ALMACEN_VERSION "\n", ""},
      {{"-V"}, 0, "almacen " ALMACEN_VERSION "\n", ""},
      {{"--verbose"}, 2, "", "--verbose"},
      {{"Almacen.dat"}, 2, "", "Almacen.dat"},
      // Each option is right alone: the one that follows is the extra one.
      {{"--help", "--version"}, 2, "", "--version"},
      {{"-h", "-V"}, 2, "", "-V"},
      {{"-V", "-V"}, 2, "", "-V"},
      {{"-V", "x", "y"}, 2, "", "x"},
      {{"x", "-h"}, 2, "", "x"},
  };
  for (const auto& c : casos) {
    const Resultado r = Ejecutar(c.argumentos, dir);
    std::string caso;
    for (const auto& a : c.argumentos) caso += a + " ";
    EXPECT_EQ(r.estado, c.estado) << caso;
    EXPECT_EQ(r.salida.rfind(c.salida_empieza, 0), 0u) << caso << ": " << r.salida;
    if (!c.sobrante.empty()) {
      EXPECT_TRUE(r.salida.empty()) << caso;
      EXPECT_EQ(r.errores, "almacen: unexpected argument '" + c.sobrante +
                               "'; usage: almacen [--help | --version]\n")
          << caso;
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

// Started with standard descriptors closed and no terminal, as from cron:
// the files a run opens must not take their numbers. Before, the stock
// file became descriptor 1 and the failure report was written into it.
TEST(Descriptores, ClosedAtTheStartTheyAreTakenByNoFile) {
  char plantilla[] = "/tmp/almacen-descriptores-XXXXXX";
  const fs::path dir = ::mkdtemp(plantilla);
  const fs::path teclas = dir.string() + ".teclas";
  std::ofstream(teclas) << "\n";
  // One whole record and 16 bytes of the next: the load fails with 100.
  std::string almacen(114, '\0');
  almacen += std::string(16, 'x');
  auto poner_almacen = [&] { std::ofstream(dir / "Almacen.dat", std::ios::binary) << almacen; };
  const struct {
    std::vector<int> cerrados;
    int estado;
  } casos[] = {{{1}, 100}, {{1, 2}, 100}, {{2}, 100}};
  for (const auto& c : casos) {
    poner_almacen();
    const Resultado r = Ejecutar({}, dir, teclas.c_str(), c.cerrados);
    std::string caso;
    for (int fd : c.cerrados) caso += std::to_string(fd) + " ";
    EXPECT_EQ(r.estado, c.estado) << "closed: " << caso;
    EXPECT_EQ(pruebas::Leer(dir / "Almacen.dat"), almacen) << "closed: " << caso;
  }
  // All three closed: no key comes, the run ends at the first wait.
  poner_almacen();
  EXPECT_EQ(Ejecutar({}, dir, "/dev/null", {0, 1, 2}).estado, 255);
  EXPECT_EQ(pruebas::Leer(dir / "Almacen.dat"), almacen);

  // almacen-datos writes its CSV on standard output: with that closed the
  // stock file opened for reading took descriptor 1 and the export failed;
  // now the CSV goes to /dev/null and the export succeeds.
  almacen.resize(114);
  almacen[0] = 7;  // a record with a code in the table
  poner_almacen();
  for (const std::vector<int>& cerrados : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
    const Resultado r =
        Ejecutar({"exportar", "Almacen.dat"}, dir, "/dev/null", cerrados, ALMACEN_DATOS);
    EXPECT_EQ(r.estado, 0) << r.errores;
    EXPECT_EQ(pruebas::Leer(dir / "Almacen.dat"), almacen);
  }
  fs::remove(teclas);
  fs::remove_all(dir);
}
