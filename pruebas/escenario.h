// What a whole-program test sets up around a run: a scratch directory of
// its own, removed afterwards, and the record files the program reads,
// built from the program's own record structs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "almacen/producto.h"
#include "sistema/binario.h"
#include "cp437/cp437.h"
#include "pedidos/pedido.h"

namespace pruebas {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when
// the object goes.
class DirectorioDePrueba {
 public:
  DirectorioDePrueba();
  ~DirectorioDePrueba();
  DirectorioDePrueba(const DirectorioDePrueba&) = delete;
  DirectorioDePrueba& operator=(const DirectorioDePrueba&) = delete;

  const std::string& Ruta() const { return ruta_; }
  std::string Ruta(std::string_view nombre) const;

  // Writes a file whole (created or emptied).
  void Escribir(std::string_view nombre, std::string_view bytes) const;
  // The file's bytes; a test failure and "" when it cannot be read.
  std::string Leer(std::string_view nombre) const;
  bool Existe(std::string_view nombre) const;
  // The names in the directory, sorted.
  std::vector<std::string> Nombres() const;

 private:
  std::string ruta_;
};

// The bytes of records laid back to back, as in a record file.
template <Registro T>
std::string Bytes(const std::vector<T>& registros) {
  std::string r;
  for (const T& x : registros) r.append(reinterpret_cast<const char*>(&x), sizeof x);
  return r;
}

// Puts a UTF-8 text into a text field as code page 437.
template <std::size_t N>
void PonerTexto(Cadena<N>& campo, std::string_view utf8) {
  campo.Poner(cp437::DesdeUtf8(utf8));
}

// A product; every field has a plain value unless given, e.g.
// NuevoProducto({.codigo = 3, .existencias = 4}).
struct DatosProducto {
  int codigo = 1;
  std::string nombre = "Tornillos";
  std::string referencia = "TOR-01";
  int precio = 120;
  int minimo = 4;
  int existencias = 10;
  std::string proveedor = "Ferretería Núñez";
  std::string direccion1 = "Mayor 12";
  std::string direccion2 = "Valladolid";
  std::string direccion3 = "47001";
};
Producto NuevoProducto(const DatosProducto& datos);

Pedido NuevoPedido(int producto, int cliente, int cantidad);

struct DatosCliente {
  std::string nombre = "Comercial Ibáñez";
  std::string referencia = "CLI-01";
  std::string direccion1 = "Real 3";
  std::string direccion2 = "Segovia";
  std::string direccion3 = "40001";
};
Cliente NuevoCliente(const DatosCliente& datos);

}  // namespace pruebas
