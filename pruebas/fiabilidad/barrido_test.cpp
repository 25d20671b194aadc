// The fault sweep: a complete, representative run is made once to list
// every call it makes on its files and devices; then once more for each
// of those calls and each of four errors (and for a write, a short write),
// with that one call failing. Each run must end as the failure demands:
// its code, a report that names the step, the stock file whole (old or
// new, never a part), no temporary file left, what was printed still
// there, and on a terminal the terminal's settings as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;

struct Error {
  const char* nombre;
  int numero;
};
const Error kSinEspacio = {"ENOSPC", ENOSPC};
const Error kErrorDeEs = {"EIO", EIO};
const Error kAccesoDenegado = {"EACCES", EACCES};
const Error kDemasiadosFicheros = {"EMFILE", EMFILE};
// A write that takes only half of its bytes and reports it.
const Error kCorto = {"CORTO", 0};

// The system's code for an error, as the one table of the host layer
// gives it: no room is a full directory when creating and a full disk
// otherwise; an I/O error is a read fault when reading and a write fault
// otherwise.
int CodigoDe(int error, bool creando, bool leyendo) {
  switch (error) {
    case EACCES:
      return 5;
    case EMFILE:
      return 4;
    case ENOSPC:
      return creando ? 5 : 101;
    case EIO:
      return leyendo ? 161 : 160;
  }
  return 162;
}

// How a run with one failed call must end.
struct Esperado {
  enum class Fin { Completo, Codigo, Interrupcion };
  Fin fin = Fin::Codigo;
  int codigo = 0;
  std::string fichero;         // the report's location names it
  std::string fase;            // the report's location starts with it
  bool almacen_nuevo = false;  // the new stock file was already in place
  bool o_completo = false;     // getting round the failure is right too
  // The old stock may stay under the backup's second name, which the next
  // load settles: a failure after the new stock took its name.
  bool segundo_nombre = false;
};

// Where the phases that write stand in the trace.
struct Hitos {
  unsigned long aprovisi = 0;       // the last call on the supply letters
  unsigned long actualizacion = 0;  // the write-back's first call on the stock file
  unsigned long temporal = 0;       // the temporary stock file is created
  unsigned long renombrado = 0;     // it takes the old one's place
  unsigned long copia = 0;          // the backup takes the old stock, after that
  unsigned long pedidos = 0;        // the order run opens the orders file
};

Hitos HitosDe(const std::vector<Llamada>& traza) {
  Hitos h;
  for (const Llamada& c : traza) {
    if (c.clase == "aprovisi") h.aprovisi = c.seq;
    if (c.clase == "almacen" && h.aprovisi != 0 && h.actualizacion == 0) h.actualizacion = c.seq;
    // The load's probe of the directory is a creation too; the write-back's
    // temporary file is the last one.
    if (c.clase == "almacen" && c.tipo == "open" && c.creando) h.temporal = c.seq;
    if (c.clase == "almacen" && c.tipo == "rename") h.renombrado = c.seq;
    if (c.clase == "copia" && c.tipo == "rename") h.copia = c.seq;
    // The load reads the orders file once for its hash; the order run's
    // open is the last one.
    if (c.clase == "pedidos" && c.tipo == "open") h.pedidos = c.seq;
  }
  return h;
}

// The calls the sweep makes fail. Standard output gets nothing in a
// complete run, and with no terminal the open of /dev/tty fails anyway.
bool SeBarre(const Llamada& c) {
  static const std::set<std::string> kClases = {"almacen",  "directorio", "pedidos",  "clientes",
                                                "aprovisi", "impresora",  "terminal", "cerrojo"};
  return kClases.count(c.clase) && !(c.clase == "terminal" && c.tipo == "open");
}

