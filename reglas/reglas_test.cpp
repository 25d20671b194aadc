// The rule book's own rules: the printer's path, the print command, the
// paths created when the printer is chosen, and the one resolver the
// run's files are compared by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pruebas/apoyo/ficheros.h"
#include "reglas/impresora.h"
#include "reglas/propios.h"

namespace {

using pruebas::DirectorioTemporal;

TEST(PrinterRules, PathCommandAndCreation) {
  struct Caso {
    const char* ruta;
    bool orden, nombra;
  } casos[] = {
      {"|lp -d x", true, true},   {"|", true, false},         {"|  \t", true, false},
      {"/dev/lp0", false, false}, {"LPT1.txt", false, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(impresion::EsOrden(c.ruta), c.orden) << c.ruta;
    EXPECT_EQ(impresion::NombraOrden(c.ruta), c.nombra) << c.ruta;
  }
  // A relative path is the run's directory's; an absolute one stays.
  EXPECT_EQ(impresion::RutaDeImpresora("salida.txt", "datos"), "datos/salida.txt");
  EXPECT_EQ(impresion::RutaDeImpresora("salida.txt", "."), "salida.txt");
  EXPECT_EQ(impresion::RutaDeImpresora("/tmp/x", "datos"), "/tmp/x");

  EXPECT_TRUE(impresion::BajoDev("/dev"));
  EXPECT_TRUE(impresion::BajoDev("/dev/usb/lp0"));
  EXPECT_FALSE(impresion::BajoDev("/device/lp0"));
  EXPECT_FALSE(impresion::BajoDev("/tmp/dev/lp0"));

  ajustes::Impresora explicita;
  explicita.origen = ajustes::Origen::Variable;
  ajustes::Impresora por_defecto;
  EXPECT_TRUE(impresion::SeCreaSiFalta(explicita, "/tmp/cartas.txt"));
  EXPECT_FALSE(impresion::SeCreaSiFalta(explicita, "/dev/lp7"));
  EXPECT_FALSE(impresion::SeCreaSiFalta(por_defecto, "/tmp/cartas.txt"));
}

// Links are followed one way, also where the chain ends at nothing yet.
TEST(RunFiles, ResolvedPathFollowsDanglingLinks) {
  DirectorioTemporal d;
  const std::string real = std::filesystem::canonical(d.Ruta()).string();
  std::filesystem::create_directory(d / "sub");
  std::filesystem::create_symlink("sub/nuevo.txt", d / "colgante");
  std::filesystem::create_symlink("colgante", d / "cadena");
  std::filesystem::create_symlink("sub", d / "atajo");
  EXPECT_EQ(propios::Resuelta(d / "cadena"), real + "/sub/nuevo.txt");
  EXPECT_EQ(propios::Resuelta(d / "atajo/falta/x"), real + "/sub/falta/x");
  EXPECT_EQ(propios::Resuelta(d / "sub/"), real + "/sub");
}

// The printer named by LPT1 is among the run's files, by the path it is
// reached at from the run's directory; a command is no file.
TEST(RunFiles, PrinterJoinsWhenLpt1NamesAPath) {
  DirectorioTemporal d;
  const char* antes = std::getenv("LPT1");
  const std::string previo = antes ? antes : "";
  ::setenv("LPT1", "Pedidos.dat", 1);
  const propios::Propios p = propios::DeLaEjecucion(d.Ruta());
  ASSERT_NE(p.Buscar(kFicheroImpresora), nullptr);
  EXPECT_EQ(p.Cual(d / "Pedidos.dat", nullptr, kFicheroImpresora), kFicheroPedidos);
  ::setenv("LPT1", "|lp", 1);
  EXPECT_EQ(propios::DeLaEjecucion(d.Ruta()).Buscar(kFicheroImpresora), nullptr);
  if (antes)
    ::setenv("LPT1", previo.c_str(), 1);
  else
    ::unsetenv("LPT1");
}

}  // namespace
