#include "datos/ficheros.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "datos/comandos.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::Leer;

namespace fs = std::filesystem;

mode_t Modo(const fs::path& ruta) {
  struct stat st {};
  ::stat(ruta.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(EscribirSeguro, ReplacesTheContentAndKeepsThePermissions) {
  DirectorioTemporal dir;
  const fs::path f = dir / "Almacen.dat";
  Escribir(f, "viejo contenido, más largo");
  ::chmod(f.c_str(), 0640);
  EXPECT_EQ(EscribirSeguro(f, "nuevo"), "");
  EXPECT_EQ(Leer(f), "nuevo");
  EXPECT_EQ(Modo(f), 0640u);
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"Almacen.dat"});
}

TEST(EscribirSeguro, ASymbolicLinkStaysALink) {
  DirectorioTemporal dir;
  fs::create_directory(dir / "datos");
  Escribir(dir / (std::string("datos") + "/" + "real.dat"), "viejo");
  fs::create_symlink("datos/real.dat", dir / "Almacen.dat");
  EXPECT_EQ(EscribirSeguro(dir / "Almacen.dat", "nuevo"), "");
  EXPECT_TRUE(fs::is_symlink(dir / "Almacen.dat"));
  EXPECT_EQ(Leer(dir / (std::string("datos") + "/" + "real.dat")), "nuevo");
}