Esperado Oraculo(const Llamada& c, int error, const Hitos& h, const std::string& impresora) {
  Esperado x;
  const bool leyendo = c.tipo == "read" || c.tipo == "lseek" || c.tipo == "fstat";
  x.codigo = CodigoDe(error, c.creando, leyendo);
  x.almacen_nuevo = h.renombrado != 0 && c.seq > h.renombrado;

  if (c.clase == "terminal") {
    // A partial write to the terminal is continued; a failed one, or the
    // keyboard gone, ends the run as at the end of input.
    x.fin = error == 0 ? Esperado::Fin::Completo : Esperado::Fin::Interrupcion;
    return x;
  }
  // A short write to a file is a full disk. Where the program continues
  // it instead (a text file, the printer as a file), nothing may be lost.
  if (error == 0) {
    x.codigo = 101;
    x.o_completo = c.clase != "almacen";
  }
  if (c.clase == "impresora") {
    // Nothing about the printer is opened before it is chosen: each of its
    // failures is reported by the order run, a letter's at the letter and
    // the flush and close of the file at the order run's end.
    x.fichero = impresora;
    x.fase = c.tipo == "write" ? "CartaRechazo" : "ProcesoDePedidos";
    // A refused printer is one that is not ready.
    if (c.tipo == "open" && error == EACCES) x.codigo = 152;
    // The printer file must be appended to; a run that gets round the
    // failure and still appends is right too.
    if (c.tipo == "fstat") x.o_completo = true;
    return x;
  }
  if (c.clase == "directorio" && c.seq > h.aprovisi && c.seq < h.actualizacion) {
    // The directory of the new supply letters, flushed before the
    // write-back starts.
    x.fichero = "Aprovisi.dat";
    x.fase = "ProcesoDeAprovisionamiento";
    if (c.tipo == "close") x.fin = Esperado::Fin::Completo;
    return x;
  }
  if (c.clase == "directorio" &&
      ((c.seq > h.temporal && c.seq < h.renombrado) || (h.copia != 0 && c.seq > h.copia))) {
    // The flushes of the backup's second name, before the new stock takes
    // its name, and of the backup's rename after: a failure costs only the
    // backup.
    x.fin = Esperado::Fin::Completo;
    return x;
  }
  if (c.clase == "cerrojo") {
    // The run's lock file, opened or created and locked at the load; the
    // report names it (".Almacen.dat.cerrojo").
    x.fichero = "Almacen.dat";
    x.fase = "ProcesoDeCarga";
    // Closing it happens only at the end, where nothing is lost.
    if (c.tipo == "close") x.fin = Esperado::Fin::Completo;
    return x;
  }
  if (c.clase == "directorio" && x.almacen_nuevo && c.tipo != "close") {
    // The flush after the new stock took its name: the report says so.
    x.fichero = "Almacen.dat (the new file is in place but may not be on disk yet)";
    x.fase = "ProcesoDeActualizacion";
    x.segundo_nombre = true;
    return x;
  }
  if (c.clase == "almacen" || c.clase == "directorio") {
    x.fichero = "Almacen.dat";
    // Before the write-back: the load, with its lock, the probe of the
    // directory (a temporary file that the directory refuses ends the run
    // there) and the removal of leftovers.
    x.fase = (h.actualizacion != 0 && c.seq >= h.actualizacion) ? "ProcesoDeActualizacion"
                                                                : "ProcesoDeCarga";
    if (c.clase == "directorio" && c.tipo == "close") {
      // Closing a directory only read loses nothing.
      x.fin = Esperado::Fin::Completo;
    }
    return x;
  }
  static const std::map<std::string, std::pair<std::string, std::string>> kFicheros = {
      {"pedidos", {"Pedidos.dat", "ProcesoDePedidos"}},
      {"clientes", {"Clientes.dat", "ProcesoDePedidos"}},
      {"aprovisi", {"Aprovisi.dat", "ProcesoDeAprovisionamiento"}}};
  const auto& [fichero, fase] = kFicheros.at(c.clase);
  x.fichero = fichero;
  x.fase = fase;
  // The load's pass over the orders file, for the warning of orders
  // already applied.
  if (c.clase == "pedidos" && c.seq < h.pedidos) x.fase = "ProcesoDeCarga";
  return x;
}

// What a complete run leaves, taken from the run that made the trace.
struct Referencia {
  Escenario escenario;
  std::string impresion;  // what the complete run printed
  std::string aprovisi;
};

// The report a failed run leaves: "Runtime error NNN at FASE/PASO FICHERO."
struct Informe {
  int codigo = -1;
  std::string lugar;
};
std::optional<Informe> LeerInforme(const std::string& texto) {
  // The place may hold full stops ("Almacen.dat"); the report's own one is
  // followed by the line end, or on a screen by blanks.
  static const std::regex forma(
      "Runtime error ([0-9]{3}) at ([A-Za-z]+/[A-Za-z]+(?: [^\r\n]*?)?)\\.(?=\\s|$)");
  std::smatch m;
  if (!std::regex_search(texto, m, forma)) return std::nullopt;
  return Informe{std::stoi(m[1]), m[2]};
}

