// Two runs at once in one directory must not lose each other's changes:
// the first holds the lock file beside the stock file from the load to its
// end; a second that finds it held stops at the load with code 5, and a
// second that gets through builds on the first one's result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <regex>

#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;
using pruebas::TerminalVirtual;

using pruebas::kInicializacion;

// The report of a run that found the stock file in use.
const std::regex kEnUso(
    "Runtime error 005 at ProcesoDeCarga/[A-Za-z]+ Almacen\\.dat[^\r\n]*in use by another "
    "run[^\r\n]*\\.\r\n");

class DosEjecuciones : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    e_ = Representativo();
    Preparar(d_, e_);
    // The same orders run again on the first run's result: product 3 goes
    // down once more (29 to 28); the orders for 1, 2 and 5 are refused.
    std::string doble = e_.almacen_nuevo;
    Producto p{};
    std::memcpy(&p, doble.data() + 2 * sizeof p, sizeof p);
    EXPECT_EQ(p.Codigo, 3);
    p.Existencias.Poner(28);
    std::memcpy(doble.data() + 2 * sizeof p, &p, sizeof p);
    doble_ = doble;
  }

  // A run with the keys from a file; held at a call when `tipo` is given.
  Lanzamiento Ejecucion(const std::string& teclas, const char* tipo = nullptr,
                        const char* clase = nullptr, int vez = 0,
                        const std::string& pausa = "") const {
    Lanzamiento l;
    l.directorio = d_.Ruta();
    l.teclas = teclas;
    l.entorno = EntornoBase(tipo != nullptr);
    l.entorno["LPT1"] = d_.Ruta(kImpresora);
    if (tipo) {
      l.entorno["FALLO_TIPO"] = tipo;
      l.entorno["FALLO_CLASE"] = clase;
      l.entorno["FALLO_VEZ"] = std::to_string(vez);
      l.entorno["FALLO_PAUSA"] = pausa;
    }
    return l;
  }

  void NadaQueSobre() const {
    std::string sobrantes;
    EXPECT_TRUE(SoloFicherosDeLaEjecucion(d_.Nombres(), &sobrantes))
        << "left behind: " << sobrantes;
  }

  Escenario e_;
  std::string doble_;  // the stock file after both runs, one after the other
  DirectorioTemporal d_;
  DirectorioTemporal fuera_;
};

// The first run waits at its menu, after the load; the second stops at
// once and changes nothing; the first then completes as if alone.
TEST_F(DosEjecuciones, LaSegundaTerminaEnLaCargaSinCambiarNada) {
  pruebas::Opciones o;
  o.argv = {Programa()};
  o.directorio = d_.Ruta();
  o.entorno = EntornoBase(false);
  o.entorno["TERM"] = "xterm";
  o.entorno["LPT1"] = d_.Ruta(kImpresora);
  TerminalVirtual primera(o);
  ASSERT_TRUE(primera.EsperarTexto(kInicializacion));
  ASSERT_TRUE(primera.Teclear("\r\r"));
  ASSERT_TRUE(primera.EsperarTexto("Selección"));

  const Resultado segunda = Ejecutar(Ejecucion(e_.teclas));
  EXPECT_EQ(segunda.codigo, 5) << segunda.Descripcion();
  EXPECT_TRUE(std::regex_match(segunda.salida, kEnUso)) << segunda.Descripcion();
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen);
  EXPECT_EQ(d_.Leer(kImpresora), e_.impresora_previa);
  EXPECT_FALSE(d_.Existe("Aprovisi.dat")) << "the second run went past the load";
  NadaQueSobre();

  ASSERT_TRUE(primera.Teclear(e_.teclas.substr(2)));
  ASSERT_TRUE(primera.EsperarFin());
  EXPECT_EQ(primera.CodigoDeSalida(), 0);
  EXPECT_TRUE(primera.AjustesRestablecidos());
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
  NadaQueSobre();
}

