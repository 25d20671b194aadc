/*
 * Runs the record file calls on real files and checks the bytes left, the pending code or the exit
 * status. A failing call only leaves its code pending; Verificar then ends the process with that
 * code, so those cases run in the child process of EXPECT_EXIT. The parent can still inspect the
 * files the child leaves behind. The last test checks the mapping from errno to codes without any
 * file.
 */
#include "consola/registros.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "consola/errores.h"
#include "consola/prueba_util.h"
#include "consola/fallo.h"

namespace fs = std::filesystem;

namespace {

// Five bytes with no padding, to match the size of 5 given at the open. Reads and writes move
// f.tamano bytes, whatever the type, so the two must agree.
struct Registro5 {
  std::uint8_t b[5];
};

class RegistrosTest : public ::testing::Test {
 protected:
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a test opens it.
  static void Escribir(const std::string& nombre, const std::string& bytes) {
    std::ofstream(nombre, std::ios::binary) << bytes;
  }
  static std::string Leer(const std::string& nombre) {
    std::ifstream f(nombre, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Names that begin with a dot count too, so a leftover temporary file of CrearNuevo would show.
  static int Entradas() {
    return static_cast<int>(std::distance(fs::directory_iterator("."), {}));
  }

  prueba::EnDirectorioTemporal dir_;
};

}  // namespace

// After two records of 5 the offset is 10, the file's size, so the end is seen without a failing
// read.
TEST_F(RegistrosTest, ReadsWholeRecordsUntilTheEnd) {
  Escribir("r.dat", "abcdeFGHIJ");
  FicheroDeRegistros f;
  AbrirLectura(f, "r.dat", 5);
  Registro5 r{};
  ASSERT_FALSE(FinDeFichero(f));
  LeerRegistro(f, r);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.b), 5), "abcde");
  LeerRegistro(f, r);
  EXPECT_TRUE(FinDeFichero(f));
  Posicionar(f, 0);
  EXPECT_FALSE(FinDeFichero(f));
  Cerrar(f);
  EXPECT_EQ(CodigoPendiente(), 0);
}

// Offset 0 already equals size 0; the record size plays no part in the test for the end.
TEST_F(RegistrosTest, AnEmptyFileIsAtItsEndAtOnce) {
  Escribir("vacio.dat", "");
  FicheroDeRegistros f;
  AbrirLectura(f, "vacio.dat", 114);
  EXPECT_TRUE(FinDeFichero(f));
  Cerrar(f);
}

TEST_F(RegistrosTest, ShortReadsAndPlacesOutsideTheFileGiveCode100) {
  Escribir("r.dat", "abcdeFG");
  // Posicionar accepts places outside the file, so the first Verificar lets them through and the
  // code comes from the read. Status 3 would mean that the end was reported although a whole
  // record could be read.
  const auto leer = [](std::int64_t numero) {
    FicheroDeRegistros f;
    AbrirLectura(f, "r.dat", 5);
    Posicionar(f, numero);
    Verificar("Prueba", "Posicionar");
    const bool fin = FinDeFichero(f);
    Registro5 r{};
    LeerRegistro(f, r);
    Verificar("Prueba", "LeerRegistro");
    std::exit(fin ? 3 : 0);
  };
  EXPECT_EXIT(leer(0), ::testing::ExitedWithCode(0), "");
  // The partial last record is not the end, and its read fails.
  EXPECT_EXIT(leer(1), ::testing::ExitedWithCode(100), "");
  // Offset 200 is a valid seek past the 7 bytes; the read then gets 0 bytes, fewer than 5.
  EXPECT_EXIT(leer(40), ::testing::ExitedWithCode(100), "");
  // A negative place is only remembered in posicion_negativa: the file's offset stays put and the
  // read is refused.
  EXPECT_EXIT(leer(-1), ::testing::ExitedWithCode(100), "");
  // The number is multiplied in 64 bits, giving -163845; cut to 16 bits it would turn into the
  // positive 32767.
  EXPECT_EXIT(leer(-32769), ::testing::ExitedWithCode(100), "");
}

TEST_F(RegistrosTest, OpeningFailuresGiveTheSystemsCodes) {
  fs::create_directory("dir.dat");
  const auto abrir = [](const char* nombre) {
    FicheroDeRegistros f;
    AbrirLectura(f, nombre, 5);
    Verificar("Prueba", "AbrirLectura", nombre);
  };
  EXPECT_EXIT(abrir("falta.dat"), ::testing::ExitedWithCode(2),
              "");
  EXPECT_EXIT(abrir("falta/x.dat"), ::testing::ExitedWithCode(2), "");
  // The open asks for write access, which the system refuses for a directory; a read-only open
  // would succeed.
  EXPECT_EXIT(abrir("dir.dat"), ::testing::ExitedWithCode(5), "");
  Escribir("plano", "x");
  EXPECT_EXIT(abrir("plano/x.dat"), ::testing::ExitedWithCode(3), "");
}

TEST_F(RegistrosTest, TheReportNamesTheCodeAndThePlace) {
  char buf[256];
  EXPECT_EQ(TextoDeInforme(2, "ProcesoDeCarga/AbrirLectura Almacen.dat", buf),
            "Runtime error 002 at ProcesoDeCarga/AbrirLectura Almacen.dat.");
  EXPECT_EQ(TextoDeInforme(160, "X", buf), "Runtime error 160 at X.");
  EXPECT_EXIT(
      {
        FicheroDeRegistros f;
        AbrirLectura(f, "falta.dat", 5);
        Verificar("ProcesoDeCarga", "AbrirLectura", "falta.dat");
      },
      ::testing::ExitedWithCode(2),
      "");
}

