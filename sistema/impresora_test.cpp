// The printer in-process: where a path is created and where it is not, a
// FIFO and the blocking writes, the run's own files refused, and a print
// command that takes every byte or loses some. Each case runs in a child
// process, as the printer's state is the program's own.
#include "sistema/impresora.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pruebas/apoyo/ficheros.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

namespace {

using pruebas::DirectorioTemporal;
using pruebas::Leer;

void Imprimir(std::string_view linea) {
  CampoAlineado(Impresora, linea, 0);
  FinDeLinea(Impresora);
  Verificar("Prueba", "Imprimir");
}

// ---- Paths that do not exist ------------------------------------------------

TEST(ImpresoraDeathTest, APathThatDoesNotExistIsCreatedWhenChosenAndAppendedTo) {
  DirectorioTemporal dir;
  const std::string ruta = dir / "impresion.txt";
  EXPECT_EXIT(
      {
        ::umask(027);
        ::setenv("LPT1", ruta.c_str(), 1);
        AbrirImpresora();
        Verificar("Prueba", "Inicio");
        if (::access(ruta.c_str(), F_OK) == 0) std::exit(1);  // made before it was chosen
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
        Imprimir("linea");
        TerminarImpresora();
        Verificar("Prueba", "TerminarImpresora");
        struct stat st {};
        if (::stat(ruta.c_str(), &st) != 0 || (st.st_mode & 0777) != 0640) std::exit(2);
        std::exit(Leer(ruta) == "linea\r\n" ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A path that resolves under /dev is a device that is missing, never a file
// to make; so is a path in a directory that does not exist.
TEST(ImpresoraDeathTest, WhatIsNotCreatedIsNotReady) {
  DirectorioTemporal dir;
  const std::string enlace = dir / "lpt";
  const std::string en_dev = "/dev/almacen-prueba-no-hay-lp";
  ASSERT_EQ(::symlink(en_dev.c_str(), enlace.c_str()), 0);
  for (const std::string& lpt1 : {en_dev, enlace, dir.Ruta("no-hay/lp0")}) {
    EXPECT_EXIT(
        {
          ::setenv("LPT1", lpt1.c_str(), 1);
          AbrirImpresora();
          Verificar("Prueba", "Inicio");
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
        },
        ::testing::ExitedWithCode(codigo::NoPreparado), "")
        << lpt1;
  }
  const bool creado = ::access(en_dev.c_str(), F_OK) == 0;
  if (creado) ::unlink(en_dev.c_str());
  EXPECT_FALSE(creado) << en_dev << " was made";
}

TEST(ImpresoraDeathTest, TheDefaultDevicesAreNeverCreated) {
  if (::access("/dev/usb/lp0", F_OK) == 0 || ::access("/dev/lp0", F_OK) == 0)
    GTEST_SKIP() << "this machine has a printer device";
  EXPECT_EXIT(
      {
        ::unsetenv("LPT1");
        AbrirImpresora();
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
      },
      ::testing::ExitedWithCode(codigo::NoPreparado), "");
  EXPECT_NE(::access("/dev/lp0", F_OK), 0) << "/dev/lp0 was made";
}

// ---- A FIFO -------------------------------------------------------------------

// With no reader the start goes on and the printer is not ready; with one,
// its writes block as a printer's do and the bytes arrive.
TEST(ImpresoraDeathTest, AFifoWithoutAReaderDoesNotHoldTheStart) {
  DirectorioTemporal dir;
  const std::string fifo = dir / "lpt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        ::alarm(5);  // a hang is a failure, not a stuck test
        ::setenv("LPT1", fifo.c_str(), 1);
        AbrirImpresora();
        Verificar("Prueba", "Inicio");
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
      },
      ::testing::ExitedWithCode(codigo::NoPreparado), "");
}

TEST(ImpresoraDeathTest, AFifoWithAReaderReceivesWithWritesThatWait) {
  DirectorioTemporal dir;
  const std::string fifo = dir / "lpt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        const int lector = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ::setenv("LPT1", fifo.c_str(), 1);
        AbrirImpresora();
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
        Imprimir("linea");
        char buf[16] = {};
        const ssize_t n = ::read(lector, buf, sizeof buf);
        std::exit(n == 7 && std::string(buf, 7) == "linea\r\n" ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- An lp printer device ----------------------------------------------------

// A plain file made to look like a printer device through the table of
// system calls: fstat calls it a character device of the given major, and
// the lp driver's status query answers with `estado_lp`.
struct DispositivoFingido {
  static inline ino_t inodo = 0;
  static inline unsigned mayor = 6;
  static inline int estado_lp = 0;
  static inline int consultas = 0;

  static int Fstat(int fd, struct stat* st) {
    const int r = sistema::kOriginales.fstat(fd, st);
    if (r == 0 && st->st_ino == inodo) {
      st->st_mode = S_IFCHR | 0660;
      st->st_rdev = makedev(mayor, 0);
    }
    return r;
  }
  static int Ioctl(int fd, unsigned long peticion, void* argumento) {
    if (peticion != LPGETSTATUS) return sistema::kOriginales.ioctl(fd, peticion, argumento);
    ++consultas;
    *static_cast<int*>(argumento) = estado_lp;
    return 0;
  }
  static void Poner(const std::string& ruta, unsigned mayor_del_dispositivo) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) std::exit(9);
    inodo = st.st_ino;
    mayor = mayor_del_dispositivo;
    sistema::tabla.fstat = Fstat;
    sistema::tabla.ioctl = Ioctl;
  }
};

// The status is asked before each printed line: a line goes out while the
// printer is ready, and the next one, after the paper ran out or the
// printer went off-line, is refused with the device's code and never sent.
TEST(ImpresoraDeathTest, AnLpPrinterThatCannotPrintRefusesTheLine) {
  constexpr int kLista = LP_PERRORP | LP_PSELECD | LP_PBUSY;
  const struct {
    unsigned mayor;  // 6 parallel, 180 USB
    int estado;
    std::uint16_t codigo;
  } casos[] = {
      {6, LP_PERRORP | LP_PSELECD | LP_POUTPA, codigo::SinPapel},
      {180, LP_PERRORP | LP_PSELECD | LP_POUTPA, codigo::SinPapel},
      {6, LP_PERRORP, codigo::NoPreparado},    // off-line
      {180, LP_PSELECD, codigo::NoPreparado},  // an error
      {6, kLista, 0},
  };
  for (const auto& c : casos) {
    DirectorioTemporal dir;
    const std::string ruta = dir / "lp0";
    pruebas::Escribir(ruta, "");
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the report, where the test reads it
          DispositivoFingido::Poner(ruta, c.mayor);
          DispositivoFingido::estado_lp = kLista;
          ::setenv("LPT1", ruta.c_str(), 1);
          AbrirImpresora();
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
          if (!ImpresoraEsDispositivoLp()) std::exit(8);
          Imprimir("lista");
          if (DispositivoFingido::consultas != 1) std::exit(7);
          DispositivoFingido::estado_lp = c.estado;
          Imprimir("otra");
          sistema::RestaurarTodas();
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.codigo), c.codigo ? "at Prueba/Imprimir" : "")
        << "major " << c.mayor << ", status " << c.estado;
    EXPECT_EQ(Leer(ruta), c.codigo ? "lista\r\n" : "lista\r\notra\r\n")
        << "major " << c.mayor << ", status " << c.estado;
  }
}

// ---- The run's own files ------------------------------------------------------

// Each printer path in a directory holding "Almacen.dat" and "Pedidos.dat":
// refused with 5 and the file it is, and nothing written or made; or, for
// another file, taken.
struct CasoPropio {
  const char* lpt1;
  const char* enlace;  // when given, lpt1 is made a symbolic link to it
  bool duro;           // ... a hard link instead
  const char* es;      // the run's file it is; empty for another file
  // "Almacen.dat" is a link to "sub/Almacen.dat": its backup and lock file
  // are beside that one.
  bool almacen_en_sub = false;
};

TEST(ImpresoraDeathTest, ARunsFileIsRefusedByItsName) {
  const CasoPropio casos[] = {
      {"Pedidos.dat", nullptr, false, "Pedidos.dat"},
      {"./Almacen.dat", nullptr, false, "Almacen.dat"},
      {"lpt", "Almacen.dat", false, "Almacen.dat"},
      {"lpt", "Pedidos.dat", true, "Pedidos.dat"},
      {"Aprovisi.dat", nullptr, false, "Aprovisi.dat"},  // not there yet
      {"lpt", "Almacen.bak", false, "Almacen.bak"},      // a link to what is not there yet
      {"sub/../Almacen.bak", nullptr, false, "Almacen.bak"},
      {"otro.txt", nullptr, false, ""},
      {".Almacen.dat.cerrojo", nullptr, false, ".Almacen.dat.cerrojo"},
      {"sub/Almacen.bak", nullptr, false, "Almacen.bak", true},
      {"lpt", "sub/.Almacen.dat.cerrojo", false, ".Almacen.dat.cerrojo", true},
      {"Almacen.bak", nullptr, false, "", true},
  };
  for (const CasoPropio& c : casos) {
    DirectorioTemporal dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    if (c.almacen_en_sub) {
      pruebas::Escribir(dir / "sub/Almacen.dat", "stock");
      ASSERT_EQ(::symlink("sub/Almacen.dat", (dir / "Almacen.dat").c_str()), 0);
    } else {
      pruebas::Escribir(dir / "Almacen.dat", "stock");
    }
    pruebas::Escribir(dir / "Pedidos.dat", "orders");
    if (c.enlace && c.duro) {
      ASSERT_EQ(::link((dir / c.enlace).c_str(), (dir / c.lpt1).c_str()), 0);
    }
    if (c.enlace && !c.duro) {
      ASSERT_EQ(::symlink(c.enlace, (dir / c.lpt1).c_str()), 0);
    }
    const std::string lugar =
        std::string("AbrirImpresora ") + c.lpt1 + " \\(" + (*c.es ? c.es : "") + "\\)";
    EXPECT_EXIT(
        {
          if (::chdir(dir.Ruta().c_str()) != 0) std::exit(9);
          ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the report, where the test reads it
          ::setenv("LPT1", c.lpt1, 1);
          AbrirImpresora();
          Verificar("Prueba", "Inicio");
          PrepararImpresora(propios::DeLaEjecucion());
          Verificar("Prueba", "AbrirImpresora", LugarDeImpresora());
          Imprimir("linea");
          TerminarImpresora();
          Verificar("Prueba", "TerminarImpresora");
          std::exit(0);
        },
        ::testing::ExitedWithCode(*c.es ? codigo::AccesoDenegado : 0), *c.es ? lugar : "")
        << c.lpt1;
    EXPECT_EQ(Leer(dir / "Almacen.dat"), "stock") << c.lpt1;
    EXPECT_EQ(Leer(dir / "Pedidos.dat"), "orders") << c.lpt1;
    EXPECT_NE(::access((dir / "Aprovisi.dat").c_str(), F_OK), 0) << c.lpt1;
    EXPECT_NE(::access((dir / "sub/Almacen.bak").c_str(), F_OK), 0) << c.lpt1;
    if (!c.almacen_en_sub) {
      EXPECT_NE(::access((dir / "Almacen.bak").c_str(), F_OK), 0) << c.lpt1;
    }
    if (!*c.es) {
      EXPECT_EQ(Leer(dir / c.lpt1), "linea\r\n");
    }
  }
}

// ---- Letters gathered for a file ---------------------------------------------

// What the printer file takes before it is full, and the writes it got.
std::size_t cabida = 0;
int escrituras = 0;
ssize_t EscribirHastaLlenar(int fd, const void* datos, std::size_t n) {
  if (fd != Impresora.fd) return sistema::kOriginales.write(fd, datos, n);
  ++escrituras;
  if (cabida == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t hecho = sistema::kOriginales.write(fd, datos, std::min(n, cabida));
  if (hecho > 0) cabida -= static_cast<std::size_t>(hecho);
  return hecho;
}

// Two letters of one line each, gathered, each named by its line's test.
void DosCartas(const std::string& ruta) {
  ::setenv("LPT1", ruta.c_str(), 1);
  AbrirImpresora();
  PrepararImpresora();
  Verificar("Prueba", "AbrirImpresora");
  sistema::tabla.write = EscribirHastaLlenar;
  for (const char* carta : {"Uno", "Dos"}) {
    EmpezarCarta();
    CampoAlineado(Impresora, carta, 0);
    FinDeLinea(Impresora);
    Verificar("Carta", carta);
  }
}

// The letters go out in one write at the order run's end, or before a
// wait for a key when none is typed yet; a write that fails is reported
// at the place of the first letter it did not write whole.
TEST(ImpresoraDeathTest, GatheredLettersGoInOneWriteAndAFailureNamesTheFirstNotWritten) {
  DirectorioTemporal dir;
  const std::string ruta = dir / "cartas.txt";
  const struct {
    std::size_t cabida;
    const char* lugar;  // of the report; null: no failure
  } casos[] = {
      {1000, nullptr}, {0, "Carta/Uno"}, {3, "Carta/Uno"}, {5, "Carta/Dos"}, {7, "Carta/Dos"}};
  for (const auto& c : casos) {
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the report, where the test reads it
          cabida = c.cabida;
          DosCartas(ruta);
          if (escrituras != 0) std::exit(1);  // gathered, not written at the tests
          TerminarImpresora();
          Verificar("Prueba", "TerminarImpresora");
          std::exit(escrituras == 1 && Leer(ruta) == "Uno\r\nDos\r\n" ? 0 : 2);
        },
        ::testing::ExitedWithCode(c.lugar ? CodigoDesdeErrno(ENOSPC, Operacion::Escribir) : 0),
        c.lugar ? std::string("Runtime error [0-9]+ at ") + c.lugar + "\\." : std::string())
        << c.cabida;
    ::unlink(ruta.c_str());
  }
  // Before a wait for a key: written when none is typed yet, and a failure
  // ends the run there.
  for (const bool tecla : {true, false}) {
    EXPECT_EXIT(
        {
          cabida = 1000;
          DosCartas(ruta);
          devolucion::AntesDeEsperar(tecla ? +[] { return true; } : +[] { return false; });
          std::exit(escrituras == (tecla ? 0 : 1) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << tecla;
    ::unlink(ruta.c_str());
  }
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        cabida = 0;
        DosCartas(ruta);
        devolucion::AntesDeEsperar([] { return false; });
        std::exit(0);
      },
      ::testing::ExitedWithCode(CodigoDesdeErrno(ENOSPC, Operacion::Escribir)),
      "Runtime error [0-9]+ at Carta/Uno\\.");
}

// ---- A print command ----------------------------------------------------------

// Each command receives one printed line and is then closed at the end of
// the orders: the code that leaves, and what the command saw.
struct CasoDeOrden {
  const char* orden;        // "%" is a file the command may write
  bool escribe_tras_morir;  // the line is printed after the command has ended
  std::uint16_t codigo;
  const char* donde;        // the step the report names
  const char* recibido;     // what "%" holds afterwards, when not null
  bool sin_cartas = false;  // nothing is printed before the end
};

TEST(ImpresoraDeathTest, ACommandReceivesEverythingOrFails) {
  const CasoDeOrden casos[] = {
      {"|cat > %", false, 0, "", "linea\r\n"},
      // A slow reader is waited for until it has read everything.
      {"|sleep 0.3; cat > %", false, 0, "", "linea\r\n"},
      {"|cat > %; exit 3", false, codigo::FalloEscritura, "TerminarImpresora", "linea\r\n"},
      {"|cat > %; kill -9 $$", false, codigo::FalloEscritura, "TerminarImpresora", "linea\r\n"},
      // Ended with 0 but the line still in the pipe: lost.
      {"|sleep 0.3", false, codigo::FalloEscritura, "TerminarImpresora", nullptr},
      // Gone before the line: the write itself fails, at once.
      {"|exit 0", true, codigo::FalloEscritura, "Imprimir", nullptr},
      {"|", false, codigo::NoPreparado, "AbrirImpresora", nullptr},
      {"|   ", false, codigo::NoPreparado, "AbrirImpresora", nullptr},
      // Sent nothing, it has lost nothing: its refusal of an empty input
      // (as lp's) does not fail the run.
      {"|cat > %; exit 1", false, 0, "", "", true},
  };
  for (const CasoDeOrden& c : casos) {
    DirectorioTemporal dir;
    const std::string papel = dir / "papel";
    std::string orden = c.orden;
    if (const auto i = orden.find('%'); i != std::string::npos)
      orden.replace(i, 1, "'" + papel + "'");
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the report, where the test reads it
          ::setenv("LPT1", orden.c_str(), 1);
          AbrirImpresora();
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
          if (c.escribe_tras_morir) std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (!c.sin_cartas) Imprimir("linea");
          TerminarImpresora();
          Verificar("Prueba", "TerminarImpresora");
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.codigo), *c.donde ? std::string("at Prueba/") + c.donde : "")
        << c.orden;
    if (c.recibido) {
      EXPECT_EQ(Leer(papel), c.recibido) << c.orden;
    }
  }
}