// What a run left behind: its trace.
struct Rastro {
  int codigo = -1;
  int senal = 0;
  bool terminado = false;
  std::string informe;  // where the report can be read
  std::string almacen, impresora, aprovisi;
  std::vector<std::string> nombres;
};

// Judges what a run left against what it must; "" when right.
std::string Juzgar(const Esperado& x, const Rastro& h, const Referencia& ref) {
  std::ostringstream mal;
  if (!h.terminado) return "did not end (hung)";
  if (h.senal != 0) return "killed by signal " + std::to_string(h.senal);
  std::vector<std::string> nombres;
  for (const std::string& n : h.nombres)
    if (!x.segundo_nombre || !n.starts_with(".Almacen.bak.nuevo-")) nombres.push_back(n);
  if (std::string sobrantes; !SoloFicherosDeLaEjecucion(nombres, &sobrantes))
    mal << "left behind: " << sobrantes << "; ";
  // What was printed stays printed: the earlier bytes, then the first
  // part of what a complete run prints.
  const std::string& previa = ref.escenario.impresora_previa;
  const std::string impreso = h.impresora.substr(std::min(h.impresora.size(), previa.size()));
  if (h.impresora.compare(0, previa.size(), previa) != 0 ||
      ref.impresion.compare(0, impreso.size(), impreso) != 0)
    mal << "the printer file does not hold what it held plus part of the letters ("
        << h.impresora.size() << " bytes); ";

  // What keeps a complete run from counting as one; "" when it is one.
  std::string incompleto;
  if (h.codigo != 0) incompleto += "exit " + std::to_string(h.codigo) + ", ";
  if (LeerInforme(h.informe)) incompleto += "a failure report, ";
  if (h.almacen != ref.escenario.almacen_nuevo) incompleto += "the stock file not the new one, ";
  if (h.impresora != previa + ref.impresion)
    incompleto += "the printer file not the earlier bytes and all the letters, ";
  if (h.aprovisi != ref.aprovisi) incompleto += "Aprovisi.dat not whole, ";
  if (x.fin == Esperado::Fin::Completo) {
    if (!incompleto.empty()) mal << "a complete run was due, got " << incompleto;
    return mal.str();
  }
  if (x.o_completo && h.codigo == 0) {
    if (!incompleto.empty()) mal << "the failure neither reported nor got round: " << incompleto;
    return mal.str();
  }

  const std::string& almacen_debido =
      x.almacen_nuevo ? ref.escenario.almacen_nuevo : ref.escenario.almacen;
  if (h.almacen != almacen_debido)
    mal << "the stock file holds " << h.almacen.size() << " bytes, not the "
        << (x.almacen_nuevo ? "new" : "old") << " content; ";

  if (x.fin == Esperado::Fin::Interrupcion) {
    if (h.codigo != 255) mal << "exit " << h.codigo << ", expected 255; ";
    if (LeerInforme(h.informe)) mal << "a report where none is due; ";
    return mal.str();
  }
  if (h.codigo != x.codigo) mal << "exit " << h.codigo << ", expected " << x.codigo << "; ";
  const auto informe = LeerInforme(h.informe);
  if (!informe) {
    mal << "no report line; ";
    return mal.str();
  }
  if (informe->codigo != h.codigo) mal << "the report says " << informe->codigo << "; ";
  if (informe->lugar.rfind(x.fase + "/", 0) != 0)
    mal << "the report's place \"" << informe->lugar << "\" is not in " << x.fase << "; ";
  if (!x.fichero.empty() && informe->lugar.find(x.fichero) == std::string::npos)
    mal << "the report's place \"" << informe->lugar << "\" does not name " << x.fichero << "; ";
  // No other run holds the lock here.
  if (informe->lugar.find("in use by another run") != std::string::npos)
    mal << "the report's place \"" << informe->lugar << "\" blames another run; ";
  return mal.str();
}

Rastro RastroDe(const DirectorioTemporal& d) {
  Rastro h;
  h.nombres = d.Nombres();
  h.almacen = d.Existe("Almacen.dat") ? d.Leer("Almacen.dat") : "";
  h.impresora = d.Leer(kImpresora);
  h.aprovisi = d.Existe("Aprovisi.dat") ? d.Leer("Aprovisi.dat") : "";
  return h;
}