TEST_F(RegistrosTest, NewFileReplacesTheOldOneOnlyWhenClosed) {
  Escribir("A.dat", "viejo");
  ::chmod("A.dat", 0640);
  FicheroDeRegistros f;
  CrearNuevo(f, "A.dat", 5);
  EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
  EscribirRegistro(f, Registro5{{'d', 'o', 's', '.', '.'}});
  // The records are in the temporary file beside it; the name leads to the old content until
  // Cerrar renames.
  EXPECT_EQ(Leer("A.dat"), "viejo");  // not yet in place
  Cerrar(f);
  EXPECT_EQ(CodigoPendiente(), 0);
  EXPECT_EQ(Leer("A.dat"), "nuevodos..");
  struct stat st {};
  ::stat("A.dat", &st);
  // mkostemp creates its file with mode 0600, so 0640 shows that the old file's permissions were
  // carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entradas(), 1);  // no temporary file left
}

TEST_F(RegistrosTest, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directory("datos");
  Escribir("datos/real.dat", "viejo");
  fs::create_symlink("datos/real.dat", "A.dat");
  FicheroDeRegistros f;
  // The link resolves to ./datos/real.dat, so the temporary file is made in datos and renamed
  // there. A rename onto A.dat itself would replace the link with a plain file.
  CrearNuevo(f, "A.dat", 5);
  EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
  Cerrar(f);
  EXPECT_TRUE(fs::is_symlink("A.dat"));
  EXPECT_EQ(Leer("datos/real.dat"), "nuevo");
}

// The write succeeds and the code is set by hand. Verificar stops the run before Cerrar, so no
// rename happens and the failure stop has to remove the temporary file.
TEST_F(RegistrosTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  Escribir("A.dat", "viejo");
  EXPECT_EXIT(
      {
        FicheroDeRegistros f;
        CrearNuevo(f, "A.dat", 5);
        EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
        Fallar(codigo::DiscoLleno);
        Verificar("Prueba", "EscribirRegistro", "A.dat");
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(Leer("A.dat"), "viejo");
  EXPECT_EQ(Entradas(), 1);
}

// Writes to /dev/full fail with ENOSPC. The fields are filled in by hand because CrearNuevo would
// write to a temporary file instead of the device.
TEST_F(RegistrosTest, AFullDiskIsCode101) {
  EXPECT_EXIT(
      {
        FicheroDeRegistros f;
        f.fd = ::open("/dev/full", O_WRONLY);
        f.abierto = true;
        f.tamano = 5;
        EscribirRegistro(f, Registro5{});
        Verificar("Prueba", "EscribirRegistro");
      },
      ::testing::ExitedWithCode(101), "");
}

TEST_F(RegistrosTest, ADirectoryInTheWayOfANewFileIsCode5) {
  fs::create_directory("A.dat");
  EXPECT_EXIT(
      {
        FicheroDeRegistros f;
        CrearNuevo(f, "A.dat", 5);
        Verificar("Prueba", "CrearNuevo");
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(RegistrosTest, ADirectoryThatRefusesNewFilesGetsTheFileRewrittenInPlace) {
  // Root is not held back by the directory's permission bits, so the child must become another
  // user for the refusal to occur.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  fs::create_directory("ro");
  Escribir("ro/A.dat", "viejoviejo");
  ::chown("ro", 65534, 65534);
  ::chown("ro/A.dat", 65534, 65534);
  ::chmod("ro", 0555);
  // The group is dropped before the user, since giving up root first would take away the right to
  // change it. Statuses 9 and 8 tell a failed drop and a file not opened in place from the codes
  // under test.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(9);
        FicheroDeRegistros f;
        CrearNuevo(f, "ro/A.dat", 5);
        Verificar("Prueba", "CrearNuevo");
        if (!f.en_sitio) std::exit(8);
        EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
        Cerrar(f);
        Verificar("Prueba", "Cerrar");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The old 10 bytes are emptied at the first write; without that, the last 5 would remain after
  // "nuevo".
  EXPECT_EQ(Leer("ro/A.dat"), "nuevo");
  ::chmod("ro", 0755);
}

TEST(Errores, HostErrorsMapOntoTheSystemsCodes) {
  // The operation matters as well as the errno: ENOSPC is 5 when creating but 101 when writing,
  // and EIO is 160 when writing but 161 when reading.
  const struct {
    int numero;
    Operacion op;
    std::uint16_t codigo;
  } casos[] = {
      {ENOENT, Operacion::Abrir, 2},    {ENOTDIR, Operacion::Abrir, 3},
      {ENAMETOOLONG, Operacion::Crear, 3}, {EMFILE, Operacion::Abrir, 4},
      {EACCES, Operacion::Abrir, 5},    {EISDIR, Operacion::Crear, 5},
      {ENOSPC, Operacion::Crear, 5},    {ENOSPC, Operacion::Escribir, 101},
      {EDQUOT, Operacion::Escribir, 101}, {EROFS, Operacion::Crear, 150},
      {EBUSY, Operacion::Escribir, 152}, {EIO, Operacion::Escribir, 160},
      {EIO, Operacion::Leer, 161},      {EPIPE, Operacion::Escribir, 160},
      {EINVAL, Operacion::Otra, 162},
  };
  for (const auto& c : casos)
    EXPECT_EQ(CodigoDesdeErrno(c.numero, c.op), c.codigo) << c.numero;
  // The printer has its own mapping: ENOSPC gives 159 here, not 101, and EIO gives 152, not 160.
  EXPECT_EQ(CodigoDeImpresora(ENOSPC), 159);
  EXPECT_EQ(CodigoDeImpresora(EIO), 152);
}
