// The SHA-256 of Huella on Linux: Nettle's.
#include "sistema/huella.h"

namespace huella {

void Huella::Reiniciar() {
  tamano_ = 0;
  sha256_init(&contexto_);
}

void Huella::Anadir(const void* datos, std::size_t cuantos) {
  tamano_ += cuantos;
  sha256_update(&contexto_, cuantos, static_cast<const std::uint8_t*>(datos));
}

std::string Huella::Hex() {
  std::uint8_t resumen[SHA256_DIGEST_SIZE];
  // Nettle's sha256_digest also starts the context afresh, but tamano_ keeps its count: only
  // Reiniciar sets both back for another digest.
  sha256_digest(&contexto_, sizeof resumen, resumen);
  return EnHex(resumen, sizeof resumen);
}

}  // namespace huella
