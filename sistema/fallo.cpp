#include "sistema/fallo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sistema/en_proceso.h"
#include "sistema/errores.h"
#include "sistema/final.h"

// The failure stop knows none of the pieces it tidies up after: it walks
// the list of what the run must give back (sistema/final.h), and shows its
// report through what the console lent there.

std::uint16_t fallo_detalle::codigo_pendiente = 0;

namespace {

using fallo_detalle::codigo_pendiente;

// The failure policy's state: the place a pending code is reported at when
// the failed operation named its own (empty: the test's place).
std::string lugar_pendiente;

// The place of the result test running now, while it has the pieces send
// what they hold.
struct LugarDelTest {
  std::string_view fase, operacion, fichero;
  std::initializer_list<DatoDelLugar> datos;
};
const LugarDelTest* test_en_curso = nullptr;

void OlvidarCodigo() {
  codigo_pendiente = 0;
  lugar_pendiente.clear();
}

// Appends the place to `lugar`.
void Armar(const LugarDelTest& l, std::string& lugar) {
  lugar += l.fase;
  lugar += '/';
  lugar += l.operacion;
  if (!l.fichero.empty()) {
    lugar += ' ';
    lugar += l.fichero;
  }
  const char* separador = " (";
  for (const DatoDelLugar& d : l.datos) {
    lugar += separador;
    lugar += d.nombre;
    lugar += ' ';
    lugar += std::to_string(d.valor);
    separador = ", ";
  }
  if (l.datos.size() > 0) lugar += ')';
}

}  // namespace

void Fallar(std::uint16_t codigo) {
  if (codigo_pendiente != 0) return;
  codigo_pendiente = codigo;
  en_proceso::AlReiniciar(en_proceso::Pieza::Fallo, OlvidarCodigo);
}

void FallarEn(std::uint16_t codigo, std::string lugar) {
  if (codigo_pendiente != 0) return;
  Fallar(codigo);
  lugar_pendiente = std::move(lugar);
}

void AnadirLugarDelTestEnCurso(std::string& destino) {
  if (test_en_curso) Armar(*test_en_curso, destino);
}

namespace {

// The failure's place built and reported; kept apart so that the test that
// passes, many times per screen, costs no more than the test itself.
[[noreturn, gnu::noinline, gnu::cold]] void InformarPendiente(const LugarDelTest& l) {
  if (lugar_pendiente.empty()) Armar(l, lugar_pendiente);
  ErrorDeEjecucion(codigo_pendiente, lugar_pendiente);
}

// The pieces send what they hold, knowing the test's place.
[[gnu::noinline]] void VaciarEn(const LugarDelTest& l) {
  test_en_curso = &l;
  devolucion::Vaciar();
  test_en_curso = nullptr;
}

}  // namespace

void fallo_detalle::VerificarTodo(std::string_view fase, std::string_view operacion,
                                  std::string_view fichero) {
  if (devolucion::ConQueVaciar()) VaciarEn({fase, operacion, fichero, {}});
  if (codigo_pendiente != 0) [[unlikely]]
    InformarPendiente({fase, operacion, fichero, {}});
}

void fallo_detalle::VerificarTodo(std::string_view fase, std::string_view operacion,
                                  std::string_view fichero,
                                  std::initializer_list<DatoDelLugar> datos) {
  if (devolucion::ConQueVaciar()) VaciarEn({fase, operacion, fichero, datos});
  if (codigo_pendiente != 0) [[unlikely]]
    InformarPendiente({fase, operacion, fichero, datos});
}

std::string_view TextoDeInforme(std::uint16_t codigo, std::string_view lugar,
                                char (&destino)[256]) {
  const int n = std::snprintf(destino, sizeof destino, "Runtime error %03u at %.*s.", codigo,
                              static_cast<int>(lugar.size()), lugar.data());
  return {destino, static_cast<std::size_t>(n < 0 ? 0 : std::min<int>(n, sizeof destino - 1))};
}

void ErrorDeEjecucion(std::uint16_t codigo, std::string_view lugar) {
  devolucion::EmpezarFinal();
  // A print command still fed is ended before anything else, so that it
  // prints nothing of a run that saves nothing.
  devolucion::Soltar(devolucion::Pieza::Impresora);
  devolucion::Soltar(devolucion::Pieza::Temporal);
  std::string con_notas(lugar);
  con_notas += devolucion::NotasDelInforme();
  char buf[256];
  devolucion::Informar(TextoDeInforme(codigo, con_notas, buf));
  devolucion::Soltar(devolucion::Pieza::Terminal);
  // A print command's own words on why it failed, under the report.
  devolucion::TrasTerminal();
  en_proceso::Terminar(codigo);
}

void FinPorInterrupcion() {
  devolucion::EmpezarFinal();
  devolucion::Soltar(devolucion::Pieza::Impresora);
  devolucion::Soltar(devolucion::Pieza::Temporal);
  devolucion::EscribirEnPantalla("^C");
  devolucion::Linea();
  devolucion::Sincronizar();
  devolucion::Soltar(devolucion::Pieza::Terminal);
  en_proceso::Terminar(codigo::Interrupcion);
}

void FinDeEjecucion() {
  devolucion::Sincronizar();
  devolucion::SoltarTodo();
}

void TerminarSinCambios(int codigo) {
  devolucion::EmpezarFinal();
  FinDeEjecucion();
  en_proceso::Terminar(codigo);
}