// What a failed command said goes to standard error after the report: its
// last 4 KiB. A command that ends well is not heard.
TEST(ImpresoraDeathTest, WhatAFailedCommandSaysFollowsTheReport) {
  DirectorioTemporal dir;
  const std::string errores = dir / "errores";
  const auto Correr = [&](const std::string& orden) {
    EXPECT_EXIT(
        {
          const int fd = ::open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, STDERR_FILENO);
          ::setenv("LPT1", orden.c_str(), 1);
          AbrirImpresora();
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
          Imprimir("linea");
          TerminarImpresora();
          Verificar("Prueba", "TerminarImpresora");
          std::exit(0);
        },
        ::testing::ExitedWithCode(orden.find("exit 1") != std::string::npos ? 160 : 0), "");
  };
  Correr("|cat > /dev/null; head -c 5000 /dev/zero | tr '\\0' a >&2; printf FIN >&2; exit 1");
  EXPECT_EQ(Leer(errores), std::string(4093, 'a') + "FIN\n");
  Correr("|cat > /dev/null; echo todo bien >&2");
  EXPECT_EQ(Leer(errores), "");
}

// A command that says much before it reads (far more than a pipe holds)
// while it is sent more than a pipe holds: what it says is taken while the
// program waits for it, so neither waits for the other for ever, and only
// the last 4 KiB of it are kept.
TEST(ImpresoraDeathTest, ACommandThatSaysMuchDoesNotJamAndOnlyItsEndIsKept) {
  DirectorioTemporal dir;
  const std::string errores = dir / "errores";
  EXPECT_EXIT(
      {
        ::alarm(20);
        const int fd = ::open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::setenv("LPT1",
                 "|head -c 1000000 /dev/zero | tr '\\0' e >&2; cat > /dev/null; printf FIN >&2; "
                 "exit 1",
                 1);
        AbrirImpresora();
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
        for (int i = 0; i < 4000; ++i) Imprimir("una linea de las cartas, de unos cincuenta bytes");
        TerminarImpresora();
        Verificar("Prueba", "TerminarImpresora");
        std::exit(0);
      },
      ::testing::ExitedWithCode(codigo::FalloEscritura), "");
  EXPECT_EQ(Leer(errores), std::string(4093, 'e') + "FIN\n");
}