std::map<std::string, std::string> EntornoDeFallo(const DirectorioTemporal& d, const Llamada& c,
                                                  unsigned vez, const char* error,
                                                  const std::string& informe,
                                                  std::map<std::string, std::string> e) {
  e["LPT1"] = d.Ruta(kImpresora);
  e["FALLO_TIPO"] = c.tipo;
  e["FALLO_CLASE"] = c.clase;
  e["FALLO_VEZ"] = std::to_string(vez);
  e["FALLO_ERRNO"] = error;
  e["FALLO_INFORME"] = informe;
  return e;
}

// Checks that the injector reached the call the trace numbered, so the
// run went the same way as the traced one up to the fault.
std::string ComprobarInyeccion(const std::string& informe, const Llamada& c) {
  if (informe.empty()) return "the failing call was never reached; ";
  std::istringstream s(informe);
  std::string tipo, clase;
  unsigned long vez = 0, seq = 0;
  s >> tipo >> clase >> vez >> seq;
  if (seq != c.seq)
    return "the run went another way: the call was number " + std::to_string(seq) + ", traced as " +
           std::to_string(c.seq) + "; ";
  return "";
}

// One case of the sweep: a call of the trace, its number among the calls
// of its kind and class, and an error.
struct Caso {
  Llamada llamada;
  unsigned vez;
  const Error* error;
};

std::vector<Caso> CasosDe(const std::vector<Llamada>& traza,
                          const std::function<bool(const Llamada&)>& barrer,
                          const std::function<std::vector<const Error*>(const Llamada&)>& errores) {
  std::map<std::pair<std::string, std::string>, unsigned> veces;
  std::vector<Caso> casos;
  for (const Llamada& c : traza) {
    const unsigned vez = ++veces[{c.tipo, c.clase}];
    if (!barrer(c)) continue;
    for (const Error* e : errores(c)) casos.push_back({c, vez, e});
  }
  return casos;
}

// The four errors, and for a write also the short write.
std::vector<const Error*> TodosLosErrores(const Llamada& c) {
  std::vector<const Error*> r = {&kSinEspacio, &kErrorDeEs, &kAccesoDenegado, &kDemasiadosFicheros};
  if (c.tipo == "write") r.push_back(&kCorto);
  return r;
}

// Runs `hacer(i)` for i in 0..n-1 on every processor.
void EnParalelo(size_t n, const std::function<void(size_t)>& hacer) {
  std::atomic<size_t> siguiente{0};
  std::vector<std::thread> hilos;
  const unsigned cuantos = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < cuantos; ++t)
    hilos.emplace_back([&] {
      for (size_t i; (i = siguiente++) < n;) hacer(i);
    });
  for (auto& h : hilos) h.join();
}

// What one run of the sweep came to: the injector's line ("" when the
// call was never reached) and what was wrong ("" when nothing).
struct Desenlace {
  std::string inyeccion;
  std::string veredicto;
};

// Runs every case on every processor and tallies the outcomes by kind and
// class; prints the figures and fails the test for each wrong outcome.
void Barrer(const char* titulo, size_t llamadas, const std::vector<Caso>& casos,
            const std::function<Desenlace(const Caso&)>& correr) {
  struct Cifras {
    int ejecuciones = 0;
    int inyectados = 0;
    int mal = 0;
  };
  std::mutex m;
  std::map<std::string, Cifras> por_tipo;
  std::vector<std::string> fallos;
  EnParalelo(casos.size(), [&](size_t i) {
    const Caso& caso = casos[i];
    Desenlace d;
    try {
      d = correr(caso);
    } catch (const std::exception& e) {
      d.veredicto = std::string("could not run: ") + e.what();
    }
    std::lock_guard<std::mutex> cerrojo(m);
    Cifras& c = por_tipo[caso.llamada.tipo + " " + caso.llamada.clase];
    ++c.ejecuciones;
    if (!d.inyeccion.empty()) ++c.inyectados;
    if (!d.veredicto.empty()) {
      ++c.mal;
      fallos.push_back("call " + std::to_string(caso.llamada.seq) + " (" + caso.llamada.tipo +
                       " #" + std::to_string(caso.vez) + " on " + caso.llamada.clase + " " +
                       caso.llamada.ruta + ") with " + caso.error->nombre + ": " + d.veredicto);
    }
  });

  Cifras total;
  std::cout << titulo << ": " << llamadas << " calls of a complete run\n"
            << "  " << std::left << std::setw(22) << "kind/class" << std::right << std::setw(6)
            << "runs" << std::setw(10) << "injected" << std::setw(7) << "wrong"
            << "\n";
  for (const auto& [tipo, c] : por_tipo) {
    std::cout << "  " << std::left << std::setw(22) << tipo << std::right << std::setw(6)
              << c.ejecuciones << std::setw(10) << c.inyectados << std::setw(7) << c.mal << "\n";
    total.ejecuciones += c.ejecuciones;
    total.inyectados += c.inyectados;
    total.mal += c.mal;
  }
  std::cout << "  runs made " << total.ejecuciones << ", faults injected " << total.inyectados
            << ", runs whose outcome was wrong " << total.mal << "\n";
  std::sort(fallos.begin(), fallos.end());
  std::ostringstream lista;
  for (const auto& f : fallos) lista << "  " << f << "\n";
  EXPECT_EQ(fallos.size(), 0u) << "runs whose outcome was wrong:\n" << lista.str();
}

