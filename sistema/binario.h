// Field types of the binary record files.
//
// Records are plain structs of byte fields, so their size is exactly the
// file's record size, they have no padding, and they read the same on any
// host byte order. Integers are 16-bit two's complement, little-endian.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// A 16-bit signed integer stored as two little-endian bytes.
struct Entero16 {
  std::uint8_t bytes[2];

  constexpr std::int16_t Valor() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
  }
  constexpr void Poner(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    bytes[0] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(u >> 8);
  }
};

// A text field of N characters: a length byte, then N character bytes of
// which the first "length" count. The bytes beyond the length are carried
// as they are.
template <std::size_t N>
struct Cadena {
  std::uint8_t longitud;
  std::uint8_t caracteres[N];

  static constexpr std::size_t kCapacidad = N;

  // The text, at most N characters even when the length byte says more.
  std::string_view Texto() const {
    return {reinterpret_cast<const char*>(caracteres), std::min<std::size_t>(longitud, N)};
  }
  // Stores a text (cut to N) and zeroes the bytes beyond it.
  void Poner(std::string_view t) {
    const std::size_t n = std::min(t.size(), N);
    longitud = static_cast<std::uint8_t>(n);
    std::fill(std::begin(caracteres), std::end(caracteres), std::uint8_t{0});
    std::copy_n(t.begin(), n, caracteres);
  }
};

static_assert(sizeof(Entero16) == 2 && alignof(Entero16) == 1);
static_assert(sizeof(Cadena<30>) == 31 && alignof(Cadena<30>) == 1);

// A record type that can be copied whole between a file and memory.
template <typename T>
concept Registro =
    std::is_trivially_copyable_v<T> && alignof(T) == 1 && std::is_standard_layout_v<T>;