// ---- Nothing before the choice -----------------------------------------------

// A name that cannot be resolved (a loop of links, a name too long) fails
// only the run that chooses the printer: nothing about it is looked up at
// the start.
TEST(ImpresoraDeathTest, APathThatDoesNotResolveFailsOnlyWhenChosen) {
  DirectorioTemporal dir;
  const std::string bucle = dir / "bucle";
  ASSERT_EQ(::symlink(bucle.c_str(), bucle.c_str()), 0);
  for (const std::string& lpt1 : {bucle, dir / std::string(300, 'x')}) {
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          ::setenv("LPT1", lpt1.c_str(), 1);
          AbrirImpresora();
          Verificar("Prueba", "Inicio");
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
          std::exit(0);
        },
        ::testing::ExitedWithCode(codigo::RutaNoEncontrada), "at Prueba/AbrirImpresora")
        << lpt1;
  }
}

// ---- A printer file at the end of the order run -----------------------------

// Every flush to disk, sorted into files and directories; `error` makes
// each one fail.
struct Sincronizaciones {
  static inline int ficheros = 0;
  static inline int directorios = 0;
  static inline int error = 0;
  static int Fsync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    ++(S_ISDIR(st.st_mode) ? directorios : ficheros);
    if (error) {
      errno = error;
      return -1;
    }
    return sistema::kOriginales.fsync(fd);
  }
};

