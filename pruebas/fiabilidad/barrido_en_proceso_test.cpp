// The fault sweep inside the process: a complete run is made once through
// the host layer's table of system calls, counting the calls of each
// entry; then once more for every call of every entry, with that one call
// failing (EIO, ENOSPC, and EINTR where the layer retries the call). Each
// run must end as a failure demands: a known code, and a report of that
// code naming the step; the stock file old or new and whole; no temporary
// file left; no descriptor left open. An interrupted call that the layer
// retries must not show at all.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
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

// Calls that cannot fail.
bool NoPuedeFallar(Entrada e) { return e == Entrada::umask || e == Entrada::geteuid; }

// Judges a run with one failed call; "" when right.
std::string Juzgar(const Rastro& h, const Rastro& ref, const std::string& viejo, Entrada entrada,
                   int error) {
  std::ostringstream mal;
  if (!h.r.fallo_hecho) mal << "the call was never reached; ";
  // A temporary file whose removal failed stays; the next run removes it.
  // A failure after the new stock took its name leaves the old one under
  // the backup's second name, for the next load to settle.
  const bool colocado = h.r.salida.find("the new file is in place") != std::string::npos;
  for (const std::string& n : h.nombres)
    if (n.find(".nuevo-") != std::string::npos && entrada != Entrada::unlink &&
        !(colocado && n.starts_with(".Almacen.bak.nuevo-")))
      mal << "left behind: " << n << "; ";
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

TEST(BarridoEnProceso, EveryFailingCallOfTheTableEndsAsItShould) {
  const Escenario e = Cargar();
  ASSERT_FALSE(e.teclas.empty()) << "the stored run could not be read";
  const Rastro ref = Correr(e);
  ASSERT_EQ(ref.r.codigo, 0);
  ASSERT_NE(ref.almacen, e.almacen) << "the complete run rewrites the stock";
  ASSERT_FALSE(ref.impresora.empty()) << "the complete run prints letters";
  ASSERT_EQ(ref.r.salida, "");
  ASSERT_EQ(ref.copia, e.almacen) << "the complete run keeps the stock it started from";

  struct Cifras {
    unsigned long llamadas = 0, ejecuciones = 0, completas = 0, informadas = 0, interrumpidas = 0,
                  mal = 0;
  };
  std::map<std::string, Cifras> cifras;
  std::vector<std::string> fallos;
  unsigned long total_llamadas = 0;
  for (std::size_t i = 0; i < sistema::kEntradas; ++i) {
    const auto entrada = static_cast<Entrada>(i);
    const unsigned long n = ref.r.llamadas[i];
    total_llamadas += n;
    if (n == 0 || NoPuedeFallar(entrada)) continue;
    Cifras& c = cifras[sistema::kNombres[i]];
    c.llamadas = n;
    std::vector<int> errores = {EIO, ENOSPC};
    if (sistema::SeReintenta(entrada)) errores.push_back(EINTR);
    for (unsigned long vez = 1; vez <= n; ++vez) {
      for (int error : errores) {
        const Rastro h = Correr(e, {i, vez, error});
        ++c.ejecuciones;
        if (h.r.codigo == 0)
          ++c.completas;
        else if (h.r.codigo == 255)
          ++c.interrumpidas;
        else
          ++c.informadas;
        if (const std::string veredicto = Juzgar(h, ref, e.almacen, entrada, error);
            !veredicto.empty()) {
          ++c.mal;
          fallos.push_back(std::string(sistema::kNombres[i]) + " #" + std::to_string(vez) +
                           " with " +
                           (error == EIO      ? "EIO"
                            : error == ENOSPC ? "ENOSPC"
                                              : "EINTR") +
                           ": exit " + std::to_string(h.r.codigo) + ", " + veredicto);
        }
      }
    }
  }

  Cifras total;
  std::cout << "In-process fault sweep (keys from a file, no terminal): " << total_llamadas
            << " calls of a complete run through the table\n  " << std::left << std::setw(12)
            << "entry" << std::right << std::setw(7) << "calls" << std::setw(6) << "runs"
            << std::setw(10) << "complete" << std::setw(10) << "reported" << std::setw(13)
            << "interrupted" << std::setw(7) << "wrong\n";
  for (const auto& [nombre, c] : cifras) {
    std::cout << "  " << std::left << std::setw(12) << nombre << std::right << std::setw(7)
              << c.llamadas << std::setw(6) << c.ejecuciones << std::setw(10) << c.completas
              << std::setw(10) << c.informadas << std::setw(13) << c.interrumpidas << std::setw(6)
              << c.mal << "\n";
    total.ejecuciones += c.ejecuciones;
    total.mal += c.mal;
  }
  std::cout << "  entries swept " << cifras.size() << ", runs made " << total.ejecuciones
            << ", runs whose outcome was wrong " << total.mal << "\n";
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
