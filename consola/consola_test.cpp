// The console in-process: the console text device drawn into the model,
// and the keyboard read from a pipe on standard input.
#include "consola/consola.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "consola/pantalla.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/pantalla.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/impresora.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

namespace {

// The phases draw into the console's model without a terminal.
const auto* const kPantalla = ::testing::AddGlobalTestEnvironment(new pruebas::PantallaPrestada);

using pruebas::FilaDeConsola;
using pruebas::Teclado;

}  // namespace

TEST(Consola, TheTextDeviceWritesAtTheCursorAndLineEndGoesToTheNextRow) {
  BorrarPantalla();
  IrA(18, 12);
  CampoAlineado(Consola, "Proceso", 0);
  CampoAlineado(Consola, 7, 3);
  FinDeLinea(Consola);
  EXPECT_EQ(FilaDeConsola(12), std::string(17, ' ') + "Proceso  7");
  EXPECT_EQ(ModeloDePantalla().Columna(), 1);
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 13);
}

TEST(Teclado, ExtendedKeysGiveZeroThenTheirScanCode) {
  Teclado t(
      "\x1bOP"
      "\x1bn"
      "\x1bm"
      "a");
  EXPECT_EQ(LeerTecla(), 0);
  EXPECT_EQ(LeerTecla(), 59);  // F1
  EXPECT_EQ(LeerTecla(), 0);
  EXPECT_EQ(LeerTecla(), '1');  // Alt+N
  EXPECT_EQ(LeerTecla(), 0);
  EXPECT_EQ(LeerTecla(), '2');  // Alt+M
  EXPECT_EQ(LeerTecla(), 'a');
}

TEST(Teclado, EnterWaitEchoesKeepsAtMost126AndHandlesBackspace) {
  BorrarPantalla();
  IrA(18, 14);
  // Backspace on an empty line, an arrow key, a tab: nothing shown.
  Teclado t(std::string("\x7f\x1b[A\t") + std::string(130, 'k') +
            "\x08\x08"
            "z\r");
  EsperarIntro();
  // From column 18: 126 characters kept (63 on row 14, 63 on row 15), the
  // last two erased, then z.
  EXPECT_EQ(FilaDeConsola(14), std::string(17, ' ') + std::string(63, 'k'));
  EXPECT_EQ(FilaDeConsola(15), std::string(61, 'k') + "z");
  EXPECT_EQ(ModeloDePantalla().Columna(), 1);
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 16);
}

TEST(Teclado, KeysTypedAheadAreReadInOrderByBothReads) {
  Teclado t("x\r\r");
  EXPECT_EQ(LeerTecla(), 'x');
  EsperarIntro();  // ends on the first Enter
  EsperarIntro();  // and this one on the second
}

TEST(TecladoDeathTest, CtrlCAndTheEndOfInputEndTheRunWith255) {
  EXPECT_EXIT(
      {
        Teclado t("ab\x03");
        EsperarIntro();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        Teclado t("ab");
        EsperarIntro();
      },
      ::testing::ExitedWithCode(255), "");
}