// The letters reach the disk before the run goes on: the file is flushed
// and closed at the end of the order run, and its directory flushed too
// when the run made the file. A failed flush is the run's failure.
TEST(ImpresoraDeathTest, APrinterFileReachesTheDiskAtTheEndOfTheOrders) {
  struct Caso {
    bool existe;
    int error;
    int codigo;  // the exit: 10 x files flushed + directories flushed, or the failure's
  };
  for (const Caso& c : {Caso{true, 0, 10}, Caso{false, 0, 11}, Caso{true, EIO, 160}}) {
    DirectorioTemporal dir;
    const std::string ruta = dir / "impreso.txt";
    if (c.existe) pruebas::Escribir(ruta, "ayer\r\n");
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          ::setenv("LPT1", ruta.c_str(), 1);
          AbrirImpresora();
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
          Imprimir("linea");
          Sincronizaciones::error = c.error;
          sistema::tabla.fsync = Sincronizaciones::Fsync;
          TerminarImpresora();
          Verificar("Prueba", "TerminarImpresora");
          if (Impresora.fd >= 0) std::exit(1);  // left open
          std::exit(Sincronizaciones::ficheros * 10 + Sincronizaciones::directorios);
        },
        ::testing::ExitedWithCode(c.codigo), c.error ? "at Prueba/TerminarImpresora" : "")
        << (c.existe ? "an existing file" : "a new file") << ", error " << c.error;
  }
}

