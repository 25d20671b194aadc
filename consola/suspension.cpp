// Job control: on SIGTSTP (or Ctrl-Z typed on a terminal) the terminal gets
// its settings back before the process stops; once it goes on (SIGCONT, or
// at once when the system drops the stop, as in an orphaned process group)
// the settings are made raw again and the screen is redrawn whole from the
// model. A job sent on in the background is stopped by the terminal
// itself (SIGTTOU) at that change of settings, before it draws anything,
// until it is brought to the foreground.
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "consola/consola.h"
#include "consola/estado.h"
#include "sistema/sistema.h"

namespace consola {

namespace {

// Moves the terminal's cursor to the start of its last row, so that what
// the shell writes while the run is stopped goes below the screen.
// Async-signal-safe.
void CursorAlPie() noexcept {
  const Salida& s = estado.salida;
  if (s.fd < 0 || s.rota || !s.borrada) return;
  char buf[16] = "\x1b[";
  int n = 2;
  char cifras[8];
  int k = 0;
  for (int f = s.filas > 0 ? s.filas : Pantalla::kFilas; f > 0 && k < 7; f /= 10)
    cifras[k++] = static_cast<char>('0' + f % 10);
  while (k > 0) buf[n++] = cifras[--k];
  buf[n++] = ';';
  buf[n++] = '1';
  buf[n++] = 'H';
  sistema::EscribirTodo(s.fd, buf, static_cast<std::size_t>(n));
}

}  // namespace

// The terminal is given back, then the process stops by the signal's
// default action. The handler returns once the process goes on, or at
// once when the system drops the stop (an orphaned process group, as under
// setsid); the console is made ready again outside the handler.
void AlSuspender(int) {
  const int error = errno;
  SincronizarEnSenal();
  CursorAlPie();
  RestaurarTerminal();
  struct sigaction defecto {
  }, propia{};
  sigemptyset(&defecto.sa_mask);
  defecto.sa_handler = SIG_DFL;
  sistema::AccionDeSenal(SIGTSTP, &defecto, &propia);
  sigset_t tstp, previa;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // Blocked while this handler runs: pending until the unblock, where the
  // default action stops the process.
  sistema::ElevarSenal(SIGTSTP);
  sistema::MascaraDeSenales(SIG_UNBLOCK, &tstp, &previa);
  sistema::MascaraDeSenales(SIG_SETMASK, &previa, nullptr);
  sistema::AccionDeSenal(SIGTSTP, &propia, nullptr);
  estado.senales.reanudar = 1;
  errno = error;
  Despertar();
}

// The whole screen is drawn anew, since the shell or another job has
// written over it.
void Reanudar() {
  Ocupado o;
  Ajustes& a = estado.ajustes;
  estado.senales.reanudar = 0;
  if (a.entrada_cambiada || a.salida_cambiada) {
    // Stopped without being told (SIGSTOP): the settings saved at the start
    // are still the ones to give back; only the raw ones are put again.
    if (a.salida_cambiada) Ajustar(estado.salida.fd, a.salida_cruda);
    if (a.entrada_cambiada) Ajustar(STDIN_FILENO, a.entrada_cruda);
  } else {
    // Given back at the stop: saved anew, with what the user may have
    // changed meanwhile (stty).
    PonerCrudo();
  }
  LeerTamano();
  estado.salida.frente_valido = false;
  estado.salida.sucio = true;
}

// The job stops as the terminal would stop it in its usual mode, the whole
// process group with it.
void Suspender() {
  SincronizarConsola();
  sistema::EnviarSenal(0, SIGTSTP);
  AtenderSenales();
}

}  // namespace consola
