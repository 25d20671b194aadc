#include "sistema/reemplazo.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pruebas/apoyo/ficheros.h"
#include "sistema/fallo.h"
#include "sistema/huella.h"
#include "sistema/registros.h"

namespace fs = std::filesystem;

namespace {

using pruebas::Escribir;
using pruebas::Leer;

struct Registro5 {
  std::uint8_t b[5];
};

constexpr uid_t kNadie = 65534;
constexpr uid_t kOtro = 65533;

// Runs `hacer` in a child as user `uid` (no supplementary groups); its
// exit status, or -1 when the switch failed.
template <typename F>
int ComoUsuario(uid_t uid, F hacer) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(hacer());
  }
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  return WIFEXITED(estado) && WEXITSTATUS(estado) != 99 ? WEXITSTATUS(estado) : -1;
}

// The load's check of the directory, as the run makes it: its exit code
// and the place its report names.
int Preparar(const char* nombre, std::string* lugar = nullptr) {
  int tubo[2];
  if (::pipe(tubo) != 0) return -1;
  const int r = ComoUsuario(kNadie, [&] {
    FicheroDeRegistros f;
    AbrirLectura(f, nombre, 5);
    const LugarDeFallo l = PrepararReemplazo(f);
    const std::string texto = l.lugar;
    if (::write(tubo[1], texto.data(), texto.size()) < 0) return 98;
    return static_cast<int>(CodigoPendiente());
  });
  ::close(tubo[1]);
  char buf[512];
  const ssize_t n = ::read(tubo[0], buf, sizeof buf);
  ::close(tubo[0]);
  if (lugar && n > 0) *lugar = std::string(buf, static_cast<std::size_t>(n));
  return r;
}

class ReemplazoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to other users";
  }
  pruebas::EnDirectorioTemporal dir_;
};

}  // namespace

// In a sticky directory the new file may take the stock's name only for
// the owner of the file or of the directory: anyone else is stopped at the
// load, with a place that says why.
TEST_F(ReemplazoTest, AStickyDirectoryLetsOnlyTheOwnersReplace) {
  struct Caso {
    const char* nombre;
    mode_t modo;
    uid_t dueno_carpeta, dueno_fichero;
    int codigo;
  };
  const Caso casos[] = {
      {"sticky, both another's", 01777, 0, 0, 5},
      {"sticky, the file is this user's", 01777, 0, kNadie, 0},
      {"sticky, the directory is this user's", 01777, kNadie, 0, 0},
      {"not sticky, both another's", 0777, 0, 0, 0},
  };
  for (const Caso& c : casos) {
    fs::remove_all("d");
    fs::create_directory("d");
    Escribir("d/A.dat", "viejo");
    ASSERT_EQ(::chown("d", c.dueno_carpeta, 0), 0);
    ASSERT_EQ(::chown("d/A.dat", c.dueno_fichero, 0), 0);
    ASSERT_EQ(::chmod("d/A.dat", 0666), 0);
    ASSERT_EQ(::chmod("d", c.modo), 0);
    std::string lugar;
    EXPECT_EQ(Preparar("d/A.dat", &lugar), c.codigo) << c.nombre << ": " << lugar;
    if (c.codigo != 0) {
      EXPECT_EQ(lugar, "d/A.dat (sticky directory " + fs::canonical("d").string() +
                           ", the file is another user's)")
          << c.nombre;
    }
    EXPECT_EQ(Leer("d/A.dat"), "viejo");
  }
}

