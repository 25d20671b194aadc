// Running the real program for the reliability tests: keys from a file,
// standard output and error caught, no terminal at all (a session of its
// own), optionally with the fault injector loaded; and the representative
// run that the tests share.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "pruebas/apoyo/registros.h"

namespace fiabilidad {

// The binary under test ($ALMACEN_PROGRAMA, else the one built with the
// tests) and the injector library; empty when not there.
std::string Programa();
std::string Inyector();

// The child's environment: a UTF-8 locale, a plain PATH, the sanitizers'
// option variables of the test process; with the injector, LD_PRELOAD and
// the address sanitizer told that it does not come first.
std::map<std::string, std::string> EntornoBase(bool con_inyector);

struct Lanzamiento {
  std::string directorio;
  std::string teclas;                          // all of standard input
  std::map<std::string, std::string> entorno;  // the whole environment
  std::chrono::milliseconds limite{20000};     // then it counts as hung
};

struct Resultado {
  bool terminado = false;  // false: still running at the limit, killed
  int codigo = -1;         // exit status; -1 when a signal ended it
  int senal = 0;
  std::string salida;   // standard output
  std::string errores;  // standard error
  std::string Descripcion() const;
};

// Runs the program to its end. Safe to call from several threads.
Resultado Ejecutar(const Lanzamiento& l);

// The representative run: products (two of them with codes that have no
// slot), clients, accepted and refused orders with the refused letters on
// a printer that is a file, an order passed over, two supply letters.
struct Escenario {
  std::string almacen;  // "Almacen.dat" before the run
  std::string pedidos;
  std::string clientes;
  std::string impresora_previa;  // what the printer file already holds
  std::string teclas;            // the Enters and the menu key, exactly
  std::string almacen_nuevo;     // "Almacen.dat" after a complete run
};
Escenario Representativo();

// Writes the scenario's files into a directory; the printer is the file
// "impresora.txt" there.
void Preparar(const pruebas::DirectorioTemporal& d, const Escenario& e);
inline constexpr const char* kImpresora = "impresora.txt";

// Waits until a file exists (the injector holding the program at a call,
// with FALLO_PAUSA); false after the time limit.
bool EsperarFichero(const std::string& ruta,
                    std::chrono::milliseconds limite = std::chrono::milliseconds(10000));

// The names a run may leave in its directory: the three record files, the
// supply letters, the backup, the lock file, the printer file and the
// history's files. Anything else (a temporary file) is left behind.
bool SoloFicherosDeLaEjecucion(const std::vector<std::string>& nombres,
                               std::string* sobrantes = nullptr);

// The codes and stocks of a stock file's records, "3:30 1:10 ...", for
// messages that say what differs.
std::string CodigosYExistencias(const std::string& almacen);

// One line of the injector's trace.
struct Llamada {
  unsigned long seq = 0;
  std::string tipo;
  std::string clase;
  bool creando = false;
  int fd = -1;
  int banderas = 0;  // of the call, or of the descriptor's open
  std::string ruta;
};
std::vector<Llamada> LeerTraza(const std::string& ruta);

}  // namespace fiabilidad
