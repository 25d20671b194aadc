#include "datos/ficheros.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "datos/pruebas/ayuda.h"

namespace {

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
  EXPECT_EQ(dir.Entradas(), std::vector<std::string>{"Almacen.dat"});
}

TEST(EscribirSeguro, ASymbolicLinkStaysALink) {
  DirectorioTemporal dir;
  fs::create_directory(dir / "datos");
  Escribir(dir / "datos" / "real.dat", "viejo");
  fs::create_symlink("datos/real.dat", dir / "Almacen.dat");
  EXPECT_EQ(EscribirSeguro(dir / "Almacen.dat", "nuevo"), "");
  EXPECT_TRUE(fs::is_symlink(dir / "Almacen.dat"));
  EXPECT_EQ(Leer(dir / "datos" / "real.dat"), "nuevo");
}

TEST(EscribirSeguro, AFailureLeavesNoTemporaryFile) {
  DirectorioTemporal dir;
  // A directory of that name: the rename fails after the data was written.
  fs::create_directory(dir / "Almacen.dat");
  Escribir(dir / "Almacen.dat" / "dentro", "x");
  EXPECT_EQ(EscribirSeguro(dir / "Almacen.dat", "datos"), "Is a directory");
  EXPECT_EQ(dir.Entradas(), std::vector<std::string>{"Almacen.dat"});
  EXPECT_EQ(Leer(dir / "Almacen.dat" / "dentro"), "x");

  EXPECT_EQ(EscribirSeguro(dir / "no" / "Almacen.dat", "datos"),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(LeerFichero, SaysWhyItCannot) {
  DirectorioTemporal dir;
  std::string contenido;
  EXPECT_EQ(LeerFichero(dir / "falta", contenido), "No such file or directory");
  EXPECT_EQ(LeerFichero(dir.ruta(), contenido), "Is a directory");
  const std::string grande(200000, 'z');
  Escribir(dir / "grande", grande);
  EXPECT_EQ(LeerFichero(dir / "grande", contenido), "");
  EXPECT_EQ(contenido, grande);
}

}  // namespace
