#include "sistema/fallo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "consola/consola.h"
#include "sistema/errores.h"
#include "sistema/impresora.h"
#include "sistema/registros.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

namespace {

std::uint16_t pendiente = 0;

[[noreturn]] void Terminar(int codigo) {
#ifdef ALMACEN_EN_PROCESO
  throw FinDelPrograma{codigo};
#else
  std::exit(codigo);
#endif
}

}  // namespace

#ifdef ALMACEN_EN_PROCESO
void ReiniciarConsola();
void ReiniciarImpresora();
void SoltarCerrojo();
void ReiniciarHostParaOtraEjecucion() {
  pendiente = 0;
  ReiniciarConsola();
  ReiniciarImpresora();
  SoltarCerrojo();
}
#endif

void Fallar(std::uint16_t codigo) {
  if (pendiente == 0) pendiente = codigo;
}

std::uint16_t CodigoPendiente() { return pendiente; }

void Verificar(std::string_view fase, std::string_view operacion,
               std::string_view fichero) {
  VaciarImpresora();
  if (pendiente == 0) return;
  std::string lugar(fase);
  lugar += '/';
  lugar += operacion;
  if (!fichero.empty()) {
    lugar += ' ';
    lugar += fichero;
  }
  ErrorDeEjecucion(pendiente, lugar);
}

std::string_view TextoDeInforme(std::uint16_t codigo, std::string_view lugar,
                                char (&destino)[256]) {
  const int n = std::snprintf(destino, sizeof destino,
                              "Runtime error %03u at %.*s.", codigo,
                              static_cast<int>(lugar.size()), lugar.data());
  return {destino, static_cast<std::size_t>(
                       n < 0 ? 0 : std::min<int>(n, sizeof destino - 1))};
}

void ErrorDeEjecucion(std::uint16_t codigo, std::string_view lugar) {
  MarcarTerminando();
  DescartarTemporal();
  char buf[256];
  const std::string_view informe = TextoDeInforme(codigo, lugar, buf);
  if (SalidaEsConsola()) {
    EscribirEnConsola(informe);
    LineaEnConsola();
    SincronizarConsola();
  } else {
    SincronizarConsola();
    std::string linea(informe);
    linea += "\r\n";
    sistema::EscribirTodo(STDOUT_FILENO, linea.data(), linea.size());
  }
  RestaurarTerminal();
  // A print command's own words on why it failed, under the report.
  MostrarErroresDeLaOrden();
  Terminar(codigo);
}

void FinPorInterrupcion() {
  MarcarTerminando();
  DescartarTemporal();
  EscribirEnConsola("^C");
  LineaEnConsola();
  SincronizarConsola();
  RestaurarTerminal();
  Terminar(codigo::Interrupcion);
}
