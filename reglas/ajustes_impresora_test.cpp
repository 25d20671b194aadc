// Where the printer comes from: LPT1, the user's settings file, the
// system's, the default device; what a settings file may hold.
#include "reglas/ajustes_impresora.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pruebas/apoyo/ficheros.h"

namespace {

using ajustes::Origen;
using ajustes::Problema;
using pruebas::DirectorioTemporal;

// Sets an environment variable (nullopt: unsets it) for one scope.
class Variable {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // gave. A variable that was set but empty is kept as "", apart from one that was unset. Only the
  // pointer to the name is kept, so the name must outlive the object; the tests pass literals.
  Variable(const char* nombre, std::optional<std::string> valor) : nombre_(nombre) {
    if (const char* antes = std::getenv(nombre)) antes_ = antes;
    if (valor)
      ::setenv(nombre, valor->c_str(), 1);
    else
      ::unsetenv(nombre);
  }
  // Runs also when a failed ASSERT leaves the test early, so one test's environment does not leak
  // into the next.
  ~Variable() {
    if (antes_)
      ::setenv(nombre_, antes_->c_str(), 1);
    else
      ::unsetenv(nombre_);
  }

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

// One row of the table: the three values after the name are the inputs, the rest what
// ElegirImpresora must answer. In the inputs "" is not nullopt: it sets an empty variable or
// writes an empty file.
struct Caso {
  const char* nombre;
  std::optional<std::string> lpt1;
  std::optional<std::string> usuario;  // the user's file; nullopt: none
  std::optional<std::string> sistema;  // the system's file
  std::string ruta;                    // "@" is the test's directory; "" the default device
  Origen origen;
  int de;  // the file it came from: 0 none, 1 the user's, 2 the system's
  Problema problema = Problema::Ninguno;
  int linea = 0;
};

TEST(AjustesDeImpresora, TheVariableTheUsersFileTheSystemsAndTheDevice) {
  const std::vector<Caso> casos = {
      {"nothing: the default device", std::nullopt, std::nullopt, std::nullopt, "",
       Origen::PorDefecto, 0},
      {"LPT1 wins over the files", "|lp", "/x\n", "/y\n", "|lp", Origen::Variable, 0},
      {"an empty LPT1 is as unset", "", "/x\n", std::nullopt, "/x", Origen::Fichero, 1},
      {"comments, blanks and CR LF skipped", std::nullopt,
       "# the office\r\n\r\n   \t\r\n  |iconv -f CP437 -t UTF-8 | lp  \r\n# end\r\n", "/y\n",
       "|iconv -f CP437 -t UTF-8 | lp", Origen::Fichero, 1},
      {"no final line end", std::nullopt, "/dev/usb/lp1", std::nullopt, "/dev/usb/lp1",
       Origen::Fichero, 1},
      {"the user's file with no printer line is as absent", std::nullopt, "# |lp\n\n",
       "#\n/dev/lp1\n", "/dev/lp1", Origen::Fichero, 2},
      {"an empty user's file is as absent", std::nullopt, "", "/dev/lp1\n", "/dev/lp1",
       Origen::Fichero, 2},
      {"the system's file alone", std::nullopt, std::nullopt, "|lp -d oficina\n", "|lp -d oficina",
       Origen::Fichero, 2},
      {"neither with a printer line: the default device", std::nullopt, "#\n", "\n", "",
       Origen::PorDefecto, 0},
      {"a relative path is a fault, not passed over", std::nullopt, "#\nimpresora.txt\n",
       "/dev/lp1\n", "", Origen::Fichero, 1, Problema::RutaRelativa, 2},
      {"LPT1= is no form of the file", std::nullopt, "LPT1=/dev/lp0\n", std::nullopt, "",
       Origen::Fichero, 1, Problema::RutaRelativa, 1},
      {"two printer lines", std::nullopt, std::nullopt, "/dev/lp0\n# or\n|lp\n", "",
       Origen::Fichero, 2, Problema::SegundaLinea, 3},
  };
  for (const Caso& c : casos) {
    DirectorioTemporal dir;
    const std::vector<std::string> ficheros = {dir.Ruta("usuario"), dir.Ruta("sistema")};
    if (c.usuario) dir.Escribir("usuario", *c.usuario);
    if (c.sistema) dir.Escribir("sistema", *c.sistema);
    Variable lpt1("LPT1", c.lpt1);
    const ajustes::Impresora i = ajustes::ElegirImpresora(ficheros);
    // An empty ruta in a row has two readings: with no problem it stands for the default device,
    // with one it is the literal empty path of a faulty file. The device is asked for at run time,
    // as it depends on whether the machine has /dev/usb/lp0.
    EXPECT_EQ(i.ruta, c.ruta.empty() && c.problema == Problema::Ninguno
                          ? ajustes::DispositivoPorDefecto()
                          : c.ruta)
        << c.nombre;
    EXPECT_EQ(i.origen, c.origen) << c.nombre;
    EXPECT_EQ(i.fichero, c.de == 0 ? "" : ficheros[c.de - 1]) << c.nombre;
    EXPECT_EQ(i.problema, c.problema) << c.nombre;
    // The line is pinned only for faulty rows. Elsewhere the value is compared with itself, since
    // a good file leaves the number of its printer line: 4 in the row with CR LF.
    EXPECT_EQ(i.linea, c.problema == Problema::Ninguno ? i.linea : c.linea) << c.nombre;
  }
}

TEST(AjustesDeImpresora, AFileThatCannotBeReadIsAFailure) {
  DirectorioTemporal dir;
  // Unset, because a value from outside would win before any file was looked at.
  Variable lpt1("LPT1", std::nullopt);
  // A directory, and a FIFO (which must not hang the lookup), in its place.
  std::filesystem::create_directory(dir.Ruta("carpeta"));
  ASSERT_EQ(::mkfifo(dir.Ruta("tubo").c_str(), 0600), 0);
  for (const char* nombre : {"carpeta", "tubo"}) {
    // The second file is good, so the checks below also show that a fault in the first stops the
    // search.
    const std::vector<std::string> ficheros = {dir.Ruta(nombre), dir.Ruta("otro")};
    dir.Escribir("otro", "/dev/lp1\n");
    const ajustes::Impresora i = ajustes::ElegirImpresora(ficheros);
    EXPECT_EQ(i.problema, Problema::NoEsFichero) << nombre;
    EXPECT_EQ(i.fichero, ficheros[0]);
    EXPECT_EQ(ajustes::DescribirProblema(i), "not a regular file");
  }
  // Below something that is not a directory: absent.
  const std::vector<std::string> bajo = {dir.Ruta("otro/impresora")};
  // The loop left "otro" as a regular file, so opening a path below it fails with ENOTDIR and the
  // lookup goes on to the default device.
  EXPECT_EQ(ajustes::ElegirImpresora(bajo).origen, Origen::PorDefecto);
}

TEST(AjustesDeImpresora, TheUsersFileByXdgOrHome) {
  struct {
    std::optional<std::string> xdg, home;
    std::vector<std::string> ficheros;
  } casos[] = {
      {"/c", "/h", {"/c/almacen/impresora", "/etc/almacen/impresora"}},
      {std::nullopt, "/h", {"/h/.config/almacen/impresora", "/etc/almacen/impresora"}},
      // A relative or empty XDG_CONFIG_HOME is ignored.
      {"c", "/h", {"/h/.config/almacen/impresora", "/etc/almacen/impresora"}},
      {"", "/h", {"/h/.config/almacen/impresora", "/etc/almacen/impresora"}},
      {std::nullopt, std::nullopt, {"/etc/almacen/impresora"}},
  };
  for (const auto& c : casos) {
    Variable xdg("XDG_CONFIG_HOME", c.xdg);
    Variable home("HOME", c.home);
    // Whole lists are compared, so order counts as well as content; "-" marks an unset variable in
    // the message, to tell it from an empty one.
    EXPECT_EQ(ajustes::FicherosDeAjustes(), c.ficheros)
        << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

// Sets the fields by hand, as DescribirProblema needs no file; linea stays 4 for both faults.
TEST(AjustesDeImpresora, TheProblemInTheReportsWords) {
  ajustes::Impresora i;
  i.problema = Problema::RutaRelativa;
  i.linea = 4;
  EXPECT_EQ(ajustes::DescribirProblema(i), "line 4: not an absolute path or |command");
  i.problema = Problema::SegundaLinea;
  EXPECT_EQ(ajustes::DescribirProblema(i), "line 4: a second printer line");
}

}  // namespace