TEST(EscribirSeguro, AFailureLeavesNoTemporaryFile) {
  DirectorioTemporal dir;
  // A directory of that name: the rename fails after the data was written.
  fs::create_directory(dir / "Almacen.dat");
  Escribir(dir / (std::string("Almacen.dat") + "/" + "dentro"), "x");
  EXPECT_EQ(EscribirSeguro(dir / "Almacen.dat", "datos"), "Is a directory");
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"Almacen.dat"});
  EXPECT_EQ(Leer(dir / (std::string("Almacen.dat") + "/" + "dentro")), "x");

  EXPECT_EQ(EscribirSeguro(dir / (std::string("no") + "/" + "Almacen.dat"), "datos"),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// The lock a run of almacen holds on the stock file from its load to its
// end, taken here on a descriptor of its own.
class Cerrojo {
 public:
  explicit Cerrojo(const fs::path& ruta) : fd_(::open(ruta.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~Cerrojo() { ::close(fd_); }

 private:
  int fd_;
};

TEST(EscribirSeguro, StopsAndWritesNothingWhileARunHoldsTheLock) {
  DirectorioTemporal dir;
  const fs::path f = dir / "Almacen.dat";
  Escribir(f, "viejo");
  {
    Cerrojo run(f);
    EXPECT_EQ(EscribirSeguro(f, "nuevo"), "in use by a run of almacen; nothing written");
    // Through a link to it, the same.
    fs::create_symlink("Almacen.dat", dir / "enlace.dat");
    EXPECT_NE(EscribirSeguro(dir / "enlace.dat", "nuevo"), "");
    // importar says so and ends with 2.
    Escribir(dir / "p.csv", RegistrosACsv(Tipo::Productos, ""));
    std::ostringstream errores;
    EXPECT_EQ(Importar(dir / "p.csv", f, Tipo::Productos, errores), kSalidaUso);
    EXPECT_NE(errores.str().find("Almacen.dat: in use by a run of almacen; nothing written"),
              std::string::npos)
        << errores.str();
    EXPECT_EQ(Leer(f), "viejo");
    // The import took the run's lock file (beside the stock file) first.
    EXPECT_EQ(dir.Nombres(), (std::vector<std::string>{".Almacen.dat.cerrojo", "Almacen.dat",
                                                       "enlace.dat", "p.csv"}));
  }
  EXPECT_EQ(EscribirSeguro(f, "nuevo"), "");
  EXPECT_EQ(Leer(f), "nuevo");
}

// Leftovers of a killed run or import beside the file go, under its lock;
// a temporary that its writer still holds locked stays, and so do the
// names of other files.
TEST(EscribirSeguro, RemovesTheLeftoversOfItsPatternUnderTheLock) {
  DirectorioTemporal dir;
  const fs::path f = dir / "Almacen.dat";
  Escribir(f, "viejo");
  Escribir(dir / ".Almacen.dat.nuevo-Ab12Cd", "resto");
  Escribir(dir / ".Almacen.dat.nuevo-ocupad", "en uso");
  Escribir(dir / ".Almacen.dat.Ab12Cd", "ajeno");
  Escribir(dir / ".Pedidos.dat.nuevo-Ab12Cd", "ajeno");
  Cerrojo escritor(dir / ".Almacen.dat.nuevo-ocupad");
  EXPECT_EQ(EscribirSeguro(f, "nuevo"), "");
  EXPECT_EQ(Leer(f), "nuevo");
  EXPECT_EQ(dir.Nombres(),
            (std::vector<std::string>{".Almacen.dat.Ab12Cd", ".Almacen.dat.nuevo-ocupad",
                                      ".Pedidos.dat.nuevo-Ab12Cd", "Almacen.dat"}));
}

// A device node made here, never the system's: written in place, also
// through a link, and a device node it stays. A FIFO is refused at once.
TEST(EscribirSeguro, ADeviceIsWrittenInPlaceAndAFifoRefused) {
  DirectorioTemporal dir;
  const fs::path nulo = dir / "nulo", lleno = dir / "lleno";
  if (::mknod(nulo.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod refused here (" << std::strerror(errno)
                 << "): device nodes cannot be made";
  ASSERT_EQ(::mknod(lleno.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
  fs::create_symlink("nulo", dir / "Almacen.dat");
  EXPECT_EQ(EscribirSeguro(nulo, "nuevo"), "");
  EXPECT_EQ(EscribirSeguro(dir / "Almacen.dat", "nuevo"), "");
  EXPECT_EQ(EscribirSeguro(lleno, "nuevo"), "No space left on device");
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(nulo)));
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(lleno)));
  EXPECT_TRUE(fs::is_symlink(dir / "Almacen.dat"));

  ASSERT_EQ(::mkfifo((dir / "tubo").c_str(), 0666), 0);
  EXPECT_EQ(EscribirSeguro(dir / "tubo", "nuevo"), "not a regular file or a device");
  EXPECT_EQ(dir.Nombres(), (std::vector<std::string>{"Almacen.dat", "lleno", "nulo", "tubo"}));
}

// A member of the file's group who is not its owner keeps the group.
TEST(EscribirSeguro, KeepsTheGroupForAMemberThatIsNotTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  DirectorioTemporal dir;
  const fs::path f = dir / "Almacen.dat";
  ::chmod(dir.Ruta().c_str(), 0777);
  Escribir(f, "viejo");
  ::chown(f.c_str(), 0, 65534);
  ::chmod(f.c_str(), 0664);
  EXPECT_EXIT(
      {
        gid_t grupos[] = {65534};
        if (::setgroups(1, grupos) != 0 || ::setgid(65533) != 0 || ::setuid(65534) != 0)
          std::exit(9);
        std::exit(EscribirSeguro(f, "nuevo").empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(Leer(f), "nuevo");
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(Modo(f), 0664u);
}

TEST(LeerFichero, SaysWhyItCannot) {
  DirectorioTemporal dir;
  std::string contenido;
  EXPECT_EQ(LeerFichero(dir / "falta", contenido), "No such file or directory");
  EXPECT_EQ(LeerFichero(dir.Ruta(), contenido), "Is a directory");
  const std::string grande(200000, 'z');
  Escribir(dir / "grande", grande);
  EXPECT_EQ(LeerFichero(dir / "grande", contenido), "");
  EXPECT_EQ(contenido, grande);
}

}  // namespace