class Barrido : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    ref_.escenario = Representativo();
  }

  // The traced complete run; it is itself checked against the expected
  // stock file.
  std::vector<Llamada> Trazar() {
    DirectorioTemporal d, t;
    Preparar(d, ref_.escenario);
    Lanzamiento l;
    l.directorio = d.Ruta();
    l.teclas = ref_.escenario.teclas;
    l.entorno = EntornoBase(true);
    l.entorno["LPT1"] = d.Ruta(kImpresora);
    l.entorno["FALLO_TRAZA"] = t.Ruta("traza");
    const Resultado r = Ejecutar(l);
    EXPECT_EQ(r.codigo, 0) << r.Descripcion();
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(d.Leer("Almacen.dat"), ref_.escenario.almacen_nuevo);
    const std::string impreso = d.Leer(kImpresora);
    EXPECT_EQ(
        impreso.compare(0, ref_.escenario.impresora_previa.size(), ref_.escenario.impresora_previa),
        0);
    ref_.impresion = impreso.substr(ref_.escenario.impresora_previa.size());
    size_t lineas = 0;
    for (size_t p = 0; (p = ref_.impresion.find("\r\n", p)) != std::string::npos; p += 2) ++lineas;
    EXPECT_EQ(lineas, 24u) << "two letters of twelve lines";
    ref_.aprovisi = d.Leer("Aprovisi.dat");
    return LeerTraza(t.Ruta("traza"));
  }

  Referencia ref_;
};

TEST_F(Barrido, EveryFailingCallEndsAsItShould) {
  const std::vector<Llamada> traza = Trazar();
  ASSERT_FALSE(HasFailure()) << "the traced run itself is wrong";
  const Hitos hitos = HitosDe(traza);
  ASSERT_NE(hitos.renombrado, 0u) << "no rename of the stock file in the trace";
  ASSERT_GT(hitos.temporal, hitos.actualizacion)
      << "the temporary stock file is not made by the write-back";
  const std::vector<Caso> casos = CasosDe(traza, SeBarre, TodosLosErrores);

  Barrer("Fault sweep (keys from a file, no terminal)", traza.size(), casos, [&](const Caso& caso) {
    DirectorioTemporal d, t;
    Preparar(d, ref_.escenario);
    Lanzamiento l;
    l.directorio = d.Ruta();
    l.teclas = ref_.escenario.teclas;
    l.entorno = EntornoDeFallo(d, caso.llamada, caso.vez, caso.error->nombre, t.Ruta("informe"),
                               EntornoBase(true));
    const Resultado r = Ejecutar(l);
    Rastro h = RastroDe(d);
    h.terminado = r.terminado;
    h.codigo = r.codigo;
    h.senal = r.senal;
    h.informe = r.salida;
    Desenlace x;
    x.inyeccion = t.Existe("informe") ? t.Leer("informe") : "";
    x.veredicto =
        ComprobarInyeccion(x.inyeccion, caso.llamada) +
        Juzgar(Oraculo(caso.llamada, caso.error->numero, hitos, d.Ruta(kImpresora)), h, ref_);
    if (!r.errores.empty())
      x.veredicto += "wrote to standard error: " + r.errores.substr(0, 500) + "; ";
    // A report that is due goes alone to standard output.
    if (!r.salida.empty() &&
        !std::regex_match(r.salida, std::regex("Runtime error [0-9]{3} at [^\r\n]+\\.\r\n")))
      x.veredicto +=
          "standard output holds more than the report: " + ::testing::PrintToString(r.salida) +
          "; ";
    if (!x.veredicto.empty()) x.veredicto += "[" + r.Descripcion() + "]";
    return x;
  });
}

