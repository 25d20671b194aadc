// The failure policy: a failed operation leaves its code pending, the next
// test ends the run with a one-line report and the code as exit status.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sistema/final.h"

// Leaves a code pending; the first pending code wins until it is tested.
void Fallar(std::uint16_t codigo);

// Leaves a code pending with the place the next test reports in place of
// its own: for a failure met after its operation's own test (a write of
// letters gathered earlier), named by that operation.
void FallarEn(std::uint16_t codigo, std::string lugar);

namespace fallo_detalle {
// The code left pending (0: none); written only by this file's functions.
extern std::uint16_t codigo_pendiente;
// The result tests' slow path: the flush, then the report of a pending code.
void VerificarTodo(std::string_view fase, std::string_view operacion, std::string_view fichero);
}  // namespace fallo_detalle

// The code left pending, 0 when none.
inline std::uint16_t CodigoPendiente() { return fallo_detalle::codigo_pendiente; }

// While a result test has the pieces send what they hold: appends its
// place, as the report would name it, to `destino`; nothing at any other
// time.
void AnadirLugarDelTestEnCurso(std::string& destino);

// The result test made after every operation that can fail. The place is
// named for the report as "fase/operacion fichero", e.g.
// "ProcesoDeCarga/AbrirLectura Almacen.dat"; it is put together only when
// the test fails. Held printer bytes are sent first, so that their failure
// is caught here too.
// Inline, so that a test that passes (many times per order) is two loads
// and one call, without the place's six words passed.
inline void Verificar(std::string_view fase, std::string_view operacion,
                      std::string_view fichero = {}) {
  if (devolucion::ConQueVaciar() || fallo_detalle::codigo_pendiente != 0) [[unlikely]]
    fallo_detalle::VerificarTodo(fase, operacion, fichero);
}

// A number the place names after the file, as "(pedido 3, cliente 9)".
struct DatoDelLugar {
  std::string_view nombre;
  long valor;
};
namespace fallo_detalle {
void VerificarTodo(std::string_view fase, std::string_view operacion, std::string_view fichero,
                   std::initializer_list<DatoDelLugar> datos);
}  // namespace fallo_detalle
// The same test, for a place that also names some numbers after the file:
// "ProcesoDePedidos/LeerCliente Clientes.dat (pedido 3, cliente 9)".
inline void Verificar(std::string_view fase, std::string_view operacion, std::string_view fichero,
                      std::initializer_list<DatoDelLugar> datos) {
  if (devolucion::ConQueVaciar() || fallo_detalle::codigo_pendiente != 0) [[unlikely]]
    fallo_detalle::VerificarTodo(fase, operacion, fichero, datos);
}

// Writes "Runtime error NNN at LUGAR." and ends the program with the code.
[[noreturn]] void ErrorDeEjecucion(std::uint16_t codigo, std::string_view lugar);

// Ends the run as Ctrl-Break does: "^C", a line end, exit status 255.
[[noreturn]] void FinPorInterrupcion();

// Ends the run with the exit status `codigo` and no report, the terminal
// given back as at the normal end: for a run the user stopped before it
// changed anything.
[[noreturn]] void TerminarSinCambios(int codigo);

// The normal end: the terminal brought in line with the screen, then
// everything the run took given back.
void FinDeEjecucion();

// The report line itself, without the line end.
std::string_view TextoDeInforme(std::uint16_t codigo, std::string_view lugar, char (&destino)[256]);
