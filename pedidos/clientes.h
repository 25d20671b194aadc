// "Clientes.dat" as the order run reads it, and the client lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "comun/ficheros.h"
#include "pedidos/pedido.h"
#include "sistema/registros.h"

// The order in hand, for a failure's place, which names it after the file:
// "Clientes.dat (pedido 3, cliente 9)". Orders are numbered as the records
// of "Pedidos.dat", from 1, those passed over included; number 0 while
// there is none, when the place is the plain one.
struct PedidoEnCurso {
  long numero = 0;
  std::int16_t cliente = 0;

  // The result test at that place; the place is put together only when
  // the test has something to do.
  void Verificar(std::string_view fase, std::string_view operacion, std::string_view fichero) const {
    if (devolucion::ConQueVaciar() || CodigoPendiente() != 0) [[unlikely]]
      VerificarAqui(fase, operacion, fichero);
  }

 private:
  void VerificarAqui(std::string_view fase, std::string_view operacion,
                     std::string_view fichero) const;
};

// A clients file of at most this size is read whole at the first lookup
// and looked up in memory (about 11,000 clients); a larger one, or one that
// is not a regular file, is read record by record, one pread each.
inline constexpr std::size_t kClientesEnMemoria = 1024 * 1024;

// The open "Clientes.dat" of the order run: the record file, its content
// once read whole, and the order whose client is looked up.
struct FicheroDeClientes {
  FicheroDeRegistros registros;
  PedidoEnCurso en_curso;
  enum class Lectura : std::uint8_t { PorSaber, EnMemoria, PorRegistro };
  Lectura lectura = Lectura::PorSaber;
  std::unique_ptr<char[]> contenido;  // EnMemoria: the whole file
  std::size_t tamano = 0;             // EnMemoria: the bytes in it
};

// Opens the file for lookups; what an earlier opening read is forgotten.
void AbrirLectura(FicheroDeClientes& FicheroClientes, std::string_view nombre = kFicheroClientes);
void Cerrar(FicheroDeClientes& FicheroClientes);

// The record of client `NumCliente` (record NumCliente - 1); a number that
// names no whole record ends the run with code 100. A small file is read
// whole at the first lookup, so that a read error of it is reported there,
// with the code and the place the record's read would have had.
Cliente LeerCliente(FicheroDeClientes& FicheroClientes, std::int16_t NumCliente);

// True when the lookup of client `NumCliente` can only copy it: the file is
// in memory and holds the record, and no failure or flush is pending that
// its result test would report or make. A page that replaces the whole
// screen after the lookup then needs no clear before it, since no report
// can come between them.
bool ClienteAMano(const FicheroDeClientes& FicheroClientes, std::int16_t NumCliente);