// SIGKILL at every call of the run: the run is held at the call and
// killed there. The stock file is then the old one or the whole new one,
// as the call stands before or after the rename, and whatever the killed
// run left beside it (its temporary file, the probe) is removed by the
// next run, which completes.
TEST_F(Barrido, ASigkillAtEveryCallLeavesTheStockWholeAndTheNextRunCleans) {
  const std::vector<Llamada> traza = Trazar();
  ASSERT_FALSE(HasFailure()) << "the traced run itself is wrong";
  const Hitos hitos = HitosDe(traza);
  ASSERT_NE(hitos.renombrado, 0u) << "no rename of the stock file in the trace";
  static const Error kMatar = {"SIGKILL", 0};
  const std::vector<Caso> casos =
      CasosDe(traza, SeBarre, [](const Llamada&) { return std::vector<const Error*>{&kMatar}; });
  std::atomic<int> con_restos{0};

  Barrer("SIGKILL at every call", traza.size(), casos, [&](const Caso& caso) {
    DirectorioTemporal d, t;
    Preparar(d, ref_.escenario);
    Lanzamiento l;
    l.directorio = d.Ruta();
    l.teclas = ref_.escenario.teclas;
    l.entorno =
        EntornoDeFallo(d, caso.llamada, caso.vez, "0", t.Ruta("informe"), EntornoBase(true));
    l.entorno["FALLO_PAUSA"] = t.Ruta("pausa");
    auto muerto = std::async(std::launch::async, [&] { return Ejecutar(l); });
    Desenlace x;
    if (EsperarFichero(t.Ruta("pausa"))) {
      const pid_t pid = static_cast<pid_t>(std::stol(t.Leer("pausa")));
      ::kill(pid, SIGKILL);
    }
    const Resultado r = muerto.get();
    x.inyeccion = t.Existe("informe") ? t.Leer("informe") : "";
    x.veredicto = ComprobarInyeccion(x.inyeccion, caso.llamada);
    if (r.senal != SIGKILL) x.veredicto += "not killed at the call; ";
    const bool nuevo = caso.llamada.seq > hitos.renombrado;
    const std::string almacen = d.Existe("Almacen.dat") ? d.Leer("Almacen.dat") : "<missing>";
    if (almacen != (nuevo ? ref_.escenario.almacen_nuevo : ref_.escenario.almacen))
      x.veredicto += "the stock file holds " + std::to_string(almacen.size()) + " bytes, not the " +
                     (nuevo ? "new" : "old") + " content; ";
    if (!SoloFicherosDeLaEjecucion(d.Nombres())) ++con_restos;

    // The next run, as a user would make it again. With the new stock in
    // place these orders were applied: it meets the warning, and is told
    // to apply them again (S).
    Lanzamiento otra = l;
    if (nuevo) otra.teclas.insert(1, "S");
    otra.entorno = EntornoBase(false);
    otra.entorno["LPT1"] = d.Ruta(kImpresora);
    const Resultado s = Ejecutar(otra);
    if (s.codigo != 0) x.veredicto += "the next run: " + s.Descripcion() + "; ";
    if (std::string sobrantes; !SoloFicherosDeLaEjecucion(d.Nombres(), &sobrantes))
      x.veredicto += "left behind after the next run: " + sobrantes + "; ";
    if (!nuevo && d.Leer("Almacen.dat") != ref_.escenario.almacen_nuevo)
      x.veredicto += "the next run did not write the new stock; ";
    if (!x.veredicto.empty()) x.veredicto += "[" + r.Descripcion() + "]";
    return x;
  });
  // The sweep reached the calls where a temporary file stands.
  EXPECT_GT(con_restos, 0) << "no kill left a temporary file behind";
}

// The same on a terminal (a pseudo-terminal read by a terminal emulator):
// every write to the terminal and its first read fail with each error;
// and the first call of every other kind and class fails with an I/O
// error, so that each way of failing is seen to give the terminal its
// settings back and to leave the report on the screen.
class BarridoEnTerminal : public Barrido {
 protected:
  const std::string kPrimeraPantalla = "Proceso de inicialización concluido.";