// A stock shared through an access list: owner A (mode 0600), B allowed by
// a named entry. After B's run the file is B's; A keeps the owner's bits
// through a named entry, B's entry stays, and the other attributes come
// along, but the orders' tag, which each run sets anew.
TEST_F(ReemplazoTest, TheNewFileKeepsTheAccessListAndTheOldOwner) {
  Escribir("A.dat", "viejo");
  ASSERT_EQ(::chown("A.dat", kOtro, kOtro), 0);
  ASSERT_EQ(::chmod("A.dat", 0600), 0);
  const std::string orden = "setfacl -m u:" + std::to_string(kNadie) + ":rw A.dat 2>&1";
  if (std::system(orden.c_str()) != 0)
    GTEST_SKIP() << "setfacl failed: no acl tools, or a file system without access lists";
  ASSERT_EQ(::setxattr("A.dat", "user.nota", "hola", 4, 0), 0);
  ASSERT_EQ(::setxattr("A.dat", huella::kAtributoPedidos, "viejo", 5, 0), 0);
  ASSERT_EQ(::setxattr("A.dat", "trusted.prueba", "1", 1, 0), 0);
  ::chmod(".", 0777);

  ASSERT_EQ(ComoUsuario(kNadie,
                        [] {
                          FicheroDeRegistros f;
                          CrearNuevo(f, "A.dat", 5);
                          EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
                          Cerrar(f);
                          return static_cast<int>(CodigoPendiente());
                        }),
            0);
  EXPECT_EQ(Leer("A.dat"), "nuevo");
  struct stat st {};
  ASSERT_EQ(::stat("A.dat", &st), 0);
  EXPECT_EQ(st.st_uid, kNadie);

  // A, no longer the owner, may still read and write it.
  EXPECT_EQ(ComoUsuario(kOtro, [] { return ::open("A.dat", O_RDWR) >= 0 ? 0 : errno; }), 0);
  char valor[64];
  const ssize_t n = ::getxattr("A.dat", "user.nota", valor, sizeof valor);
  EXPECT_EQ(n > 0 ? std::string(valor, static_cast<std::size_t>(n)) : "", "hola");
  EXPECT_LT(::getxattr("A.dat", huella::kAtributoPedidos, valor, sizeof valor), 0);
  // trusted.* is root's to set: dropped without a failure.
  EXPECT_LT(::getxattr("A.dat", "trusted.prueba", valor, sizeof valor), 0);

  FILE* p = ::popen("getfacl -cn A.dat 2>/dev/null", "r");
  std::string acl;
  for (int c; (c = std::fgetc(p)) != EOF;) acl += static_cast<char>(c);
  ::pclose(p);
  EXPECT_NE(acl.find("user:" + std::to_string(kOtro) + ":rw-"), std::string::npos) << acl;
  EXPECT_NE(acl.find("user:" + std::to_string(kNadie) + ":rw-"), std::string::npos) << acl;
  EXPECT_NE(acl.find("mask::rw-"), std::string::npos) << acl;
  EXPECT_NE(acl.find("other::---"), std::string::npos) << acl;

  // A's run next: B's entry is replaced by one with the owner's bits (two
  // entries for one user would be refused), and B keeps its access.
  ASSERT_EQ(ComoUsuario(kOtro,
                        [] {
                          FicheroDeRegistros f;
                          CrearNuevo(f, "A.dat", 5);
                          EscribirRegistro(f, Registro5{{'o', 't', 'r', 'o', '!'}});
                          Cerrar(f);
                          return static_cast<int>(CodigoPendiente());
                        }),
            0);
  EXPECT_EQ(Leer("A.dat"), "otro!");
  EXPECT_EQ(ComoUsuario(kNadie, [] { return ::open("A.dat", O_RDWR) >= 0 ? 0 : errno; }), 0);
}

// What stopped runs left beside the stock, settled by the load under the
// lock: a second name of the stock itself goes (its lock is the run's
// own), a second name of the backup's pattern that is another file's too
// goes, and one that is the only copy of a stock becomes the backup.
TEST_F(ReemplazoTest, TheLoadSettlesLeftoversAndKeepsEveryOnlyCopy) {
  Escribir("A.dat", "nuevo");
  Escribir("A.bak", "anterior");
  Escribir(".A.bak.nuevo-unica1", "viejo");
  ASSERT_EQ(::link("A.dat", ".A.dat.nuevo-enlac1"), 0);
  ASSERT_EQ(::link("A.dat", ".A.bak.nuevo-enlac2"), 0);
  const int cerrojo = ::open("A.dat", O_RDONLY);
  ASSERT_EQ(::flock(cerrojo, LOCK_EX), 0);
  FicheroDeRegistros f;
  AbrirLectura(f, "A.dat", 5);
  const LugarDeFallo l = PrepararReemplazo(f, "A.bak");
  Cerrar(f);
  ::close(cerrojo);
  EXPECT_EQ(CodigoPendiente(), 0) << l.lugar;
  EXPECT_FALSE(fs::exists(".A.dat.nuevo-enlac1"));
  EXPECT_FALSE(fs::exists(".A.bak.nuevo-enlac2"));
  EXPECT_FALSE(fs::exists(".A.bak.nuevo-unica1"));
  EXPECT_EQ(Leer("A.bak"), "viejo");
  EXPECT_EQ(Leer("A.dat"), "nuevo");
}

// The swap's fallback keeps b under a second name of a's pattern; stopped
// between its renames, the load gives that name a's place, as the swap
// would have.
TEST_F(ReemplazoTest, AStoppedSwapIsCompletedByTheLoad) {
  Escribir("A.dat", "despues");
  Escribir("A.bak", "antes");
  // As left between the swap's two renames: b under the second name, a
  // in b's place.
  ASSERT_EQ(::link("A.dat", ".A.bak.nuevo-cambio"), 0);
  ASSERT_EQ(::rename("A.bak", "A.dat"), 0);
  ASSERT_EQ(reemplazo::AsentarCopia("./A.bak").numero, 0);
  EXPECT_EQ(Leer("A.dat"), "antes");
  EXPECT_EQ(Leer("A.bak"), "despues");
  EXPECT_FALSE(fs::exists(".A.bak.nuevo-cambio"));
}
