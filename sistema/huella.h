// The SHA-256 of an orders file, taken as it is read, and the tag that the
// write-back sets on the new stock file with it: which orders file built
// this stock, and when. Both programs use it (the run sets the tag,
// almacen-datos reads it).
#pragma once

#ifndef _WIN32
#include <nettle/sha2.h>
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace huella {

// The extended attribute that carries the tag.
inline constexpr const char* kAtributoPedidos = "user.almacen.pedidos";

// A SHA-256 taken piece by piece; it counts the bytes too. Nettle's on
// Linux (huella_nettle.cpp), BCrypt's on Windows
// (windows/sistema/huella_bcrypt.cpp).
class Huella {
 public:
  Huella() { Reiniciar(); }
  void Reiniciar();
  void Anadir(const void* datos, std::size_t cuantos);
  std::uint64_t Tamano() const { return tamano_; }
  // The digest in lower-case hex (64 characters); the object is spent.
  std::string Hex();

#ifdef _WIN32
  ~Huella();
  Huella(const Huella&) = delete;
  Huella& operator=(const Huella&) = delete;

 private:
  void* hash_ = nullptr;  // BCRYPT_HASH_HANDLE
#else
 private:
  sha256_ctx contexto_{};
#endif
  std::uint64_t tamano_ = 0;
};

// Bytes in lower-case hex.
std::string EnHex(const std::uint8_t* bytes, std::size_t cuantos);

std::string Sha256Hex(std::string_view datos);

// The tag: the orders file's size and SHA-256, and the run's time (seconds
// since 1970). As text: "<size> <sha256> <time>".
struct Etiqueta {
  std::uint64_t tamano = 0;
  std::string sha256;
  std::int64_t hora = 0;
};
std::string ATexto(const Etiqueta& e);
std::optional<Etiqueta> DeTexto(std::string_view texto);

}  // namespace huella
