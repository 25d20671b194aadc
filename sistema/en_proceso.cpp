#include "sistema/en_proceso.h"

#include <atomic>
#include <cstdlib>

namespace en_proceso {

namespace {

std::atomic<bool> activo = false;

// The resets the pieces left, one slot each.
std::atomic<void (*)()> reinicios[kPiezas];
static_assert(static_cast<std::size_t>(Pieza::Final) + 1 == kPiezas, "one slot per piece");

}  // namespace

void Activar() { activo = true; }
bool Activo() { return activo; }

void Terminar(int codigo) {
  if (activo) throw FinDelPrograma{codigo};
  std::exit(codigo);
}

void AlReiniciar(Pieza pieza, void (*reiniciar)()) noexcept {
  // The program itself ends with its process: nothing to put back.
  if (activo) reinicios[static_cast<std::size_t>(pieza)] = reiniciar;
}

void Reiniciar() {
  for (auto& r : reinicios)
    if (const auto f = r.load()) f();
}

}  // namespace en_proceso