// While the system side waits (for a print command, say), the keys typed
// are kept for the screens after it; Ctrl-C among them ends the run.
TEST(TecladoDeathTest, KeysTypedDuringAWaitOfTheSystemSideAreKeptAndCtrlCEndsIt) {
  EXPECT_EXIT(
      {
        Teclado t("x\r");
        devolucion::Esperar(nullptr, 0, 20);
        const bool x = LeerTecla() == 'x';
        EsperarIntro();
        std::exit(x ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        Teclado t("x\x03");
        devolucion::Esperar(nullptr, 0, 20);
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
}

// A signal that lands between the look at the signals and the wait for a
// key ends that wait at once, not at the next key: SIGINT raised just as
// the wait on standard input starts (its read or its poll). The keyboard
// stays open and silent, so a wait that misses it hangs until the alarm.
struct SenalEnElHueco {
  static inline bool hecha = false;
  static void Ahora() {
    if (hecha) return;
    hecha = true;
    ::raise(SIGINT);
  }
  static ssize_t Read(int fd, void* datos, std::size_t n) {
    if (fd == STDIN_FILENO) Ahora();
    return sistema::kOriginales.read(fd, datos, n);
  }
  static int Poll(struct pollfd* fds, nfds_t n, int espera) {
    if (espera != 0 && n > 0 && fds[n - 1].fd == STDIN_FILENO) Ahora();
    return sistema::kOriginales.poll(fds, n, espera);
  }
};

TEST(TecladoDeathTest, ASignalJustBeforeTheWaitForAKeyEndsTheWait) {
  EXPECT_EXIT(
      {
        int tubo[2];
        if (::pipe(tubo) != 0 || ::dup2(tubo[0], STDIN_FILENO) < 0) std::exit(1);
        ::alarm(3);
        AbrirConsola();
        sistema::tabla.read = SenalEnElHueco::Read;
        sistema::tabla.poll = SenalEnElHueco::Poll;
        LeerTecla();
        std::exit(2);
      },
      ::testing::ExitedWithCode(255), "");
}

// The look at the keyboard before a screen is sent (a poll with no wait)
// is made only while keys come faster than the screens. A pseudo-terminal
// whose keys are typed as each wait for a key starts, that is, once the
// screen before is on the terminal: one key at a time, every screen is
// sent and no look is made; two at a time, the screen the second answers
// is never sent, and the look comes back before each screen after it.
struct TecladoAlPaso {
  static inline int maestro = -1;
  static inline std::string_view por_espera;  // typed as each wait starts
  static inline int miradas = 0;              // polls with no wait
  static inline int pantallas = 0;            // writes to the terminal
  static int Poll(struct pollfd* fds, nfds_t n, int espera) {
    if (espera == 0)
      ++miradas;
    else if (::write(maestro, por_espera.data(), por_espera.size()) < 0)
      std::exit(98);
    return sistema::kOriginales.poll(fds, n, espera);
  }
  static ssize_t Write(int fd, const void* datos, std::size_t n) {
    if (fd == STDOUT_FILENO) ++pantallas;
    return sistema::kOriginales.write(fd, datos, n);
  }
};

// Twenty screens, each answered by a key read; exits 0 when the looks and
// the screens sent are as expected, else says what they were.
void VeinteRespuestas(std::string_view por_espera, int miradas, int pantallas) {
  int esclavo = -1;
  if (::openpty(&TecladoAlPaso::maestro, &esclavo, nullptr, nullptr, nullptr) != 0 ||
      ::dup2(esclavo, STDIN_FILENO) < 0 || ::dup2(esclavo, STDOUT_FILENO) < 0)
    std::exit(99);
  ::alarm(5);
  AbrirConsola();
  BorrarPantalla();
  TecladoAlPaso::por_espera = por_espera;
  sistema::tabla.poll = TecladoAlPaso::Poll;
  sistema::tabla.write = TecladoAlPaso::Write;
  for (int i = 0; i < 20; ++i) {
    EscribirEnConsola("x");
    LeerTecla();
  }
  sistema::tabla = sistema::kOriginales;
  if (TecladoAlPaso::miradas == miradas && TecladoAlPaso::pantallas == pantallas) std::exit(0);
  std::fprintf(stderr, "looks %d, screens %d\n", TecladoAlPaso::miradas, TecladoAlPaso::pantallas);
  std::exit(1);
}

TEST(TecladoDeathTest, TheLookForAKeyBeforeAScreenIsMadeOnlyWhileKeysComeAhead) {
  EXPECT_EXIT(VeinteRespuestas("a", 0, 20), ::testing::ExitedWithCode(0), "");
  // The first wait comes after the first screen; of each two keys the
  // second answers a screen unseen, and the wait after it follows a look.
  EXPECT_EXIT(VeinteRespuestas("ab", 9, 10), ::testing::ExitedWithCode(0), "");
}

// The dispositions a run may inherit: SIGCHLD ignored is put back to its
// default (a print command could not be waited for), an ignored SIGHUP
// (nohup) stays ignored, SIGXFSZ is ignored (a write over the size limit
// fails at its place), the other signals that would end the process end
// the run as SIGTERM does, and the fault signals are left as they were.
sighandler_t Manejador(int senal) {
  struct sigaction a {};
  ::sigaction(senal, nullptr, &a);
  return a.sa_handler;
}

// Each disposition that is not as it should be after the console's start,
// one bit each; 0 when all are.
int DisposicionesTrasAbrir() {
  ::signal(SIGCHLD, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  const int fallos[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  sighandler_t antes[std::size(fallos)];
  for (std::size_t i = 0; i < std::size(fallos); ++i) antes[i] = Manejador(fallos[i]);
  Teclado t("");
  AbrirConsola();
  int mal = 0;
  if (Manejador(SIGCHLD) != SIG_DFL) mal |= 1;
  if (Manejador(SIGHUP) != SIG_IGN) mal |= 2;
  if (Manejador(SIGXFSZ) != SIG_IGN) mal |= 4;
  const sighandler_t de_sigterm = Manejador(SIGTERM);
  for (int s : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR})
    if (Manejador(s) != de_sigterm) mal |= 8;
  for (std::size_t i = 0; i < std::size(fallos); ++i)
    if (Manejador(fallos[i]) != antes[i]) mal |= 16;
  return mal;
}

void LimitarTamanoDeFicheros(rlim_t bytes) {
  const rlimit limite{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limite);
}

// The letters gathered for a print command go out before a key read finds
// no key; while they wait for room in its pipe, a key typed ends the key
// wait it came in once they are written, and no second key is needed.
TEST(ConsolaDeathTest, AKeyTypedWhileTheLettersWaitForThePipeEndsTheKeyWait) {
  EXPECT_EXIT(
      {
        ::alarm(10);
        int teclas[2];
        if (::pipe(teclas) != 0) std::exit(3);
        ::dup2(teclas[0], STDIN_FILENO);
        AbrirConsola();
        // The command reads nothing for a while: its pipe fills.
        ::setenv("LPT1", "|sleep 2; cat > /dev/null", 1);
        AbrirImpresora();
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
        // About 64 KiB go out when the buffer is full, filling the pipe; the
        // rest waits for the key read.
        const std::string linea(1000, 'x');
        for (int i = 0; i < 120; ++i) {
          EmpezarCarta();
          CampoAlineado(Impresora, linea, 0);
          FinDeLinea(Impresora);
          Verificar("Carta", "Linea");
        }
        std::thread([fd = teclas[1]] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (::write(fd, "\r", 1) != 1) std::exit(4);
        }).detach();
        EsperarIntro();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConsolaDeathTest, InheritedSignalDispositionsAreSetAtTheStart) {
  EXPECT_EXIT(std::exit(DisposicionesTrasAbrir()), ::testing::ExitedWithCode(0), "");
  // Started with SIGCHLD ignored, a print command that takes everything
  // is waited for and ends well.
  EXPECT_EXIT(
      {
        ::signal(SIGCHLD, SIG_IGN);
        ::alarm(5);
        Teclado t("");
        AbrirConsola();
        ::setenv("LPT1", "|cat > /dev/null", 1);
        AbrirImpresora();
        PrepararImpresora();
        Verificar("Prueba", "AbrirImpresora");
        CampoAlineado(Impresora, "linea", 0);
        FinDeLinea(Impresora);
        Verificar("Prueba", "Imprimir");
        TerminarImpresora();
        Verificar("Prueba", "TerminarImpresora");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Over the file size limit (ulimit -f), the write fails with a full disk.
  pruebas::DirectorioTemporal dir;
  const std::string ruta = dir / "grande.txt";
  EXPECT_EXIT(
      {
        LimitarTamanoDeFicheros(1024);
        Teclado t("");
        AbrirConsola();
        FicheroDeTexto f;
        CrearTexto(f, ruta);
        CampoAlineado(f, std::string(8192, 'x'), 0);
        Cerrar(f);
        Verificar("Prueba", "Cerrar", ruta);
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "");
}
