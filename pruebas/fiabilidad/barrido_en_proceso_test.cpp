// The fault sweep inside the process: a complete run is made once through
// the host layer's table of system calls, counting the calls of each
// entry; then once more for every call of every entry, with that one call
// failing (EIO, ENOSPC, and EINTR where the layer retries the call). Each
// run must end as a failure demands: a known code, and a report of that
// code naming the step; the stock file old or new and whole; no temporary
// file left; no descriptor left open. An interrupted call that the layer
// retries must not show at all. The same for the commands of
// almacen-datos that change or read the stock and its history (SQLite's
// calls go through the table too): a failure ends them with a message
// and the usage status, the stock old or new.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comun/ficheros.h"
#include "datos/comandos.h"
#include "programa/secuencia.h"
#include "pruebas/fuzz/entorno.h"
#include "sistema/sistema.h"

namespace {

using sistema::Entrada;

// The whole run of a stored fuzz input: the stock, the orders, the
// clients and the keys of a day that prints its letters to a file.
struct Escenario {
  std::string almacen, pedidos, clientes, teclas;
};

Escenario Cargar() {
  std::ifstream f(std::string(FUZZ_DIR) + "/corpus/ejecucion/completa-impresora", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  bytes.erase(0, 3);  // options, rows, columns: no terminal, a printer file
  std::vector<std::string> partes;
  for (std::size_t p; (p = bytes.find("~~~~")) != std::string::npos && partes.size() < 3;) {
    partes.push_back(bytes.substr(0, p));
    bytes.erase(0, p + 4);
  }
  partes.push_back(bytes);
  partes.resize(4);
  return {partes[0], partes[1], partes[2], partes[3]};
}

struct Rastro {
  fuzz::Resultado r;
  std::string almacen, aprovisi, impresora, copia;
  std::vector<std::string> nombres;
};

Rastro Correr(const Escenario& e, const fuzz::FalloDeLlamada& fallo = {}) {
  fuzz::Preparar();
  fuzz::EscribirFichero(kFicheroAlmacen, e.almacen);
  // An attribute of the stock's, which the new file keeps: its read and
  // its copy are swept too (where the file system keeps none, they are
  // simply not made).
  ::setxattr((fuzz::Directorio() + "/" + kFicheroAlmacen).c_str(), "user.nota", "1", 1, 0);
  fuzz::EscribirFichero(kFicheroPedidos, e.pedidos);
  fuzz::EscribirFichero(kFicheroClientes, e.clientes);
  fuzz::Opciones o;
  o.teclas = e.teclas;
  o.fallo = fallo;
  Rastro h;
  h.r = fuzz::Ejecutar(o, [] { return EjecutarPrograma(); });
  h.almacen = fuzz::LeerFichero(kFicheroAlmacen).value_or("(absent)");
  h.aprovisi = fuzz::LeerFichero(kFicheroAprovisionamiento).value_or("");
  h.impresora = fuzz::LeerFichero("impresora.txt").value_or("");
  h.copia = fuzz::LeerFichero(kFicheroCopia).value_or("(absent)");
  h.nombres = fuzz::Nombres();
  return h;
}

// The codes an error can give: no room is a full directory when creating
// and a full disk otherwise; an I/O error is a read or a write fault.
const std::map<int, std::set<int>> kCodigosDe = {{EIO, {160, 161}}, {ENOSPC, {5, 101}}};

// Calls that cannot fail, and the local time, which fails only for a
// time out of its range (a date shown as unknown), not for a fault of a
// device.
bool NoPuedeFallar(Entrada e) {
  return e == Entrada::umask || e == Entrada::geteuid || e == Entrada::getpagesize ||
         e == Entrada::localtime_r;
}

const char* NombreDeError(int error) {
  return error == EIO ? "EIO" : error == ENOSPC ? "ENOSPC" : "EINTR";
}

// A temporary file whose removal failed stays; the next run removes it.
bool SoloTemporalesPorBorrar(const std::vector<std::string>& nombres, Entrada entrada,
                             bool colocado, std::ostringstream& mal) {
  bool bien = true;
  for (const std::string& n : nombres)
    if (n.find(".nuevo-") != std::string::npos && entrada != Entrada::unlink &&
        !(colocado && n.starts_with(".Almacen.bak.nuevo-"))) {
      mal << "left behind: " << n << "; ";
      bien = false;
    }
  return bien;
}

// Judges a run of the program with one failed call; "" when right.
std::string Juzgar(const Rastro& h, const Rastro& ref, const std::string& viejo, Entrada entrada,
                   int error) {
  std::ostringstream mal;
  if (!h.r.fallo_hecho) mal << "the call was never reached; ";
  // A failure after the new stock took its name leaves the old one under
  // the backup's second name, for the next load to settle.
  const bool colocado = h.r.salida.find("the new file is in place") != std::string::npos;
  SoloTemporalesPorBorrar(h.nombres, entrada, colocado, mal);
  // A failure ends the process, which closes what it had open; a run that
  // goes on closes everything itself.
  if (h.r.codigo == 0 && !h.r.descriptores_cerrados) mal << "a descriptor left open; ";
  if (h.almacen != viejo && h.almacen != ref.almacen)
    mal << "the stock file holds " << h.almacen.size()
        << " bytes, neither the old nor the new content; ";
  const bool completa = h.r.codigo == 0 && h.almacen == ref.almacen && h.aprovisi == ref.aprovisi &&
                        h.impresora == ref.impresora && h.r.salida.empty();
  if (error == EINTR) {
    // A retried call is not seen at all: the backup is made as well.
    if (!completa || h.copia != ref.copia)
      mal << "an interrupted call that is retried changed the run (exit " << h.r.codigo << "); ";
    return mal.str();
  }
  if (h.r.codigo == 0) {
    // The failure was got round: then the run is the complete one.
    if (!completa) mal << "exit 0 but not the complete run; ";
    return mal.str();
  }
  if (h.impresora.compare(0, h.impresora.size(), ref.impresora, 0, h.impresora.size()) != 0)
    mal << "the printer file is not a first part of the letters; ";
  if (h.r.codigo == 255) {
    if (!h.r.salida.empty()) mal << "a report where none is due; ";
    return mal.str();
  }
  if (!kCodigosDe.at(error).count(h.r.codigo)) mal << "exit " << h.r.codigo << " for this error; ";
  std::smatch m;
  const std::regex informe("Runtime error ([0-9]{3}) at ([A-Za-z]+/[A-Za-z]+( [^\r\n]+)?)\\.\r\n");
  if (!std::regex_match(h.r.salida, m, informe))
    mal << "the report is " << ::testing::PrintToString(h.r.salida) << "; ";
  else if (std::stoi(m[1]) != h.r.codigo)
    mal << "the report says " << m[1] << ", the exit " << h.r.codigo << "; ";
  return mal.str();
}

// ---- almacen-datos ---------------------------------------------------------

struct Orden {
  const char* nombre;
  std::vector<std::string> argumentos;
  bool tras_importar;  // starts from the folder an import left (its history)
};

struct RastroDeDatos {
  fuzz::Resultado r;
  std::string normal, errores;
  std::string inicial, almacen;  // the stock before the command and after
  std::vector<std::string> nombres;
};

int Datos(const std::vector<std::string>& argumentos, std::string& normal, std::string& errores) {
  std::ostringstream n, e;
  const int codigo = Principal(argumentos, n, e);
  normal = n.str();
  errores = e.str();
  return codigo;
}

// The stock the stored run started from, the sample stock as CSV beside
// it, the orders and the clients; and, for all but importar, that CSV
// imported first, so that the command meets a history.
RastroDeDatos CorrerDatos(const Escenario& e, const std::string& csv, const Orden& orden,
                          const fuzz::FalloDeLlamada& fallo = {}) {
  fuzz::Preparar();
  fuzz::EscribirFichero(kFicheroAlmacen, e.almacen);
  fuzz::EscribirFichero(kFicheroPedidos, e.pedidos);
  fuzz::EscribirFichero(kFicheroClientes, e.clientes);
  fuzz::EscribirFichero("nuevo.csv", csv);
  if (orden.tras_importar) {
    std::string n, er;
    const fuzz::Resultado r = fuzz::Ejecutar({}, [&] {
      return Datos({"importar", "nuevo.csv", kFicheroAlmacen}, n, er);
    });
    EXPECT_EQ(r.codigo, 0) << er;
  }
  fuzz::Opciones o;
  o.fallo = fallo;
  RastroDeDatos h;
  h.inicial = fuzz::LeerFichero(kFicheroAlmacen).value_or("(absent)");
  h.r = fuzz::Ejecutar(o, [&] { return Datos(orden.argumentos, h.normal, h.errores); });
  h.almacen = fuzz::LeerFichero(kFicheroAlmacen).value_or("(absent)");
  h.nombres = fuzz::Nombres();
  return h;
}

// The times a listing shows, which differ from run to run, and the
// history's sizes in comprobar's note on it: a file it could not look at
// is left out of the sum.
std::string SinHoras(std::string s) {
  static const std::regex hora("[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}(:[0-9]{2})?");
  static const std::regex tamano("[0-9]+ bytes");
  return std::regex_replace(std::regex_replace(s, hora, "(time)"), tamano, "(size)");
}

// Judges a command's run with one failed call; "" when right.
std::string JuzgarDatos(const RastroDeDatos& h, const RastroDeDatos& ref, Entrada entrada,
                        int error) {
  std::ostringstream mal;
  if (!h.r.fallo_hecho) mal << "the call was never reached; ";
  // The command returns in every case: what it opened, it has closed.
  if (!h.r.descriptores_cerrados) mal << "a descriptor left open; ";
  const bool colocado = h.errores.find("the new file is in place") != std::string::npos;
  SoloTemporalesPorBorrar(h.nombres, entrada, colocado, mal);
  if (h.almacen != h.inicial && h.almacen != ref.almacen)
    mal << "the stock file holds " << h.almacen.size()
        << " bytes, neither the old nor the new content; ";
  bool completa = h.r.codigo == ref.r.codigo && h.almacen == ref.almacen &&
                  SinHoras(h.normal) == SinHoras(ref.normal) && h.errores == ref.errores;
  // comprobar may take a failure for a note: a line of its own, in the
  // system's words for the error, beside every line of the complete run.
  if (!completa && error != EINTR && h.r.codigo == ref.r.codigo && h.errores.empty()) {
    std::istringstream lineas(h.normal);
    std::string resto;
    for (std::string l; std::getline(lineas, l);)
      if (SinHoras(ref.normal).find(SinHoras(l) + "\n") == std::string::npos) resto += l + "\n";
    completa = !resto.empty() && resto.find(std::strerror(error)) != std::string::npos &&
               h.normal.size() == ref.normal.size() + resto.size();
  }
  if (error == EINTR || h.r.codigo == ref.r.codigo) {
    // A retried call is not seen at all; a failure got round leaves the
    // complete run.
    if (!completa)
      mal << "exit " << h.r.codigo
          << " but not the complete run: " << ::testing::PrintToString(h.errores) << "; ";
    return mal.str();
  }
  // A failure: the usage status and a message that says why; comprobar
  // reports it as a finding, a line of its own, with status 1.
  if (h.r.codigo == kSalidaFallos && ref.r.codigo == kSalidaBien && !h.normal.empty() &&
      h.normal.back() == '\n' && h.errores.empty()) {
    std::istringstream lineas(h.normal);
    bool nueva = false;
    for (std::string l; std::getline(lineas, l);)
      nueva |= SinHoras(ref.normal).find(SinHoras(l) + "\n") == std::string::npos;
    if (!nueva) mal << "status 1 with no new finding; ";
    return mal.str();
  }
  if (h.r.codigo != kSalidaUso) mal << "exit " << h.r.codigo << " for a failure; ";
  static const std::regex mensaje("(almacen-datos: [^\n]+\n)+");
  if (!std::regex_match(h.errores, mensaje))
    mal << "the message is " << ::testing::PrintToString(h.errores) << "; ";
  return mal.str();
}

// ---- The sweep ---------------------------------------------------------------

struct Cifras {
  unsigned long llamadas = 0, ejecuciones = 0, completas = 0, informadas = 0, interrumpidas = 0,
                mal = 0;
};

// Fails every call of every entry that the reference run made, in turn,
// with each error; `correr` makes the run with the failure given and
// judges it: 0 complete, 1 reported, 2 interrupted, and what was wrong.
template <typename Correr>
void Barrer(const std::string& titulo, const fuzz::Resultado& ref, Correr&& correr,
            std::vector<std::string>& fallos, Cifras& total) {
  std::map<std::string, Cifras> cifras;
  unsigned long total_llamadas = 0;
  for (std::size_t i = 0; i < sistema::kEntradas; ++i) {
    const auto entrada = static_cast<Entrada>(i);
    const unsigned long n = ref.llamadas[i];
    total_llamadas += n;
    if (n == 0 || NoPuedeFallar(entrada)) continue;
    Cifras& c = cifras[sistema::kNombres[i]];
    c.llamadas = n;
    std::vector<int> errores = {EIO, ENOSPC};
    if (sistema::SeReintenta(entrada)) errores.push_back(EINTR);
    for (unsigned long vez = 1; vez <= n; ++vez) {
      for (int error : errores) {
        const auto [clase, veredicto] = correr(fuzz::FalloDeLlamada{i, vez, error});
        ++c.ejecuciones;
        (clase == 0 ? c.completas : clase == 1 ? c.informadas : c.interrumpidas) += 1;
        if (!veredicto.empty()) {
          ++c.mal;
          fallos.push_back(titulo + ": " + sistema::kNombres[i] + " #" + std::to_string(vez) +
                           " with " + NombreDeError(error) + ": " + veredicto);
        }
      }
    }
  }

  Cifras suma;
  std::cout << titulo << ": " << total_llamadas << " calls of a complete run through the table\n  "
            << std::left << std::setw(12) << "entry" << std::right << std::setw(7) << "calls"
            << std::setw(6) << "runs" << std::setw(10) << "complete" << std::setw(10) << "reported"
            << std::setw(13) << "interrupted" << std::setw(7) << "wrong\n";
  for (const auto& [nombre, c] : cifras) {
    std::cout << "  " << std::left << std::setw(12) << nombre << std::right << std::setw(7)
              << c.llamadas << std::setw(6) << c.ejecuciones << std::setw(10) << c.completas
              << std::setw(10) << c.informadas << std::setw(13) << c.interrumpidas << std::setw(6)
              << c.mal << "\n";
    suma.llamadas += c.llamadas;
    suma.ejecuciones += c.ejecuciones;
    suma.completas += c.completas;
    suma.informadas += c.informadas;
    suma.interrumpidas += c.interrumpidas;
    suma.mal += c.mal;
  }
  std::cout << "  entries swept " << cifras.size() << ", runs made " << suma.ejecuciones
            << " (complete " << suma.completas << ", reported " << suma.informadas
            << ", interrupted " << suma.interrumpidas << "), runs whose outcome was wrong "
            << suma.mal << "\n";
  total.llamadas += total_llamadas;
  total.ejecuciones += suma.ejecuciones;
  total.mal += suma.mal;
}

// SQLite waits between the tries of a lock it could not take (a WAL read
// lock: about 10 s in all before it gives up): the sweep skips the waits,
// which only cost time.
int SinEsperar(sqlite3_vfs*, int microsegundos) { return microsegundos; }

TEST(BarridoEnProceso, EveryFailingCallOfTheTableEndsAsItShould) {
  sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
  ASSERT_NE(vfs, nullptr);
  const auto dormir = vfs->xSleep;
  vfs->xSleep = SinEsperar;
  struct Despertar {
    sqlite3_vfs* vfs;
    decltype(vfs->xSleep) dormir;
    ~Despertar() { vfs->xSleep = dormir; }
  } despertar{vfs, dormir};
  const Escenario e = Cargar();
  ASSERT_FALSE(e.teclas.empty()) << "the stored run could not be read";
  // A first run pays for what a process does once (SQLite's seed of
  // randomness), so that the reference counts every run's calls alone.
  Correr(e);
  const Rastro ref = Correr(e);
  ASSERT_EQ(ref.r.codigo, 0);
  ASSERT_NE(ref.almacen, e.almacen) << "the complete run rewrites the stock";
  ASSERT_FALSE(ref.impresora.empty()) << "the complete run prints letters";
  ASSERT_EQ(ref.r.salida, "");
  ASSERT_EQ(ref.copia, e.almacen) << "the complete run keeps the stock it started from";

  std::vector<std::string> fallos;
  Cifras total;
  Barrer(
      "In-process fault sweep, almacen (keys from a file, no terminal)", ref.r,
      [&](const fuzz::FalloDeLlamada& f) {
        const Rastro h = Correr(e, f);
        const int clase = h.r.codigo == 0 ? 0 : h.r.codigo == 255 ? 2 : 1;
        std::string v = Juzgar(h, ref, e.almacen, static_cast<Entrada>(f.llamada), f.error);
        if (!v.empty()) v = "exit " + std::to_string(h.r.codigo) + ", " + v;
        return std::pair{clase, v};
      },
      fallos, total);

  // almacen-datos: the sample stock imported over the one the run started
  // from; undone; checked; listed.
  std::ifstream muestra(std::string(FUZZ_DIR) + "/../../ejemplo/Almacen.csv", std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(muestra)), {});
  ASSERT_FALSE(csv.empty());
  const std::vector<Orden> ordenes = {
      {"importar", {"importar", "nuevo.csv", kFicheroAlmacen}, false},
      {"deshacer", {"deshacer"}, true},
      {"comprobar", {"comprobar"}, true},
      {"historial", {"historial"}, true},
  };
  for (const Orden& o : ordenes) {
    SCOPED_TRACE(o.nombre);
    CorrerDatos(e, csv, o);
    const RastroDeDatos ref_datos = CorrerDatos(e, csv, o);
    ASSERT_EQ(ref_datos.r.descriptores_cerrados, true);
    if (o.tras_importar)
      ASSERT_NE(ref_datos.r.codigo, kSalidaUso) << ref_datos.errores;
    else
      ASSERT_EQ(ref_datos.r.codigo, 0) << ref_datos.errores;
    Barrer(
        std::string("In-process fault sweep, almacen-datos ") + o.nombre, ref_datos.r,
        [&](const fuzz::FalloDeLlamada& f) {
          const RastroDeDatos h = CorrerDatos(e, csv, o, f);
          const int clase = h.r.codigo == ref_datos.r.codigo ? 0 : 1;
          return std::pair{clase,
                           JuzgarDatos(h, ref_datos, static_cast<Entrada>(f.llamada), f.error)};
        },
        fallos, total);
  }
  std::cout << "In all: " << total.llamadas << " calls of complete runs, " << total.ejecuciones
            << " runs made, " << total.mal << " wrong\n";
  std::ostringstream lista;
  for (const auto& f : fallos) lista << "  " << f << "\n";
  EXPECT_TRUE(fallos.empty()) << "runs whose outcome was wrong:\n" << lista.str();
}

// Replacing an entry by name gives back the one that was there, and
// nullptr puts the system's own back.
TEST(TablaDeLlamadas, ReplaceByName) {
  using Fsync = int (*)(int);
  const Fsync falla = [](int) {
    errno = EIO;
    return -1;
  };
  const auto previa = sistema::Reemplazar("fsync", reinterpret_cast<sistema::Generica>(falla));
  EXPECT_EQ(reinterpret_cast<Fsync>(previa), sistema::kOriginales.fsync);
  EXPECT_EQ(sistema::Sincronizar(0), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(reinterpret_cast<Fsync>(sistema::Reemplazar("fsync", nullptr)), falla);
  EXPECT_EQ(sistema::tabla.fsync, sistema::kOriginales.fsync);
  EXPECT_EQ(sistema::Reemplazar("no-existe", nullptr), nullptr);
}

}  // namespace
