// The keyboard: keys come from standard input, raw, decoded into PC keys.
// A key wait brings the terminal in line first, unless a key is already
// waiting: a screen already answered by a key typed ahead is never sent.
// The system side's waits keep reading keys into the buffer too.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "consola/consola.h"
#include "consola/estado.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace consola {

namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int kEsperaEscapeMs = 50;

// True when standard input has something to read at once.
bool EntradaLista() {
  struct pollfd p {
    STDIN_FILENO, POLLIN, 0
  };
  return sistema::Sondear(&p, 1, 0) == 1;
}

// Adds the bytes read to the input buffer; a read that finds the end (or a
// hang-up, an I/O error) ends the input. False when nothing was added.
bool Anadir(const char* buf, ssize_t leidos) {
  Entrada& e = estado.entrada;
  if (leidos <= 0) {
    if (leidos < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    e.fin = true;
    return false;
  }
  e.bytes.erase(0, e.usada);
  e.usada = 0;
  e.bytes.append(buf, static_cast<std::size_t>(leidos));
  e.tras_pantalla = false;
  e.tomadas = 0;
  return true;
}

// Whether to look at standard input before a screen is sent, so that a key
// already there answers it unseen. Not while the keys come one per screen
// shown: the last read took all there was once that screen was on the
// terminal, and one key since answered it; a key that came in the moment
// since is one that could as well have come just after the screen went,
// and the wait after the screen finds it at once. Keys typed ahead (a read
// that brought more than one, or a full one) bring the look back.
bool MirarAntesDeEnviar() {
  const Entrada& e = estado.entrada;
  return !(e.tras_pantalla && e.tomadas <= 1);
}

// Reads what standard input has; waits at most `espera_ms` (-1: for ever).
// Returns false when nothing came in that time. Before it waits, the
// terminal is brought in line; when a key is there already (in the buffer,
// or while keys come ahead, readable at once), the screen it answers is not
// sent (but a redraw after a resize or a stop always is).
bool LlenarEntrada(int espera_ms) {
  for (;;) {
    AtenderSenales();
    bool lista = false;
    if (estado.salida.sucio) {
      lista = estado.salida.frente_valido && MirarAntesDeEnviar() && EntradaLista();
      if (!lista) SincronizarConsola();
    }
    if (!lista) {
      // What the printer gathers goes out before a real wait. Keys typed
      // while the printer is waited for are read then: they end this wait.
      const Entrada& e = estado.entrada;
      const std::size_t sin_leer = e.bytes.size() - e.usada;
      devolucion::AntesDeEsperar(EntradaLista);
      if (e.bytes.size() - e.usada > sin_leer) return true;
      if (e.fin) return false;
      // The wait is a poll that a signal ends, so that resizes and Ctrl-C
      // from outside are seen; the read comes once a byte is there.
      struct pollfd p {
        STDIN_FILENO, POLLIN, 0
      };
      const int n = SondearSinHueco(&p, 1, espera_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        estado.entrada.fin = true;
        return false;
      }
      if (n == 0) return false;
    }
    char buf[4096];
    const ssize_t leidos = sistema::LeerInterrumpible(STDIN_FILENO, buf, sizeof buf);
    if (leidos < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    const bool anadidos = Anadir(buf, leidos);
    estado.entrada.tras_pantalla =
        anadidos && !lista && static_cast<std::size_t>(leidos) < sizeof buf;
    return anadidos;
  }
}

// While the system side waits: the keys typed are read into the buffer,
// for the screens after. Ctrl-C among them ends the run; Ctrl-Z from a
// terminal stops it and is taken out of the buffer.
void TomarTeclasEnEspera() {
  Entrada& e = estado.entrada;
  char buf[4096];
  if (!Anadir(buf, sistema::LeerInterrumpible(STDIN_FILENO, buf, sizeof buf))) return;
  std::size_t i = e.usada;
  while (i < e.bytes.size()) {
    const auto r = teclas::Decodificar(std::string_view(e.bytes).substr(i), e.fin, estado.utf8);
    if (!r.completa) break;
    const std::size_t usados = std::max<std::size_t>(r.usados, 1);
    if (r.tecla.clase == teclas::Clase::Interrupcion) FinPorInterrupcion();
    if (r.tecla.clase == teclas::Clase::Caracter && r.tecla.codigo == kSuspender &&
        e.de_terminal) {
      e.bytes.erase(i, usados);
      Suspender();
      continue;
    }
    i += usados;
  }
}

// The next key typed. Ctrl-C, an outside SIGINT and the end of input end
// the run here. A key already in the buffer is taken without showing the
// screen; a redraw (after a resize or a stop) is shown all the same.
teclas::Tecla SiguienteTecla() {
  Entrada& e = estado.entrada;
  for (;;) {
    AtenderSenales();
    if (estado.salida.sucio && !estado.salida.frente_valido) SincronizarConsola();
    if (e.usada < e.bytes.size()) {
      auto r = teclas::Decodificar(std::string_view(e.bytes).substr(e.usada), e.fin, estado.utf8);
      if (!r.completa && !LlenarEntrada(kEsperaEscapeMs))
        r = teclas::Decodificar(std::string_view(e.bytes).substr(e.usada), true, estado.utf8);
      if (r.completa) {
        e.usada = std::min(e.bytes.size(), e.usada + std::max<std::size_t>(r.usados, 1));
        ++e.tomadas;
        if (r.tecla.clase == teclas::Clase::Interrupcion) FinPorInterrupcion();
        if (r.tecla.clase == teclas::Clase::Caracter && r.tecla.codigo == kSuspender &&
            e.de_terminal) {
          Suspender();
          continue;
        }
        AtenderSenales();
        if (r.tecla.clase != teclas::Clase::Nada) return r.tecla;
      }
      continue;
    }
    if (e.fin) FinPorInterrupcion();
    LlenarEntrada(-1);
  }
}

}  // namespace

int EsperarConTeclado(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  AtenderSenales();
  SincronizarConsola();
  constexpr nfds_t kMaximo = 8;
  struct pollfd todos[kMaximo + 1];
  const nfds_t propios = std::min(cuantos, kMaximo);
  std::copy(fds, fds + propios, todos);
  nfds_t total = propios;
  if (!estado.entrada.fin) todos[total++] = {STDIN_FILENO, POLLIN, 0};
  const int n = SondearSinHueco(todos, total, espera_ms);
  int listos = 0;
  for (nfds_t i = 0; i < propios; ++i) {
    fds[i].revents = n > 0 ? todos[i].revents : 0;
    if (fds[i].revents) ++listos;
  }
  if (n > 0 && total > propios && todos[propios].revents) TomarTeclasEnEspera();
  AtenderSenales();
  return listos;
}

}  // namespace consola

using consola::estado;

std::uint8_t LeerTecla() {
  return consola::LeerTeclaDe(estado.entrada.extendida, consola::SiguienteTecla);
}

void EsperarIntro() {
  static constexpr consola::EcoDeLinea eco{
      .escribir = [](char c) { EscribirEnConsola(std::string_view(&c, 1)); },
      .retroceder =
          [] {
            consola::Ocupado o;
            estado.salida.modelo.Retroceder();
            estado.salida.sucio = true;
          },
      .fin = LineaEnConsola};
  consola::LeerLineaHastaIntro(estado.entrada.extendida, consola::SiguienteTecla, eco);
}
