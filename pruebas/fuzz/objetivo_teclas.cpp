// The key decoder over arbitrary bytes, decoded the way the console reads
// them. Every call uses at least one byte and never more than it was
// given, only a short tail can wait for more, a tail is always settled
// once no more bytes come, and a key decoded from the first bytes stays
// the same key when more bytes follow.
#include <cstring>
#include <memory>
#include <string_view>

#include "consola/teclas.h"
#include "pruebas/fuzz/entorno.h"
#include "pruebas/fuzz/objetivos.h"

namespace fuzz {
namespace {

using teclas::Decodificar;

// Longest sequence the decoder waits for.
constexpr std::size_t kMaximo = 32;

bool Igual(const teclas::Resultado& a, const teclas::Resultado& b) {
  return a.completa == b.completa && a.usados == b.usados && a.tecla.clase == b.tecla.clase &&
         a.tecla.codigo == b.tecla.codigo;
}

// The first key of `resto`, decoded from its first k bytes only, held in a
// block of exactly that size, so that the sanitizer sees a read past them.
void MismaTeclaConMasBytes(std::string_view resto, bool utf8, const teclas::Resultado& entera) {
  for (std::size_t k = 1; k < resto.size() && k <= kMaximo; ++k) {
    const auto copia = std::make_unique<char[]>(k);
    std::memcpy(copia.get(), resto.data(), k);
    const teclas::Resultado r = Decodificar({copia.get(), k}, false, utf8);
    if (!r.completa) continue;
    // A CR is Enter at once; an LF right behind it joins it.
    if (k == 1 && resto[0] == '\r') return;
    Exigir(Igual(r, entera), "more bytes do not change a complete key");
    return;
  }
}

}  // namespace

void ProbarTeclas(const std::uint8_t* datos, std::size_t tamano) {
  if (tamano == 0) return;
  const bool utf8 = datos[0] & 1;
  std::string_view resto(reinterpret_cast<const char*>(datos) + 1, tamano - 1);
  while (!resto.empty()) {
    teclas::Resultado r = Decodificar(resto, false, utf8);
    if (r.completa) {
      MismaTeclaConMasBytes(resto, utf8, r);
    } else {
      Exigir(resto.size() < kMaximo, "only a short tail waits for more bytes");
      r = Decodificar(resto, true, utf8);
      Exigir(r.completa, "a tail is settled once no more bytes come");
    }
    Exigir(r.usados >= 1, "every key uses at least one byte");
    Exigir(r.usados <= resto.size(), "a key uses only the bytes it was given");
    Exigir(r.usados <= kMaximo, "a key is at most the longest sequence");
    resto.remove_prefix(r.usados);
  }
}

}  // namespace fuzz
