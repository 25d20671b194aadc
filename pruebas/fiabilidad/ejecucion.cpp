/*
 * Runs the real program once in a given directory, with its keys read from a file, and reports how
 * it ended and what it wrote. A test takes a scenario from Representativo, writes its files with
 * Preparar, starts a launch from EntornoBase and passes it to Ejecutar, then compares the
 * directory with the stock the scenario expects. EsperarFichero and LeerTraza serve runs that are
 * paused or traced, and the remaining helpers turn results and leftovers into text for failure
 * messages.
 */
#include "pruebas/fiabilidad/ejecucion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/textos.h"

namespace fiabilidad {

using pruebas::Bytes;
using pruebas::NuevoCliente;
using pruebas::NuevoPedido;
using pruebas::NuevoProducto;

std::string Programa() { return pruebas::Programa(); }

std::string Inyector() {
#ifdef ALMACEN_INYECTOR
  return ALMACEN_INYECTOR;
#else
  return "";
#endif
}

// Built from nothing rather than inherited, so the caller's own settings cannot change a run; only
// the sanitizer options pass through. Callers add or overwrite entries afterwards.
std::map<std::string, std::string> EntornoBase(bool con_inyector) {
  std::map<std::string, std::string> e = {{"LANG", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}};
  for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* valor = std::getenv(v)) e[v] = valor;
  if (con_inyector) {
    e["LD_PRELOAD"] = Inyector();
    // The sanitizer runtime wants to be the first library loaded; the
    // injector comes before it and only forwards the calls.
    std::string& asan = e["ASAN_OPTIONS"];
    // Options are joined with a colon: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0", while an unset variable gets the new option
    // alone.
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  }
  return e;
}

std::string Resultado::Descripcion() const {
  std::ostringstream s;
  // The time limit is tested first because Ejecutar fills in neither code nor signal for a run it
  // had to kill itself.
  if (!terminado)
    s << "still running at the time limit (killed)";
  else if (senal != 0)
    s << "killed by signal " << senal << " (" << strsignal(senal) << ")";
  else
    s << "exit status " << codigo;
  if (!salida.empty()) s << "; stdout " << ::testing::PrintToString(salida);
  if (!errores.empty()) s << "; stderr " << ::testing::PrintToString(errores.substr(0, 2000));
  return s.str();
}

