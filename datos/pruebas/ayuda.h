// Test helpers: a scratch directory, whole-file reads and writes, and
// records built from readable values.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/producto.h"
#include "cp437/cp437.h"
#include "pedidos/pedido.h"

// Owns one directory on disk: made when the object is built and removed with its contents when it
// goes, also when a test returns early.
class DirectorioTemporal {
 public:
  DirectorioTemporal() {
    // mkdtemp writes over the six X's in place, so the template has to be a string that can be
    // changed.
    std::string plantilla =
        (std::filesystem::temp_directory_path() / "datos_test.XXXXXX").string();
    ruta_ = ::mkdtemp(plantilla.data());
  }
  ~DirectorioTemporal() {
    // The error code takes a failed removal quietly; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  // A copy would remove the same directory a second time, perhaps while the other object still
  // uses it.
  DirectorioTemporal(const DirectorioTemporal&) = delete;
  DirectorioTemporal& operator=(const DirectorioTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(std::string_view nombre) const {
    return ruta_ / nombre;
  }
  // Names of the entries, sorted.
  std::vector<std::string> Entradas() const {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(ruta_))
      r.push_back(e.path().filename().string());
    // directory_iterator gives the entries in no set order, so only the sorted list can be
    // compared.
    std::sort(r.begin(), r.end());
    return r;
  }

 private:
  std::filesystem::path ruta_;
};

inline void Escribir(const std::filesystem::path& ruta, std::string_view datos) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string Leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The raw memory of the records, one after another: two records of 5 bytes give 10 bytes. R must
// be trivially copyable.
template <typename R>
std::string Bytes(const std::vector<R>& registros) {
  std::string r(registros.size() * sizeof(R), '\0');
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!registros.empty()) std::memcpy(r.data(), registros.data(), r.size());
  return r;
}

// A text field from UTF-8, every character of which code page 437 has.
template <std::size_t N>
void Poner(Cadena<N>& c, std::string_view utf8) {
  // A lost character marks the test as failed but does not stop it.
  std::size_t perdidos = 0;
  c.Poner(cp437::DesdeUtf8(utf8, &perdidos));
  if (perdidos != 0) ADD_FAILURE() << "not in code page 437: " << utf8;
}

inline Producto HacerProducto(int codigo, std::string_view nombre, int precio,
                              int minimo, int existencias) {
  Producto p{};
  p.Codigo = static_cast<std::int8_t>(codigo);
  Poner(p.Nombre, nombre);
  Poner(p.RefProducto, "REF-" + std::to_string(codigo));
  p.Precio.Poner(static_cast<std::int16_t>(precio));
  p.StockMinimo.Poner(static_cast<std::int16_t>(minimo));
  p.Existencias.Poner(static_cast<std::int16_t>(existencias));
  Poner(p.Proveedor.Nombre, "Proveedor " + std::to_string(codigo));
  return p;
}

inline Pedido HacerPedido(int codigo, int cliente, int cantidad) {
  Pedido p{};
  p.CodProducto = static_cast<std::int8_t>(codigo);
  p.NumCliente.Poner(static_cast<std::int16_t>(cliente));
  p.Cantidad.Poner(static_cast<std::int16_t>(cantidad));
  return p;
}

inline Cliente HacerCliente(std::string_view nombre) {
  Cliente c{};
  Poner(c.Nombre, nombre);
  Poner(c.RefCliente, "CLI");
  Poner(c.Direccion1, "Mayor 1");
  Poner(c.Direccion2, "Madrid");
  Poner(c.Direccion3, "Madrid");
  return c;
}
