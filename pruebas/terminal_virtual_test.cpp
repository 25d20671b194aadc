// The harness against trivial programs: what it reports of the screen, the
// cursor, the keys, the exit and the terminal settings must be right before
// it can judge the real program.
#include "pruebas/apoyo/terminal_virtual.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "pruebas/apoyo/registros.h"

namespace pruebas {
namespace {

// The shell is the child here, so the exit code and signal a test sees are the shell's, unless the
// script replaces it with exec.
Opciones Guion(const std::string& guion) {
  Opciones o;
  o.argv = {"/bin/sh", "-c", guion};
  return o;
}

// Draws at a position, reads one key in raw mode, shows it and exits 7;
// with `restablecer` it puts its terminal settings back first.
struct CasoTecla {
  bool restablecer;
};
class TeclaYSalida : public ::testing::TestWithParam<CasoTecla> {};

TEST_P(TeclaYSalida, ScreenCursorKeyExitAndSettings) {
  // The order matters: stty -g saves the settings before raw mode changes them, and "listo" is
  // printed only once raw mode is on. A test that has seen "listo" can therefore send a key
  // without it being echoed or held back for a newline.
  const std::string guion =
      std::string(
          "s=$(stty -g); printf '\\033[H\\033[2J\\033[12;18HHola ╔═╗'; stty raw -echo; "
          "printf '\\033[25;1Hlisto\\033[12;25H'; k=$(dd bs=1 count=1 2>/dev/null); ") +
      (GetParam().restablecer ? "stty \"$s\"; " : "") +
      "printf '\\033[14;1Htecla %s' \"$k\"; exit 7";
  TerminalVirtual t(Guion(guion));
  ASSERT_TRUE(t.EsperarTexto("listo"));
  EXPECT_EQ(t.Fila(12), std::string(17, ' ') + "Hola ╔═╗");
  EXPECT_EQ(t.FilaCompleta(12).size(), 80u + 3 * 2);  // three 3-byte glyphs
  // Column first, then row: the script's 12;25H, which is row;column, reads back as {25, 12}.
  EXPECT_EQ(t.Cursor(), (TerminalVirtual::Posicion{25, 12}));
  EXPECT_FALSE(t.AjustesActuales().c_lflag & ECHO);
  EXPECT_FALSE(t.AjustesRestablecidos());

  ASSERT_TRUE(t.Teclear("x"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 7);
  EXPECT_EQ(t.Senal(), 0);
  EXPECT_EQ(t.Fila(14), "tecla x");
  // "tecla x" fills columns 1 to 7 of row 14, so the cursor rests on column 8.
  EXPECT_EQ(t.Cursor(), (TerminalVirtual::Posicion{8, 14}));
  EXPECT_EQ(static_cast<bool>(t.AjustesRestablecidos()), GetParam().restablecer);
  const auto pantalla = t.Pantalla();
  ASSERT_EQ(pantalla.size(), 25u);
  // Pantalla() is indexed from 0 while Fila() counts from 1, so row 25 is element 24.
  EXPECT_EQ(pantalla[24], "listo");
  EXPECT_EQ(pantalla[0], "");
}

INSTANTIATE_TEST_SUITE_P(Ajustes, TeclaYSalida,
                         ::testing::Values(CasoTecla{true}, CasoTecla{false}), [](const auto& i) {
                           return i.param.restablecer ? "Restablece" : "NoRestablece";
                         });

TEST(TerminalVirtual, DirectoryEnvironmentAndOutputToAFile) {
  DirectorioTemporal dir;
  // Standard output goes to the file, so the second printf must write to /dev/tty to reach the
  // screen.
  Opciones o =
      Guion("printf 'informe\\n'; printf '%s|%s|%s' \"$(pwd)\" \"$LPT1\" \"$LANG\" > /dev/tty");
  o.directorio = dir.Ruta();
  o.entorno["LPT1"] = "impresora.txt";
  o.salida = dir.Ruta("salida.txt");
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_EQ(dir.Leer("salida.txt"), "informe\n");
  EXPECT_EQ(t.Fila(1), dir.Ruta() + "|impresora.txt|C.UTF-8");
}

TEST(TerminalVirtual, AnswersTheProgramsQueries) {
  // The cursor position report goes back to the program as typed input.
  TerminalVirtual t(
      Guion("stty raw -echo; printf '\\033[5;7H\\033[6n'; r=$(dd bs=1 count=6 2>/dev/null); "
            "stty sane; printf '\\033[1;1H'; printf '%s' \"$r\" | tr '\\033' E"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.Fila(1), "E[5;7R");
}

TEST(TerminalVirtual, TheWaitsHaveALimitAndTheSignalIsReported) {
  // The one-second pause leaves room for 150 ms of silence before the "b". With exec, sleep takes
  // over the shell's process, so SIGTERM reaches it directly.
  TerminalVirtual t(Guion("printf 'a'; sleep 1; printf 'b'; exec sleep 30"));
  ASSERT_TRUE(t.EsperarTexto("a"));
  ASSERT_TRUE(t.EsperarSilencio(Milisegundos(150)));
  EXPECT_EQ(t.Fila(1), "a");

  const auto inicio = std::chrono::steady_clock::now();
  const auto r = t.EsperarTexto("nunca", Milisegundos(300));
  const auto tardado = std::chrono::steady_clock::now() - inicio;
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("timed out"), std::string::npos) << r.message();
  // The lower bound shows the wait used its whole limit; the upper one allows for a slow machine.
  EXPECT_GE(tardado, Milisegundos(300));
  EXPECT_LT(tardado, Milisegundos(2000));
  EXPECT_FALSE(t.EsperarFin(Milisegundos(100)));

  t.Senalar(SIGTERM);
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.Senal(), SIGTERM);
  // A process killed by a signal has no exit code, which is reported as -1.
  EXPECT_EQ(t.CodigoDeSalida(), -1);
}

TEST(TerminalVirtual, TheDestructorKillsTheChild) {
  pid_t pid = -1;
  {
    TerminalVirtual t(Guion("exec sleep 30"));
    pid = t.Pid();
  }
  // Signal 0 only asks whether the process exists. A zombie would still be found, so ESRCH shows
  // the child was reaped as well as killed.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(TerminalVirtual, HangingUpEndsTheInput) {
  TerminalVirtual t(Guion("printf 'esperando'; read x; exit 3"));
  ASSERT_TRUE(t.EsperarTexto("esperando"));
  t.Colgar();
  // How the shell ends is left unchecked, since a hangup may stop it before exit 3; what it drew
  // must still be readable.
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.Fila(1), "esperando");
}

TEST(TerminalVirtual, AProgramThatDoesNotExistDoesNotStart) {
  Opciones o;
  o.argv = {"/no/existe/almacen"};
  // A failed start must surface from the constructor, not as the exit code of a child.
  EXPECT_THROW(TerminalVirtual t(o), std::system_error);
}

TEST(TerminalVirtual, AsNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the child as nobody";
  Opciones o = Guion("id -u");
  o.como_nobody = true;
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.Fila(1), "65534");
}