namespace {

// A file that cannot be opened reads as empty.
std::string LeerFichero(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

Resultado Ejecutar(const Lanzamiento& l) {
  using pruebas::Arranque;
  using pruebas::Lanzar;
  // Keys and captured output live in a directory of their own, so they never show up among the
  // names SoloFicherosDeLaEjecucion checks in the run's directory.
  pruebas::DirectorioTemporal io;
  io.Escribir("teclas", l.teclas);
  const std::string programa = Programa();

  Arranque a;
  a.argumentos = {programa};
  a.entorno.assign(l.entorno.begin(), l.entorno.end());
  a.directorio = l.directorio;
  a.entrada = io.Ruta("teclas");
  a.salida = io.Ruta("salida");
  a.errores = io.Ruta("errores");
  const pid_t pid = Lanzar(a);

  Resultado r;
  const auto fin = std::chrono::steady_clock::now() + l.limite;
  int estado = 0;
  // The wait between polls doubles from 200 microseconds while it is below 5 ms, so it settles at
  // 6.4 ms: short runs are noticed quickly and long ones cost little.
  auto pausa = std::chrono::microseconds(200);
  while (true) {
    const pid_t w = waitpid(pid, &estado, WNOHANG);
    if (w == pid) {
      r.terminado = true;
      break;
    }
    if (std::chrono::steady_clock::now() > fin) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it reaps the child before its
      // output is read.
      waitpid(pid, &estado, 0);
      break;
    }
    std::this_thread::sleep_for(pausa);
    if (pausa < std::chrono::milliseconds(5)) pausa *= 2;
  }
  if (r.terminado) {
    // A signal sent by a test also counts as an ended run: code -1 with senal set, which is how a
    // deliberate kill differs from the time limit.
    r.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    r.senal = WIFSIGNALED(estado) ? WTERMSIG(estado) : 0;
  }
  r.salida = LeerFichero(io.Ruta("salida"));
  r.errores = LeerFichero(io.Ruta("errores"));
  return r;
}

Escenario Representativo() {
  Escenario e;
  // Product 1 is brought down to its minimum (a supply letter), 5 stands
  // at its minimum from the start (another), 2 and 5 get refused orders,
  // 3 an accepted one; 120 and 0 have no slot and are copied back after
  // the others, in the order they stood.
  const std::vector<Producto> antes = {
      NuevoProducto({.codigo = 3, .nombre = "Bisagras", .existencias = 30}),
      NuevoProducto({.codigo = 120, .nombre = "Fuera", .existencias = 1}),
      NuevoProducto({.codigo = 1, .nombre = "Tornillos", .existencias = 10}),
      NuevoProducto({.codigo = 2, .nombre = "Tuercas", .existencias = 20}),
      NuevoProducto({.codigo = 0, .nombre = "Cero", .existencias = 2}),
      NuevoProducto({.codigo = 5, .nombre = "Arandelas", .minimo = 7, .existencias = 7}),
  };
  // Must agree with the orders below: 10 - 6 = 4 for product 1 and 30 - 1 = 29 for product 3. The
  // two-run tests patch the third record and expect product 3 there.
  const std::vector<Producto> despues = {
      NuevoProducto({.codigo = 1, .nombre = "Tornillos", .existencias = 4}),
      NuevoProducto({.codigo = 2, .nombre = "Tuercas", .existencias = 20}),
      NuevoProducto({.codigo = 3, .nombre = "Bisagras", .existencias = 29}),
      NuevoProducto({.codigo = 5, .nombre = "Arandelas", .minimo = 7, .existencias = 7}),
      NuevoProducto({.codigo = 120, .nombre = "Fuera", .existencias = 1}),
      NuevoProducto({.codigo = 0, .nombre = "Cero", .existencias = 2}),
  };
  e.almacen = Bytes(antes);
  e.almacen_nuevo = Bytes(despues);
  e.pedidos = Bytes(std::vector<Pedido>{
      NuevoPedido(1, 1, 6),    // accepted, leaves the minimum
      NuevoPedido(2, 2, 30),   // refused: letter to the printer
      NuevoPedido(120, 1, 5),  // passed over
      NuevoPedido(3, 3, 1),    // accepted
      NuevoPedido(5, 2, 1),    // refused
  });
  e.clientes = Bytes(std::vector<Cliente>{
      NuevoCliente({.nombre = "Comercial Ibáñez", .referencia = "CLI-01"}),
      NuevoCliente({.nombre = "Suministros Peña", .referencia = "CLI-02"}),
      NuevoCliente({.nombre = "Obras Muñoz", .referencia = "CLI-03"}),
  });
  e.impresora_previa = "letters of an earlier run\r\n";
  // Initialization, load, the menu (printer), one Enter per handled order
  // (four), the end of the order run, supply letters, write-back.
  e.teclas = "\r\r2\r\r\r\r\r\r\r";
  return e;
}

// Aprovisi.dat is not written, so tests can take its presence as proof that a run got past the
// load.
void Preparar(const pruebas::DirectorioTemporal& d, const Escenario& e) {
  d.Escribir("Almacen.dat", e.almacen);
  d.Escribir("Pedidos.dat", e.pedidos);
  d.Escribir("Clientes.dat", e.clientes);
  d.Escribir(kImpresora, e.impresora_previa);
}

bool EsperarFichero(const std::string& ruta, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (access(ruta.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Names must match exactly, so a temporary such as ".Almacen.bak.nuevo-unica1" counts as left
// behind. Permitted files may be absent. Leftovers are appended to sobrantes, which may be null.
bool SoloFicherosDeLaEjecucion(const std::vector<std::string>& nombres, std::string* sobrantes) {
  static const char* const kPermitidos[] = {
      "Almacen.dat",       "Pedidos.dat",           "Clientes.dat",          "Aprovisi.dat",
      "Almacen.bak",       ".Almacen.dat.cerrojo",  kImpresora,              ".Almacen.historia",
      ".Almacen.historia-wal", ".Almacen.historia-shm", ".Almacen.copias"};
  bool bien = true;
  for (const auto& n : nombres) {
    if (std::find(std::begin(kPermitidos), std::end(kPermitidos), n) != std::end(kPermitidos))
      continue;
    bien = false;
    if (sobrantes) *sobrantes += n + " ";
  }
  return bien;
}

// Gives "1:4 2:20 3:29 5:7 120:1 0:2" for the representative new stock, in file order.
std::string CodigosYExistencias(const std::string& almacen) {
  std::string r;
  for (size_t i = 0; i + sizeof(Producto) <= almacen.size(); i += sizeof(Producto)) {
    Producto p{};
    std::memcpy(&p, almacen.data() + i, sizeof p);
    r += (r.empty() ? "" : " ") + std::to_string(p.Codigo) + ":" +
         std::to_string(p.Existencias.Valor());
  }
  // A trailing partial record is reported by its size, so a cut file does not look like a whole
  // one.
  if (almacen.size() % sizeof(Producto) != 0)
    r += " and " + std::to_string(almacen.size() % sizeof(Producto)) + " bytes";
  return r;
}

std::vector<Llamada> LeerTraza(const std::string& ruta) {
  std::vector<Llamada> r;
  std::ifstream f(ruta);
  std::string linea;
  while (std::getline(f, linea)) {
    std::istringstream s(linea);
    Llamada l;
    int creando = 0;
    s >> l.seq >> l.tipo >> l.clase >> creando >> l.fd >> l.banderas;
    // The path takes the rest of the line, so it may contain spaces.
    std::getline(s >> std::ws, l.ruta);
    l.creando = creando != 0;
    r.push_back(l);
  }
  return r;
}

}  // namespace fiabilidad
