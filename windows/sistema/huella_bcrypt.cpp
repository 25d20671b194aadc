// The SHA-256 of Huella on Windows: BCrypt's. The algorithm is opened once
// for the process; each digest is a hash object of its own, which the
// system allocates.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdlib>

#include "sistema/huella.h"

namespace huella {

namespace {

constexpr std::size_t kResumen = 32;

// A failure of BCrypt on SHA-256 is a broken system: the digest would be
// wrong, so nothing is written with it.
void Comprobar(NTSTATUS estado) {
  if (!BCRYPT_SUCCESS(estado)) std::abort();
}

BCRYPT_ALG_HANDLE Algoritmo() {
  static const BCRYPT_ALG_HANDLE algoritmo = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    Comprobar(::BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    return a;
  }();
  return algoritmo;
}

}  // namespace

Huella::~Huella() {
  if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
}

void Huella::Reiniciar() {
  tamano_ = 0;
  if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
  hash_ = nullptr;
  Comprobar(::BCryptCreateHash(Algoritmo(), &hash_, nullptr, 0, nullptr, 0, 0));
}

void Huella::Anadir(const void* datos, std::size_t cuantos) {
  tamano_ += cuantos;
  // BCryptHashData takes a 32-bit count.
  auto* p = static_cast<UCHAR*>(const_cast<void*>(datos));
  while (cuantos > 0) {
    const ULONG trozo = cuantos > 0x40000000 ? 0x40000000 : static_cast<ULONG>(cuantos);
    Comprobar(::BCryptHashData(hash_, p, trozo, 0));
    p += trozo;
    cuantos -= trozo;
  }
}

std::string Huella::Hex() {
  std::uint8_t resumen[kResumen];
  Comprobar(::BCryptFinishHash(hash_, resumen, sizeof resumen, 0));
  ::BCryptDestroyHash(hash_);
  hash_ = nullptr;
  return EnHex(resumen, sizeof resumen);
}

}  // namespace huella