// The limit on open files takes effect at the first terminal query: the
// loader still works, the open after the query fails with EMFILE.
struct CasoDescriptores {
  bool limitar;
  // The text expected on row 1, with the matching exit code below.
  const char* fila;
  int salida;
};
class LimiteDeDescriptores : public ::testing::TestWithParam<CasoDescriptores> {};

TEST_P(LimiteDeDescriptores, ReachesTheFirstOpen) {
  Opciones o;
  o.argv = {CONSULTA_Y_ABRE};
  o.sin_descriptores_libres = GetParam().limitar;
  // Optional, so that the terminal can be built inside the try and still be used after it;
  // SinRastreo skips the case instead of failing it.
  std::optional<TerminalVirtual> t;
  try {
    t.emplace(o);
  } catch (const SinRastreo& e) {
    GTEST_SKIP() << e.what();
  }
  ASSERT_TRUE(t->EsperarFin());
  EXPECT_EQ(t->Fila(1), GetParam().fila);
  EXPECT_EQ(t->CodigoDeSalida(), GetParam().salida);
}

// Errno 24 is EMFILE on Linux. The unlimited case shows that the same open succeeds when
// descriptors are free.
INSTANTIATE_TEST_SUITE_P(Casos, LimiteDeDescriptores,
                         ::testing::Values(CasoDescriptores{true, "open failed, errno 24", 4},
                                           CasoDescriptores{false, "opened", 0}),
                         [](const auto& i) { return i.param.limitar ? "Limitado" : "Libre"; });

}  // namespace
}  // namespace pruebas
