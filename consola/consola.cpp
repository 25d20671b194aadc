// The console on a Linux terminal.
//
// Writes change the screen model only; the terminal is brought in line with
// the model in one write, sending the rows that changed, whenever someone
// could look at it: when the program waits for a key and none is waiting
// (in the decoder's buffer, or readable at once on standard input while
// the keys come faster than one per screen shown), before
// a failure report, at the end, on Ctrl-C, at an end by a signal, before a
// suspension, at a resize, and before a slow wait of the system side (a
// print command's end, a flush to disk). A screen already answered by a
// key typed ahead is never sent: holding Enter over a slow link does not
// queue screens. Keys come from standard input, raw, decoded into PC keys.
//
// The system side's waits (a print command, a full FIFO) go through the
// console too: they keep reading keys into the buffer, see Ctrl-C and the
// signals as a key wait does, and may show a line over the last row that
// is not part of the model.
//
// Its concerns each have a file (see estado.h); this one opens and closes
// the console and holds its state.
#include "consola/consola.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "consola/estado.h"
#include "sistema/en_proceso.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace consola {

Estado estado;

namespace {

void AlSalir() { RestaurarTerminal(); }

// The console as before the first run, for another run in this process.
void Reiniciar() {
  Ocupado o;
  Salida& s = estado.salida;
  Entrada& e = estado.entrada;
  Senales& g = estado.senales;
  s.modelo.Borrar();
  s.frente.Borrar();
  s.frente_valido = false;
  s.borrada = false;
  s.sucio = false;
  e.bytes.clear();
  e.usada = 0;
  e.fin = false;
  e.extendida = {};
  e.tras_pantalla = false;
  e.tomadas = 0;
  g.interrupcion = 0;
  g.tamano = 0;
  g.reanudar = 0;
  s.largo_aviso = 0;
  // The next run makes its own pipe for the handlers and opens its own
  // /dev/tty.
  for (int& fd : g.despertador) {
    if (fd >= 0) sistema::CerrarDescriptor(fd);
    fd = -1;
  }
  if (s.propia && s.fd >= 0) sistema::CerrarDescriptor(s.fd);
  s.fd = -1;
  s.propia = false;
  s.rota = false;
}

}  // namespace

}  // namespace consola

using consola::estado;

void PrestarPantalla() {
  devolucion::PrestarConsola({.sincronizar = SincronizarConsola,
                              .escribir = EscribirEnConsola,
                              .linea = LineaEnConsola,
                              .informar = consola::Informar,
                              .esperar = consola::EsperarConTeclado,
                              .aviso = consola::PonerAviso,
                              .ajeno = consola::MostrarAjeno});
}

void AbrirConsola() {
  consola::Salida& s = estado.salida;
  std::setlocale(LC_CTYPE, "");
  estado.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  estado.entrada.de_terminal = sistema::EsTerminal(STDIN_FILENO);
  if (sistema::EsTerminal(STDOUT_FILENO)) {
    s.fd = STDOUT_FILENO;
  } else {
    s.fd = sistema::Abrir("/dev/tty", O_WRONLY | O_NOCTTY);
    s.propia = s.fd >= 0;
  }
  PrestarPantalla();
  consola::LeerTamano();
  (void)consola::Glifos();  // made here, not first inside a signal handler
  static const bool registrado = std::atexit(consola::AlSalir) == 0;
  (void)registrado;
  devolucion::Registrar(devolucion::Pieza::Terminal, {.soltar = RestaurarTerminal});
  en_proceso::AlReiniciar(en_proceso::Pieza::Consola, consola::Reiniciar);
  // Without it (no descriptor left) a signal is still seen, only later.
  int (&despertador)[2] = estado.senales.despertador;
  if (despertador[0] < 0 && sistema::CrearTubo(despertador, O_CLOEXEC | O_NONBLOCK) < 0)
    despertador[0] = despertador[1] = -1;
  consola::InstalarSenales();
  consola::PonerCrudo();
}

void CerrarConsola() {
  SincronizarConsola();
  RestaurarTerminal();
}

Pantalla& ModeloDePantalla() { return estado.salida.modelo; }

bool SalidaEsConsola() { return estado.salida.fd == STDOUT_FILENO; }