// A run of the earlier version locked the stock file itself: while such a
// lock is held, a run stops at its load and changes nothing.
TEST_F(DosEjecuciones, LaDeUnaVersionAnteriorTambienSeRespeta) {
  const int fd = ::open(d_.Ruta("Almacen.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const Resultado r = Ejecutar(Ejecucion(e_.teclas));
  ::close(fd);
  EXPECT_EQ(r.codigo, 5) << r.Descripcion();
  EXPECT_TRUE(std::regex_match(r.salida, kEnUso)) << r.Descripcion();
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen);
  EXPECT_FALSE(d_.Existe("Aprovisi.dat"));
}

// Where the first run is held in its write-back, and what a second run
// started then must do.
struct CasoDeCerrojo {
  const char* nombre;
  const char* tipo;  // the first run is held at this call
  const char* clase;
  int vez;
  // The second run is held just before it takes its lock, until the first
  // has put its new stock file in place and ended.
  bool segunda_antes_del_cerrojo;
  friend void PrintTo(const CasoDeCerrojo& c, std::ostream* os) { *os << c.nombre; }
};

class CerrojoEnLaActualizacion : public DosEjecuciones,
                                 public ::testing::WithParamInterface<CasoDeCerrojo> {};

TEST_P(CerrojoEnLaActualizacion, LaSegundaParaOConstruyeSobreLaPrimera) {
  const CasoDeCerrojo& c = GetParam();
  const std::string pausa1 = fuera_.Ruta("pausa1"), pausa2 = fuera_.Ruta("pausa2");
  auto primera = std::async(std::launch::async, [&] {
    return Ejecutar(Ejecucion(e_.teclas, c.tipo, c.clase, c.vez, pausa1));
  });
  ASSERT_TRUE(EsperarFichero(pausa1)) << "the first run never reached " << c.tipo << " #" << c.vez;

  std::future<Resultado> segunda;
  if (c.segunda_antes_del_cerrojo) {
    // Once the first run is done, the second meets the warning that these
    // orders were applied, and is told to apply them again (S).
    std::string teclas = e_.teclas;
    teclas.insert(1, "S");
    segunda = std::async(std::launch::async, [&] {
      return Ejecutar(Ejecucion(teclas, "flock", "cerrojo", 1, pausa2));
    });
    ASSERT_TRUE(EsperarFichero(pausa2)) << "the second run never reached its lock";
    unlink(pausa1.c_str());
    const Resultado r1 = primera.get();
    EXPECT_EQ(r1.codigo, 0) << r1.Descripcion();
    EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
    unlink(pausa2.c_str());
  } else {
    segunda = std::async(std::launch::async, [&] { return Ejecutar(Ejecucion(e_.teclas)); });
  }
  const Resultado r2 = segunda.get();
  if (!c.segunda_antes_del_cerrojo) {
    unlink(pausa1.c_str());
    const Resultado r1 = primera.get();
    EXPECT_EQ(r1.codigo, 0) << r1.Descripcion();
  }

  // Codes and stocks first, so that a failure says which stock differs.
  const std::string almacen = d_.Leer("Almacen.dat");
  if (r2.codigo == 5) {
    EXPECT_TRUE(std::regex_match(r2.salida, kEnUso)) << r2.Descripcion();
    EXPECT_EQ(CodigosYExistencias(almacen), CodigosYExistencias(e_.almacen_nuevo))
        << "the first run's result is not in place";
    EXPECT_TRUE(almacen == e_.almacen_nuevo);
  } else {
    EXPECT_EQ(r2.codigo, 0) << r2.Descripcion();
    EXPECT_EQ(CodigosYExistencias(almacen), CodigosYExistencias(doble_))
        << "the second run did not build on the first one's result: a change of the first is lost";
    EXPECT_TRUE(almacen == doble_);
  }
  NadaQueSobre();
}

INSTANTIATE_TEST_SUITE_P(Casos, CerrojoEnLaActualizacion,
                         ::testing::Values(
                             // The new stock file is written and flushed, not yet in place.
                             CasoDeCerrojo{"AntesDelRenombrado", "fsync", "almacen", 1, false},
                             // The new file has replaced the old one, whose lock the first run
                             // still holds.
                             CasoDeCerrojo{"DespuesDelRenombrado", "fsync", "directorio", 1, false},
                             // The second run opened the old file before the rename and locks
                             // it after the first run has ended: what it locked is no longer
                             // the stock file.
                             CasoDeCerrojo{"LaSegundaAbrioElFicheroViejo", "fsync", "almacen", 1,
                                           true}),
                         [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace fiabilidad