  pruebas::Opciones OpcionesEn(const DirectorioTemporal& d,
                               std::map<std::string, std::string> entorno) const {
    pruebas::Opciones o;
    o.argv = {Programa()};
    o.directorio = d.Ruta();
    o.entorno = std::move(entorno);
    o.entorno["TERM"] = "xterm";
    o.entorno["LPT1"] = d.Ruta(kImpresora);
    return o;
  }

  // Runs the program on the terminal: the keys are typed once the first
  // screen is up (unless the run has ended before it). The screen's rows,
  // one after the other, stand in for standard output.
  struct Fin {
    Rastro rastro;
    bool ajustes = false;
    std::string ajustes_mal;
  };
  Fin Correr(const DirectorioTemporal& d, const pruebas::Opciones& o) const {
    pruebas::TerminalVirtual t(o);
    if (t.EsperarTexto(kPrimeraPantalla, pruebas::Milisegundos(5000)))
      (void)t.Teclear(ref_.escenario.teclas);
    (void)t.EsperarFin(pruebas::Milisegundos(10000));
    Fin f;
    f.rastro = RastroDe(d);
    f.rastro.terminado = t.Terminado();
    f.rastro.codigo = t.CodigoDeSalida();
    f.rastro.senal = t.Senal();
    for (int fila = 1; fila <= pruebas::kFilas; ++fila) f.rastro.informe += t.FilaCompleta(fila);
    const auto a = t.AjustesRestablecidos();
    f.ajustes = a;
    f.ajustes_mal = a.message();
    return f;
  }
};

TEST_F(BarridoEnTerminal, EveryFailureGivesTheTerminalBackAsItWas) {
  std::vector<Llamada> traza;
  std::string ultima_pantalla;
  {
    DirectorioTemporal d, t;
    Preparar(d, ref_.escenario);
    auto e = EntornoBase(true);
    e["FALLO_TRAZA"] = t.Ruta("traza");
    const Fin f = Correr(d, OpcionesEn(d, e));
    ASSERT_EQ(f.rastro.codigo, 0) << "the traced run on the terminal did not complete";
    ASSERT_TRUE(f.ajustes) << f.ajustes_mal;
    ASSERT_EQ(f.rastro.almacen, ref_.escenario.almacen_nuevo);
    ref_.impresion = f.rastro.impresora.substr(ref_.escenario.impresora_previa.size());
    ref_.aprovisi = f.rastro.aprovisi;
    ultima_pantalla = f.rastro.informe;
    traza = LeerTraza(t.Ruta("traza"));
  }
  const Hitos hitos = HitosDe(traza);
  std::set<std::pair<std::string, std::string>> vistos;
  const auto barrer = [&](const Llamada& c) {
    if (c.clase == "terminal")
      return c.tipo == "write" || (c.tipo == "read" && vistos.insert({c.tipo, c.clase}).second);
    return SeBarre(c) && vistos.insert({c.tipo, c.clase}).second;
  };
  const auto errores = [](const Llamada& c) {
    return c.clase == "terminal" ? TodosLosErrores(c) : std::vector<const Error*>{&kErrorDeEs};
  };
  const std::vector<Caso> casos = CasosDe(traza, barrer, errores);
  ASSERT_GT(casos.size(), 20u);

  Barrer("Fault sweep on a terminal", traza.size(), casos, [&](const Caso& caso) {
    DirectorioTemporal d, t;
    Preparar(d, ref_.escenario);
    const auto entorno = EntornoDeFallo(d, caso.llamada, caso.vez, caso.error->nombre,
                                        t.Ruta("informe"), EntornoBase(true));
    const Fin f = Correr(d, OpcionesEn(d, entorno));
    Desenlace x;
    x.inyeccion = t.Existe("informe") ? t.Leer("informe") : "";
    x.veredicto = ComprobarInyeccion(x.inyeccion, caso.llamada) +
                  Juzgar(Oraculo(caso.llamada, caso.error->numero, hitos, d.Ruta(kImpresora)),
                         f.rastro, ref_);
    if (!f.ajustes) x.veredicto += f.ajustes_mal + "; ";
    if (caso.error == &kCorto && caso.llamada.clase == "terminal" &&
        f.rastro.informe != ultima_pantalla)
      x.veredicto += "the last screen is not that of a complete run; ";
    return x;
  });
}

}  // namespace
}  // namespace fiabilidad