// ---- An end of the run while a command prints ---------------------------------

// A run that ends while the command is still fed gives it no end of its
// input: its whole group is stopped first (SIGTERM, then SIGKILL a second
// later for one that ignores it), so it never sees the letters complete.
// Its report says nothing of letters printed; after a clean end of the
// command, a later failure's report says they are.
TEST(ImpresoraDeathTest, AnEndBeforeTheCommandIsClosedStopsItWithoutEndOfInput) {
  struct Caso {
    const char* orden;  // "%" is a file the command makes only after the end of its input
    bool cerrada;       // the failure comes after the end of the order run
    const char* informe;
  };
  const Caso casos[] = {
      {"|cat > /dev/null && touch %", false, "at Prueba/Fallo\\.\r"},
      {"|trap '' TERM; cat > /dev/null; touch %", false, "at Prueba/Fallo\\.\r"},
      {"|cat > /dev/null", true, "at Prueba/Fallo \\(cartas ya impresas\\)\\.\r"},
  };
  for (const Caso& c : casos) {
    DirectorioTemporal dir;
    const std::string marca = dir / "completa";
    std::string orden = c.orden;
    if (const auto i = orden.find('%'); i != std::string::npos) orden.replace(i, 1, marca);
    const auto antes = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          ::setenv("LPT1", orden.c_str(), 1);
          AbrirImpresora();
          PrepararImpresora();
          Verificar("Prueba", "AbrirImpresora");
          Imprimir("linea");
          std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the trap is set
          if (c.cerrada) {
            TerminarImpresora();
            Verificar("Prueba", "TerminarImpresora");
          }
          Fallar(codigo::DiscoLleno);
          Verificar("Prueba", "Fallo");
        },
        ::testing::ExitedWithCode(codigo::DiscoLleno), c.informe)
        << c.orden;
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(3)) << c.orden;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(::access(marca.c_str(), F_OK), 0)
        << c.orden << ": the command saw the end of its input";
  }
}

}  // namespace
