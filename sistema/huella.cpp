/*
 * Turns digest bytes and tags into text, and reads a tag back field by field, giving nullopt at
 * the first one that does not fit.
 */
#include "sistema/huella.h"

#include <charconv>
#include <cstdio>

namespace huella {

std::string EnHex(const std::uint8_t* bytes, std::size_t cuantos) {
  std::string hex;
  for (std::size_t i = 0; i < cuantos; ++i) {
    // Two digits and the closing null: byte 10 gives "0a".
    char par[3];
    std::snprintf(par, sizeof par, "%02x", bytes[i]);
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
  // The length is tested first, so that p[64], the space after the 64 digits, lies inside the
  // text.
  if (fin - p < 65 || p[64] != ' ') return std::nullopt;
  e.sha256.assign(p, 64);
  for (char c : e.sha256)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  p += 65;
  r = std::from_chars(p, fin, e.hora);
  // The time must end the text: even one trailing space refuses the tag.
  if (r.ec != std::errc() || r.ptr != fin) return std::nullopt;
  return e;
}

}  // namespace huella
