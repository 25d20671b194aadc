// A program run in a pseudo-terminal of 80 x 25 whose output is read by a
// real terminal emulator (libvterm), so that tests see the screen a user
// would see: the text of each row, the cursor, and the terminal settings.
//
// Nothing runs in the background: every wait reads what the child has
// written so far and feeds it to the emulator, until its condition holds or
// its time runs out. Waits return a testing::AssertionResult whose message
// on failure says what was awaited and shows the screen, so tests write
// ASSERT_TRUE(t.EsperarTexto("...")). The destructor kills a child that is
// still running.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;

namespace pruebas {

using Milisegundos = std::chrono::milliseconds;

inline constexpr int kColumnas = 80;
inline constexpr int kFilas = 25;

// How to start the child.
struct Opciones {
  // The program and its arguments; argv[0] is the path executed.
  std::vector<std::string> argv;
  // Working directory of the child; empty keeps the current one.
  std::string directorio;
  // The child's whole environment. It starts with a UTF-8 locale, an xterm
  // and a plain PATH; the sanitizers' option variables of the test process
  // are passed on when set.
  std::map<std::string, std::string> entorno = EntornoBasico();
  // When set, standard output goes to this file (created or emptied)
  // instead of the terminal; standard input and error stay on it.
  std::optional<std::string> salida;
  // Run the child as the user "nobody" (for files that root could still
  // write). Only possible when the tests run as root.
  bool como_nobody = false;
  // From the child's first terminal query on (the program making its
  // console ready), no further file descriptor can be opened: the child's
  // RLIMIT_NOFILE is lowered to the descriptors it holds at that moment.
  // The loader and the runtime start-up are not affected. A child that
  // makes no terminal query within 5 s fails the start.
  bool sin_descriptores_libres = false;

  static std::map<std::string, std::string> EntornoBasico();
};

// The child could not be traced (needed for sin_descriptores_libres).
class SinRastreo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TerminalVirtual {
 public:
  // Starts the child. Throws std::system_error when it cannot be started
  // (the program is missing, say) and SinRastreo when tracing is refused.
  explicit TerminalVirtual(const Opciones& opciones);
  ~TerminalVirtual();
  TerminalVirtual(const TerminalVirtual&) = delete;
  TerminalVirtual& operator=(const TerminalVirtual&) = delete;

  pid_t Pid() const { return pid_; }

  // Types bytes as a user at the keyboard would: "\r" is Enter, "\x03"
  // Ctrl-C, "\x1b[A" the Up key of an xterm.
  ::testing::AssertionResult Teclear(std::string_view bytes,
                                     Milisegundos limite = Milisegundos(3000));

  // Waits until some row of the screen contains `texto` (UTF-8).
  ::testing::AssertionResult EsperarTexto(std::string_view texto,
                                          Milisegundos limite = Milisegundos(5000));
  // Waits until the child has written nothing for `calma`.
  ::testing::AssertionResult EsperarSilencio(Milisegundos calma = Milisegundos(200),
                                             Milisegundos limite = Milisegundos(5000));
  // Waits until the child has ended, and reads what it left behind.
  ::testing::AssertionResult EsperarFin(Milisegundos limite = Milisegundos(5000));

  // Sends a signal to the child.
  void Senalar(int senal);
  // Closes the terminal's master side: the child's terminal hangs up and
  // its reads see the end of input. The screen stays as it was; the
  // terminal's settings can no longer be read.
  void Colgar();

  // Row 1..25 as UTF-8, trailing blanks removed; an unwritten cell counts
  // as a blank.
  std::string Fila(int fila) const;
  // The same row, all 80 cells.
  std::string FilaCompleta(int fila) const;
  // True when the cell at column, row (from 1) is drawn in reverse video.
  bool EnVideoInverso(int columna, int fila) const;
  // The whole screen as 25 rows, trailing blanks removed.
  std::vector<std::string> Pantalla() const;
  // The screen with row numbers and the cursor, for failure messages.
  std::string Volcado() const;

  // The cursor, column and row counted from 1.
  struct Posicion {
    int columna;
    int fila;
    bool operator==(const Posicion&) const = default;
  };
  Posicion Cursor() const;

  // After EsperarFin: the exit status, or -1 when a signal ended the child;
  // and the signal, or 0.
  bool Terminado() const { return terminado_; }
  int CodigoDeSalida() const { return codigo_; }
  int Senal() const { return senal_; }

  // The terminal's settings as the child found them, and as they are now.
  const termios& AjustesIniciales() const { return iniciales_; }
  termios AjustesActuales() const;
  // Success when the settings are those the child found (input, output,
  // control and local modes, control characters, speeds).
  ::testing::AssertionResult AjustesRestablecidos() const;

 private:
  std::string cortado_;  // the start of a UTF-8 character cut by a read

  // Reads what is waiting on the master side, at most `espera` for the
  // first byte. Returns true when something was read.
  bool Leer(Milisegundos espera);
  // Collects the child's status without waiting; true when it has ended.
  bool Recoger();
  bool ContieneTexto(std::string_view texto) const;
  void Arrancar(const Opciones& opciones);
  void Liberar() noexcept;
  void LimitarDescriptoresAlConsultar();
  void Matar() noexcept;
  ::testing::AssertionResult Fallo(const std::string& que) const;

  VTerm* vt_ = nullptr;
  int maestro_ = -1;
  int esclavo_ = -1;  // kept open so that settings can be read to the end
  pid_t pid_ = -1;
  bool terminado_ = false;
  int codigo_ = -1;
  int senal_ = 0;
  termios iniciales_{};
  std::chrono::steady_clock::time_point ultima_salida_;
};

}  // namespace pruebas
