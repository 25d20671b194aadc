#include "sistema/en_proceso.h"

#include <atomic>
#include <cstdlib>

namespace en_proceso {

namespace {

// The resets the pieces left, one slot each.
std::atomic<void (*)()> reinicios[kPiezas];
static_assert(static_cast<std::size_t>(Pieza::Final) + 1 == kPiezas, "one slot per piece");

}  // namespace

void Terminar(int codigo) {
  if constexpr (kActivo) throw FinDelPrograma{codigo};
  std::exit(codigo);
}

void AlReiniciar(Pieza pieza, void (*reiniciar)()) noexcept {
  // The program's own build ends with its process: nothing to put back.
  if constexpr (kActivo) reinicios[static_cast<std::size_t>(pieza)] = reiniciar;
}

void Reiniciar() {
  for (auto& r : reinicios)
    if (const auto f = r.load()) f();
}

}  // namespace en_proceso
