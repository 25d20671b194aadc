#include "sistema/huella.h"

#include <openssl/evp.h>

#include <charconv>
#include <cstdio>

namespace huella {

struct Huella::Estado {
  EVP_MD_CTX* ctx = nullptr;
  bool vivo = false;
};

Huella::Huella() : estado_(std::make_unique<Estado>()) {
  estado_->ctx = EVP_MD_CTX_new();
  Reiniciar();
}

Huella::~Huella() { EVP_MD_CTX_free(estado_->ctx); }

void Huella::Reiniciar() {
  tamano_ = 0;
  estado_->vivo = estado_->ctx != nullptr && EVP_DigestInit_ex(estado_->ctx, EVP_sha256(), nullptr) == 1;
}

void Huella::Anadir(const void* datos, std::size_t cuantos) {
  tamano_ += cuantos;
  if (estado_->vivo && EVP_DigestUpdate(estado_->ctx, datos, cuantos) != 1) estado_->vivo = false;
}

std::string Huella::Hex() {
  unsigned char resumen[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  if (!estado_->vivo || EVP_DigestFinal_ex(estado_->ctx, resumen, &largo) != 1) return {};
  estado_->vivo = false;
  std::string hex;
  for (unsigned int i = 0; i < largo; ++i) {
    char par[3];
    std::snprintf(par, sizeof par, "%02x", resumen[i]);
    hex += par;
  }
  return hex;
}

std::string Sha256Hex(std::string_view datos) {
  Huella h;
  h.Anadir(datos.data(), datos.size());
  return h.Hex();
}

std::string ATexto(const Etiqueta& e) {
  return std::to_string(e.tamano) + " " + e.sha256 + " " + std::to_string(e.hora);
}

std::optional<Etiqueta> DeTexto(std::string_view texto) {
  Etiqueta e;
  const char* p = texto.data();
  const char* fin = p + texto.size();
  auto r = std::from_chars(p, fin, e.tamano);
  if (r.ec != std::errc() || r.ptr == fin || *r.ptr != ' ') return std::nullopt;
  p = r.ptr + 1;
  if (fin - p < 65 || p[64] != ' ') return std::nullopt;
  e.sha256.assign(p, 64);
  for (char c : e.sha256)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  p += 65;
  r = std::from_chars(p, fin, e.hora);
  if (r.ec != std::errc() || r.ptr != fin) return std::nullopt;
  return e;
}

}  // namespace huella
