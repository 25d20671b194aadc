#include "sistema/final.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "sistema/en_proceso.h"
#include "sistema/sistema.h"

namespace devolucion {

namespace {

// A slot: the tasks of one piece, each pointer read and written whole, so
// that a signal handler never sees half of a registration.
struct Ranura {
  std::atomic<void (*)() noexcept> soltar{nullptr};
  std::atomic<void (*)()> vaciar{nullptr};
  std::atomic<void (*)(bool (*)())> antes_de_esperar{nullptr};
  std::atomic<void (*)()> tras_terminal{nullptr};
  std::atomic<const char* (*)()> nota{nullptr};
};
static_assert(std::atomic<void (*)() noexcept>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

// The list's whole state, in one object.
struct Lista {
  Ranura ranuras[kPiezas];
  // The run has started to end.
  std::atomic<bool> acabando{false};
  // One bit per slot with something to flush: the result test, many times
  // per screen, walks the slots only when one has (a twentieth of a
  // typed-ahead run's instructions when the letters go to the screen).
  std::atomic<unsigned> con_vaciar{0};
  // What the console lent; nothing before it does.
  Consola prestada;
};
static_assert(kPiezas <= 32);
Lista lista;

static_assert(static_cast<std::size_t>(Pieza::Temporal) + 1 == kPiezas, "one slot per piece");
static_assert(Pieza::Impresora == Pieza{}, "a print command is ended first");

Ranura& De(Pieza pieza) { return lista.ranuras[static_cast<std::size_t>(pieza)]; }

template <typename Campo>
void Recorrer(Campo campo) {
  for (Ranura& r : lista.ranuras)
    if (const auto f = (r.*campo).load()) f();
}

}  // namespace

void Registrar(Pieza pieza, const Tarea& tarea) noexcept {
  Ranura& r = De(pieza);
  r.soltar = tarea.soltar;
  r.vaciar = tarea.vaciar;
  const unsigned bit = 1u << static_cast<unsigned>(pieza);
  const unsigned antes = lista.con_vaciar.load(std::memory_order_relaxed);
  lista.con_vaciar.store(tarea.vaciar ? antes | bit : antes & ~bit, std::memory_order_relaxed);
  r.antes_de_esperar = tarea.antes_de_esperar;
  r.tras_terminal = tarea.tras_terminal;
  r.nota = tarea.nota;
}

void Soltar(Pieza pieza) noexcept {
  if (const auto f = De(pieza).soltar.load()) f();
}

void SoltarTodo() noexcept { Recorrer(&Ranura::soltar); }

void Vaciar() {
  if (lista.con_vaciar.load(std::memory_order_relaxed) != 0) Recorrer(&Ranura::vaciar);
}

bool ConQueVaciar() noexcept { return lista.con_vaciar.load(std::memory_order_relaxed) != 0; }

void AntesDeEsperar(bool (*hay_tecla)()) {
  for (Ranura& r : lista.ranuras)
    if (const auto f = r.antes_de_esperar.load()) f(hay_tecla);
}

void TrasTerminal() { Recorrer(&Ranura::tras_terminal); }

std::string NotasDelInforme() {
  std::string notas;
  for (Ranura& r : lista.ranuras)
    if (const auto f = r.nota.load())
      if (const char* n = f()) {
        notas += " (";
        notas += n;
        notas += ')';
      }
  return notas;
}

void EmpezarFinal() noexcept {
  lista.acabando = true;
  en_proceso::AlReiniciar(en_proceso::Pieza::Final, [] { lista.acabando = false; });
}

bool Acabando() noexcept { return lista.acabando; }

void PrestarConsola(const Consola& consola) noexcept { lista.prestada = consola; }

void Sincronizar() {
  if (lista.prestada.sincronizar) lista.prestada.sincronizar();
}

void EscribirEnPantalla(std::string_view bytes) {
  if (lista.prestada.escribir) lista.prestada.escribir(bytes);
}

void Linea() {
  if (lista.prestada.linea) lista.prestada.linea();
}

void Informar(std::string_view linea) {
  if (lista.prestada.informar) {
    lista.prestada.informar(linea);
    return;
  }
  std::string texto(linea);
  texto += "\r\n";
  sistema::EscribirTodo(STDOUT_FILENO, texto.data(), texto.size());
}

}  // namespace devolucion

namespace devolucion {

int Esperar(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  if (lista.prestada.esperar) return lista.prestada.esperar(fds, cuantos, espera_ms);
  const int n = sistema::Sondear(fds, cuantos, espera_ms);
  return n < 0 ? 0 : n;
}

void Aviso(std::string_view linea) {
  if (lista.prestada.aviso) lista.prestada.aviso(linea);
}

void Ajeno(std::string_view texto) {
  if (lista.prestada.ajeno) {
    lista.prestada.ajeno(texto);
    return;
  }
  std::string limpio(texto);
  for (char& c : limpio)
    if ((static_cast<unsigned char>(c) < 32 && c != '\n') || c == 127) c = '?';
  sistema::EscribirTodo(STDERR_FILENO, limpio.data(), limpio.size());
}

}  // namespace devolucion
