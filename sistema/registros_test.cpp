#include "sistema/registros.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pruebas/apoyo/ficheros.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

using pruebas::Escribir;
using pruebas::Leer;

struct Registro5 {
  std::uint8_t b[5];
};

class RegistrosTest : public ::testing::Test {
 protected:
  static int Entradas() { return static_cast<int>(std::distance(fs::directory_iterator("."), {})); }

  pruebas::EnDirectorioTemporal dir_;
};

}  // namespace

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

TEST_F(RegistrosTest, AnEmptyFileIsAtItsEndAtOnce) {
  Escribir("vacio.dat", "");
  FicheroDeRegistros f;
  AbrirLectura(f, "vacio.dat", 114);
  EXPECT_TRUE(FinDeFichero(f));
  Cerrar(f);
}

TEST_F(RegistrosTest, ShortReadsAndPlacesOutsideTheFileGiveCode100) {
  Escribir("r.dat", "abcdeFG");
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
  EXPECT_EXIT(leer(40), ::testing::ExitedWithCode(100), "");
  EXPECT_EXIT(leer(-1), ::testing::ExitedWithCode(100), "");
  EXPECT_EXIT(leer(-32769), ::testing::ExitedWithCode(100), "");
}

TEST_F(RegistrosTest, OpeningFailuresGiveTheSystemsCodes) {
  fs::create_directory("dir.dat");
  const auto abrir = [](const char* nombre) {
    FicheroDeRegistros f;
    AbrirLectura(f, nombre, 5);
    Verificar("Prueba", "AbrirLectura", nombre);
  };
  EXPECT_EXIT(abrir("falta.dat"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(abrir("falta/x.dat"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(abrir("dir.dat"), ::testing::ExitedWithCode(5), "");
  Escribir("plano", "x");
  EXPECT_EXIT(abrir("plano/x.dat"), ::testing::ExitedWithCode(3), "");
}

TEST_F(RegistrosTest, TheReportNamesTheCodeAndThePlace) {
  char buf[256];
  EXPECT_EQ(TextoDeInforme(2, "ProcesoDeCarga/AbrirLectura Almacen.dat", buf),
            "Runtime error 002 at ProcesoDeCarga/AbrirLectura Almacen.dat.");
  EXPECT_EQ(TextoDeInforme(160, "X", buf), "Runtime error 160 at X.");
  // The report goes to the screen; standard error carries it here so the
  // death test can read it.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        FicheroDeRegistros f;
        AbrirLectura(f, "falta.dat", 5);
        Verificar("ProcesoDeCarga", "AbrirLectura", "falta.dat");
      },
      ::testing::ExitedWithCode(2),
      "Runtime error 002 at ProcesoDeCarga/AbrirLectura falta\\.dat\\.");
}

TEST_F(RegistrosTest, NewFileReplacesTheOldOneOnlyWhenClosed) {
  Escribir("A.dat", "viejo");
  ::chmod("A.dat", 0640);
  FicheroDeRegistros f;
  CrearNuevo(f, "A.dat", 5);
  EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
  EscribirRegistro(f, Registro5{{'d', 'o', 's', '.', '.'}});
  EXPECT_EQ(Leer("A.dat"), "viejo");  // not yet in place
  Cerrar(f);
  EXPECT_EQ(CodigoPendiente(), 0);
  EXPECT_EQ(Leer("A.dat"), "nuevodos..");
  struct stat st {};
  ::stat("A.dat", &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entradas(), 1);  // no temporary file left
}

TEST_F(RegistrosTest, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directory("datos");
  Escribir("datos/real.dat", "viejo");
  fs::create_symlink("datos/real.dat", "A.dat");
  FicheroDeRegistros f;
  CrearNuevo(f, "A.dat", 5);
  EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
  Cerrar(f);
  EXPECT_TRUE(fs::is_symlink("A.dat"));
  EXPECT_EQ(Leer("datos/real.dat"), "nuevo");
}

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

// A directory that takes no new file: the old file is never emptied and
// written again in place (a crash there would cut it short); the failure
// is reported and the old content stays whole.
TEST_F(RegistrosTest, ADirectoryThatRefusesNewFilesLeavesTheOldFileWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  fs::create_directory("ro");
  Escribir("ro/A.dat", "viejoviejo");
  ::chown("ro", 65534, 65534);
  ::chown("ro/A.dat", 65534, 65534);
  ::chmod("ro", 0555);
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(9);
        FicheroDeRegistros f;
        CrearNuevo(f, "ro/A.dat", 5);
        Verificar("Prueba", "CrearNuevo");
        std::exit(0);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(Leer("ro/A.dat"), "viejoviejo");
  ::chmod("ro", 0755);
}

// A device node made here (never the system's): it is written in place and
// stays a device; no temporary file is made beside it.
class DispositivoTest : public RegistrosTest {
 protected:
  void SetUp() override {
    if (::mknod("nulo", S_IFCHR | 0666, ::makedev(1, 3)) != 0)
      GTEST_SKIP() << "mknod refused here (" << std::strerror(errno)
                   << "): device nodes cannot be made";
    ASSERT_EQ(::mknod("lleno", S_IFCHR | 0666, ::makedev(1, 7)), 0);
  }
  static bool EsDispositivoDeCaracteres(const char* nombre) {
    struct stat st {};
    return ::lstat(nombre, &st) == 0 && S_ISCHR(st.st_mode);
  }
};

TEST_F(DispositivoTest, ADeviceIsWrittenInPlaceAlsoThroughALink) {
  fs::create_symlink("nulo", "A.dat");
  for (const char* nombre : {"nulo", "A.dat"}) {
    FicheroDeRegistros f;
    CrearNuevo(f, nombre, 5);
    EXPECT_TRUE(f.nuevo.temporal.empty()) << nombre;
    EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
    Cerrar(f);
    EXPECT_EQ(CodigoPendiente(), 0) << nombre;
  }
  EXPECT_TRUE(EsDispositivoDeCaracteres("nulo"));
  EXPECT_TRUE(fs::is_symlink("A.dat"));
  EXPECT_TRUE(EsDispositivo("A.dat"));
  EXPECT_EQ(Entradas(), 3);
  // A device that fails its writes fails the write-back, and stays.
  EXPECT_EXIT(
      {
        FicheroDeRegistros f;
        CrearNuevo(f, "lleno", 5);
        EscribirRegistro(f, Registro5{});
        Verificar("Prueba", "EscribirRegistro", "lleno");
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_TRUE(EsDispositivoDeCaracteres("lleno"));
  EXPECT_EQ(Entradas(), 3);
}

// What the load runs once it holds the lock, by kind of file.
TEST_F(RegistrosTest, PreparingTheReplacementRefusesAFifoAndSweepsLeftovers) {
  const auto preparar = [](const char* nombre) {
    FicheroDeRegistros f;
    AbrirLectura(f, nombre, 5);
    Verificar("Prueba", "AbrirLectura", nombre);
    const LugarDeFallo l = PrepararReemplazo(f);
    std::fprintf(stderr, "%s %s\n", l.operacion.c_str(), l.lugar.c_str());
    Verificar("Prueba", l.operacion, l.lugar);
    std::exit(0);
  };
  ASSERT_EQ(::mkfifo("tubo", 0666), 0);
  EXPECT_EXIT(preparar("tubo"), ::testing::ExitedWithCode(5), "not a regular file");

  // Leftovers of this file's pattern go; those of another file, near
  // misses of the pattern and a directory of that name stay.
  Escribir("A.dat", "viejo");
  const std::vector<std::string> restos = {".A.dat.nuevo-a1B2c3", ".A.dat.nuevo-XXXXXX"};
  const std::vector<std::string> ajenos = {".B.dat.nuevo-a1B2c3", ".A.dat.nuevo-a1B2c",
                                           "A.dat.nuevo-a1B2c3", ".A.dat.nuevo-a1B2c3d",
                                           ".A.dat.viejo-a1B2c3"};
  for (const auto& n : restos) Escribir(n, "resto");
  for (const auto& n : ajenos) Escribir(n, "ajeno");
  fs::create_directory(".A.dat.nuevo-dir123");
  EXPECT_EXIT(preparar("A.dat"), ::testing::ExitedWithCode(0), "");
  for (const auto& n : restos) EXPECT_FALSE(fs::exists(n)) << n;
  for (const auto& n : ajenos) EXPECT_TRUE(fs::exists(n)) << n;
  EXPECT_TRUE(fs::is_directory(".A.dat.nuevo-dir123"));
  EXPECT_EQ(Leer("A.dat"), "viejo");
  // The FIFO, the file, the others and the directory: the probe is gone too.
  EXPECT_EQ(Entradas(), 1 + 1 + static_cast<int>(ajenos.size()) + 1);
}

// The probe: a directory that takes no new file stops the run at the
// load, with a place that names the directory.
TEST_F(RegistrosTest, ADirectoryThatTakesNoNewFileIsFoundAtTheLoad) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  fs::create_directory("ro");
  Escribir("ro/A.dat", "viejo");
  ::chown("ro/A.dat", 65534, 65534);
  ::chmod("ro", 0555);
  const std::string dir = fs::canonical("ro").string();
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(9);
        FicheroDeRegistros f;
        AbrirLectura(f, "ro/A.dat", 5);
        Verificar("Prueba", "AbrirLectura");
        const LugarDeFallo l = PrepararReemplazo(f);
        std::fprintf(stderr, "%s %s\n", l.operacion.c_str(), l.lugar.c_str());
        Verificar("Prueba", l.operacion, l.lugar);
        std::exit(0);
      },
      ::testing::ExitedWithCode(5), "CrearNuevo ro/A.dat \\(directory " + dir + "\\)");
  EXPECT_EQ(Leer("ro/A.dat"), "viejo");
  ::chmod("ro", 0755);
}

// The new file keeps the old one's group when the user may set it, though
// not its owner.
TEST_F(RegistrosTest, TheNewFileKeepsTheGroupForAMemberThatIsNotTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  // 65534 writes a file owned by root and group 65534, in a directory it
  // may write.
  fs::create_directory("g");
  ::chown("g", 65534, 65534);
  Escribir("g/A.dat", "viejo");
  ::chown("g/A.dat", 0, 65534);
  ::chmod("g/A.dat", 0664);
  ::chmod("g", 0775);
  EXPECT_EXIT(
      {
        gid_t grupos[] = {65534};
        if (::setgroups(1, grupos) != 0 || ::setgid(65533) != 0 || ::setuid(65534) != 0)
          std::exit(9);
        FicheroDeRegistros f;
        CrearNuevo(f, "g/A.dat", 5);
        EscribirRegistro(f, Registro5{{'n', 'u', 'e', 'v', 'o'}});
        Cerrar(f);
        Verificar("Prueba", "Cerrar");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  struct stat st {};
  ASSERT_EQ(::stat("g/A.dat", &st), 0);
  EXPECT_EQ(Leer("g/A.dat"), "nuevo");
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

namespace {

// Replacements for the table's reads: they count the calls and make the
// chosen one fail with EIO.
int lecturas = 0, lecturas_en = 0, movimientos = 0;
int falla_lectura = 0;  // 0: none fails
ssize_t LeerContando(int fd, void* datos, std::size_t n) {
  if (++lecturas == falla_lectura) {
    errno = EIO;
    return -1;
  }
  return sistema::kOriginales.read(fd, datos, n);
}
ssize_t LeerEnContando(int fd, void* datos, std::size_t n, off_t desde) {
  if (++lecturas_en == falla_lectura) {
    errno = EIO;
    return -1;
  }
  return sistema::kOriginales.pread(fd, datos, n, desde);
}
off_t MoverContando(int fd, off_t d, int desde) {
  ++movimientos;
  return sistema::kOriginales.lseek(fd, d, desde);
}

struct Contadores {
  Contadores() {
    lecturas = lecturas_en = movimientos = falla_lectura = 0;
    sistema::tabla.read = LeerContando;
    sistema::tabla.pread = LeerEnContando;
    sistema::tabla.lseek = MoverContando;
  }
  ~Contadores() { sistema::tabla = sistema::kOriginales; }
};

// Records of 5 bytes numbered in their bytes, so a record out of place or
// cut shows.
std::string Numerados(int cuantos, std::string cola = "") {
  std::string s;
  for (int i = 0; i < cuantos; ++i) {
    char r[12];
    std::snprintf(r, sizeof r, "%05d", i % 100000);
    s.append(r, 5);
  }
  return s + cola;
}

// Reads every record through the read-ahead step; the records read, and
// what ended it: 0 for the end of the file, else the code pending.
struct Lectura {
  std::string leido;
  int codigo = 0;
};
Lectura LeerTodo(const char* nombre) {
  FicheroDeRegistros f;
  AbrirLectura(f, nombre, 5);
  Lectura l;
  for (;;) {
    if (FinDeFichero(f) || CodigoPendiente() != 0) break;
    Registro5 r{};
    LeerRegistro(f, r);
    if (CodigoPendiente() != 0) break;
    l.leido.append(reinterpret_cast<char*>(r.b), 5);
  }
  l.codigo = CodigoPendiente();
  return l;
}

}  // namespace

// Blocks of 64 KiB: records that straddle a block's edge come whole, the
// end is a read that returns 0, and a partial last record is code 100 at
// that record, after every whole one.
TEST_F(RegistrosTest, TheBlockReaderGivesEveryRecordAndFindsTheEndByARead) {
  constexpr int kPorBloque = 65536 / 5;  // 13107 whole, then one across the edge
  struct Caso {
    int registros;
    std::string cola;
    int codigo;
    int lecturas;
  } casos[] = {
      {0, "", 0, 1},
      {3, "", 0, 2},
      {kPorBloque + 1, "", 0, 3},
      {3 * kPorBloque, "", 0, 4},
      {3, "ab", 100, 2},
      {kPorBloque, "xy", 100, 3},  // the tail straddles the edge
  };
  for (const Caso& c : casos) {
    const std::string datos = Numerados(c.registros, c.cola);
    Escribir("r.dat", datos);
    EXPECT_EXIT(
        {
          Contadores k;
          const Lectura l = LeerTodo("r.dat");
          const bool bien = l.leido == datos.substr(0, static_cast<std::size_t>(c.registros) * 5) &&
                            lecturas == c.lecturas && movimientos == 0;
          std::exit(bien ? l.codigo : 200);
        },
        ::testing::ExitedWithCode(c.codigo), "")
        << c.registros << " records and " << c.cola.size() << " bytes more";
  }
}

// A block that cannot be read ends the run with the read fault's code at
// the first record that needed it, with the report's usual place; the
// records of the blocks before it have been handed out.
TEST_F(RegistrosTest, AFailedBlockReadFailsAtTheFirstRecordThatNeedsIt) {
  Escribir("r.dat", Numerados(3 * 65536 / 5));
  const int kCodigo = CodigoDesdeErrno(EIO, Operacion::Leer);
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        Contadores k;
        falla_lectura = 2;
        FicheroDeRegistros f;
        AbrirLectura(f, "r.dat", 5);
        Registro5 r{};
        bool fin = false;
        int leidos = 0;
        for (;;) {
          LeerSiguiente(f, r, fin, "ProcesoDePedidos");
          if (fin) std::exit(201);
          char debido[12];
          std::snprintf(debido, sizeof debido, "%05d", leidos);
          if (std::memcmp(r.b, debido, 5) != 0) std::exit(202);
          std::fprintf(stderr, "%d\n", ++leidos);
        }
      },
      ::testing::ExitedWithCode(kCodigo),
      "\n13107\nRuntime error [0-9]+ at ProcesoDePedidos/LeerRegistro r\\.dat\\.");
}

// A lookup after Posicionar is one pread at the record's place, no move of
// the file; a pread that fails is the read fault at the lookup.
TEST_F(RegistrosTest, ALookupIsOnePreadAndItsFailureIsTheReadFault) {
  Escribir("c.dat", Numerados(10));
  EXPECT_EXIT(
      {
        Contadores k;
        FicheroDeRegistros f;
        AbrirLectura(f, "c.dat", 5);
        Registro5 r{};
        Posicionar(f, 7);
        LeerRegistro(f, r);
        const bool bien = std::string(reinterpret_cast<char*>(r.b), 5) == "00007" &&
                          lecturas_en == 1 && lecturas == 0 && movimientos == 0 &&
                          CodigoPendiente() == 0;
        std::exit(bien ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        Contadores k;
        falla_lectura = 2;
        FicheroDeRegistros f;
        AbrirLectura(f, "c.dat", 5);
        Registro5 r{};
        Posicionar(f, 1);
        LeerRegistro(f, r);
        Verificar("ProcesoDePedidos", "LeerCliente", "c.dat");
        Posicionar(f, 2);
        LeerRegistro(f, r);
        Verificar("ProcesoDePedidos", "LeerCliente", "c.dat");
      },
      ::testing::ExitedWithCode(CodigoDesdeErrno(EIO, Operacion::Leer)),
      "Runtime error [0-9]+ at ProcesoDePedidos/LeerCliente c\\.dat\\.");
}
