#include "catalogo.h"

#include <cstdint>
#include <cstring>

#include "libintl.h"
// Made by windows/CMakeLists.txt from po/*.po through msgfmt: kCatalogos,
// each a language's name and its .mo bytes.
#include "catalogos_mo.h"

namespace {

struct Elegido {
  const unsigned char* mo = nullptr;
  std::size_t tamano = 0;
  // The plural rule of the languages compiled in: one form for n == 1,
  // another for the rest (Spanish, as its Plural-Forms says).
};
Elegido elegido;

std::uint32_t Palabra(std::size_t en) {
  if (en + 4 > elegido.tamano) return 0;
  const unsigned char* p = elegido.mo + en;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A string of the table at `tabla`, entry `i`: its length and where it
// starts; nullptr when it lies outside the catalogue.
const char* Cadena(std::uint32_t tabla, std::uint32_t i, std::uint32_t* largo) {
  *largo = Palabra(tabla + 8 * i);
  const std::uint32_t desde = Palabra(tabla + 8 * i + 4);
  if (desde > elegido.tamano || *largo >= elegido.tamano - desde) return nullptr;
  return reinterpret_cast<const char*>(elegido.mo + desde);
}

// The translation of `mensaje` (its forms one after another, each ended
// by a NUL), or nullptr. The originals are sorted, as msgfmt writes them;
// a plural one holds its singular first, then a NUL.
const char* Buscar(const char* mensaje, std::uint32_t* largo) {
  if (elegido.mo == nullptr) return nullptr;
  const std::uint32_t cuantos = Palabra(8), originales = Palabra(12), traducciones = Palabra(16);
  std::uint32_t bajo = 0, alto = cuantos;
  while (bajo < alto) {
    const std::uint32_t medio = bajo + (alto - bajo) / 2;
    std::uint32_t n = 0;
    const char* original = Cadena(originales, medio, &n);
    if (original == nullptr) return nullptr;
    const int orden = std::strcmp(mensaje, original);
    if (orden == 0) {
      const char* t = Cadena(traducciones, medio, largo);
      return t != nullptr && *largo > 0 ? t : nullptr;
    }
    if (orden < 0)
      alto = medio;
    else
      bajo = medio + 1;
  }
  return nullptr;
}

bool EmpiezaPor(std::string_view texto, std::string_view prefijo) {
  if (texto.size() < prefijo.size()) return false;
  for (std::size_t i = 0; i < prefijo.size(); ++i)
    if ((texto[i] | 0x20) != (prefijo[i] | 0x20)) return false;
  return true;
}

}  // namespace

namespace catalogo {

bool Elegir(std::string_view idioma) {
  elegido = {};
  for (const auto& c : kCatalogos) {
    const std::string_view nombre = c.idioma;
    // "es", "es_ES.UTF-8", "es-ES"; Windows' own names ("Spanish_Spain").
    const bool es = EmpiezaPor(idioma, nombre) &&
                    (idioma.size() == nombre.size() || idioma[nombre.size()] == '_' ||
                     idioma[nombre.size()] == '-' || idioma[nombre.size()] == '.' ||
                     idioma[nombre.size()] == '@');
    if (es || (*c.nombre_windows != '\0' && EmpiezaPor(idioma, c.nombre_windows))) {
      const auto* mo = reinterpret_cast<const unsigned char*>(c.mo);
      if (c.tamano < 28 || std::memcmp(mo, "\xDE\x12\x04\x95", 4) != 0) return false;
      elegido = {mo, c.tamano};
      return true;
    }
  }
  return false;
}

}  // namespace catalogo

const char* dgettext(const char*, const char* mensaje) {
  std::uint32_t largo = 0;
  const char* t = Buscar(mensaje, &largo);
  return t != nullptr ? t : mensaje;
}

const char* dngettext(const char*, const char* uno, const char* varios, unsigned long n) {
  std::uint32_t largo = 0;
  const char* t = Buscar(uno, &largo);
  if (t == nullptr) return n == 1 ? uno : varios;
  if (n == 1) return t;
  const std::size_t primera = std::strlen(t);
  return primera + 1 < largo ? t + primera + 1 : t;
}
