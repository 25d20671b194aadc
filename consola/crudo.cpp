// The terminal's settings: saved at the open, made raw, given back on every
// way out.
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "consola/consola.h"
#include "consola/estado.h"
#include "sistema/sistema.h"

namespace consola {

// In the background the terminal stops the process here (SIGTTOU) until it
// is in the foreground; the call, interrupted by the SIGCONT that brings it
// there, is made again.
bool Ajustar(int fd, const struct termios& t) {
  int r;
  do {
    r = sistema::PonerAjustes(fd, TCSANOW, &t);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void PonerCrudo() {
  Ajustes& a = estado.ajustes;
  const int fd_salida = estado.salida.fd;
  // Both settings are saved before either is changed: /dev/tty may be the
  // very terminal of standard input under another name.
  const bool hay_entrada = sistema::EsTerminal(STDIN_FILENO) &&
                           sistema::LeerAjustes(STDIN_FILENO, &a.entrada_original) == 0;
  const bool hay_salida = fd_salida >= 0 && fd_salida != STDIN_FILENO &&
                          sistema::LeerAjustes(fd_salida, &a.salida_original) == 0;
  if (hay_salida) {
    struct termios t = a.salida_original;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    a.salida_cruda = t;
    if (Ajustar(fd_salida, t)) a.salida_cambiada = true;
  }
  if (hay_entrada) {
    struct termios t = a.entrada_original;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSANOW keeps the keys typed ahead.
    a.entrada_cruda = t;
    if (Ajustar(STDIN_FILENO, t)) a.entrada_cambiada = true;
  }
}

}  // namespace consola

void RestaurarTerminal() noexcept {
  consola::Ajustes& a = consola::estado.ajustes;
  // Only async-signal-safe calls: this also runs in signal handlers. The
  // reverse order of the changes, so that where both are one terminal the
  // settings of standard input, saved first, are the ones that stay.
  if (a.salida_cambiada) {
    sistema::PonerAjustes(consola::estado.salida.fd, TCSANOW, &a.salida_original);
    a.salida_cambiada = false;
  }
  if (a.entrada_cambiada) {
    sistema::PonerAjustes(STDIN_FILENO, TCSANOW, &a.entrada_original);
    a.entrada_cambiada = false;
  }
}
