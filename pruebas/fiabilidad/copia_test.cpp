// The stock a run started from, kept as "Almacen.bak", and the tag of the
// orders the new stock was built from, on the real program: a kill at any
// call of the write-back leaves whole stock files; the tag is what
// comprobar reads; without extended attributes nothing fails; deshacer
// waits for no run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <map>

#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"
#include "sistema/huella.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;
using DirectorioDePrueba = pruebas::DirectorioTemporal;

struct Salida {
  int codigo = -1;
  std::string salida, errores;
};

Salida AlmacenDatos(const std::vector<std::string>& argumentos, const std::string& directorio,
                    const std::map<std::string, std::string>& entorno_extra = {}) {
  DirectorioDePrueba io;
  std::vector<std::string> todos = {ALMACEN_DATOS};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entorno;
  std::map<std::string, std::string> variables = EntornoBase(!entorno_extra.empty());
  for (const auto& [k, v] : entorno_extra) variables[k] = v;
  for (const auto& [k, v] : variables) entorno.push_back(k + "=" + v);
  entorno.push_back("LANGUAGE=C");
  std::vector<char*> envp;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t a;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&a, 1, io.Ruta("salida").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&a, 2, io.Ruta("errores").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&a, directorio.c_str());
  pid_t pid = -1;
  Salida s;
  if (posix_spawn(&pid, argv[0], &a, nullptr, argv.data(), envp.data()) == 0) {
    int estado = 0;
    waitpid(pid, &estado, 0);
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }
  posix_spawn_file_actions_destroy(&a);
  s.salida = io.Leer("salida");
  s.errores = io.Leer("errores");
  return s;
}

std::string Etiqueta(const std::string& ruta, int* error = nullptr) {
  char valor[256];
  const ssize_t n = ::getxattr(ruta.c_str(), huella::kAtributoPedidos, valor, sizeof valor);
  if (error) *error = n < 0 ? errno : 0;
  return n < 0 ? std::string() : std::string(valor, static_cast<std::size_t>(n));
}

class Copia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    e_ = Representativo();
    // The backup of a run before this one: the stock with product 3 at 99.
    antiguo_ = e_.almacen;
    Producto p{};
    std::memcpy(&p, antiguo_.data() + 2 * sizeof p, sizeof p);
    p.Existencias.Poner(99);
    std::memcpy(antiguo_.data() + 2 * sizeof p, &p, sizeof p);
  }

  void PrepararCon(const DirectorioDePrueba& d) const {
    Preparar(d, e_);
    d.Escribir("Almacen.bak", antiguo_);
  }

  Lanzamiento Ejecucion(const DirectorioDePrueba& d, bool con_inyector = false) const {
    Lanzamiento l;
    l.directorio = d.Ruta();
    l.teclas = e_.teclas;
    l.entorno = EntornoBase(con_inyector);
    l.entorno["LPT1"] = d.Ruta(kImpresora);
    return l;
  }

  Escenario e_;
  std::string antiguo_;
};

// SIGKILL at every call from the write-back's first call to the end, of
// every kind and class (the backup's link and rename among them): the
// stock file is the old one or the whole new one; the backup the older
// one until the new stock is in place, and then the older one or the old
// one, with the old one kept under a second name until the backup takes
// it; and the next run completes, clears what the killed one left and
// keeps the stock it started from.
TEST_F(Copia, UnSigkillEnCadaLlamadaDeLaEscrituraDejaLosDosFicherosEnteros) {
  DirectorioDePrueba d, t;
  PrepararCon(d);
  Lanzamiento l = Ejecucion(d, true);
  l.entorno["FALLO_TRAZA"] = t.Ruta("traza");
  ASSERT_EQ(Ejecutar(l).codigo, 0);
  ASSERT_EQ(d.Leer("Almacen.dat"), e_.almacen_nuevo);
  ASSERT_EQ(d.Leer("Almacen.bak"), e_.almacen);
  const std::vector<Llamada> traza = LeerTraza(t.Ruta("traza"));

  struct Caso {
    Llamada llamada;
    unsigned vez;
  };
  std::vector<Caso> casos;
  std::map<std::string, unsigned> veces;
  unsigned long aprovisi = 0, renombrado = 0;
  bool escribiendo = false, enlazado = false;
  for (const Llamada& c : traza) {
    const unsigned vez = ++veces[c.tipo + " " + c.clase];
    if (c.clase == "aprovisi") aprovisi = c.seq;
    if (c.clase == "almacen" && aprovisi != 0) escribiendo = true;
    if (c.clase == "almacen" && c.tipo == "rename") renombrado = c.seq;
    if (c.tipo == "link" && c.clase == "copia") enlazado = true;
    if (escribiendo && c.clase != "terminal" && c.clase != "informe") casos.push_back({c, vez});
  }
  ASSERT_TRUE(enlazado) << "the write-back made no link for the backup";
  ASSERT_NE(renombrado, 0u);

  auto uno = [&](const Caso& caso) -> std::string {
    DirectorioDePrueba dd, tt;
    PrepararCon(dd);
    Lanzamiento k = Ejecucion(dd, true);
    k.entorno["FALLO_TIPO"] = caso.llamada.tipo;
    k.entorno["FALLO_CLASE"] = caso.llamada.clase;
    k.entorno["FALLO_VEZ"] = std::to_string(caso.vez);
    k.entorno["FALLO_ERRNO"] = "0";
    k.entorno["FALLO_PAUSA"] = tt.Ruta("pausa");
    auto muerto = std::async(std::launch::async, [&] { return Ejecutar(k); });
    if (EsperarFichero(tt.Ruta("pausa")))
      ::kill(static_cast<pid_t>(std::stol(tt.Leer("pausa"))), SIGKILL);
    const Resultado r = muerto.get();
    std::string v;
    if (r.senal != SIGKILL) v += "not killed; ";
    const bool nuevo = caso.llamada.seq > renombrado;
    const std::string almacen = dd.Existe("Almacen.dat") ? dd.Leer("Almacen.dat") : "<missing>";
    if (almacen != (nuevo ? e_.almacen_nuevo : e_.almacen))
      v += "Almacen.dat is neither old nor new as due; ";
    const std::string copia = dd.Existe("Almacen.bak") ? dd.Leer("Almacen.bak") : "<missing>";
    if (copia != antiguo_ && copia != e_.almacen) v += "Almacen.bak is no whole earlier stock; ";
    if (!nuevo && copia != antiguo_) v += "the backup was updated before the stock; ";
    // Until the new stock's rename is on disk the old stock is kept under
    // a second name of the backup's pattern, which the next load settles.
    bool guardado = copia == e_.almacen;
    for (const std::string& n : dd.Nombres())
      if (n.starts_with(".Almacen.bak.nuevo-") && dd.Leer(n) == e_.almacen) guardado = true;
    if (nuevo && !guardado) v += "the new stock is in place without the old one kept; ";
    const std::string antes = almacen;
    // With the new stock in place, these orders were applied: the next run
    // meets the warning, and is told to apply them again (S).
    Lanzamiento otra = Ejecucion(dd);
    if (nuevo) otra.teclas.insert(1, "S");
    const Resultado s = Ejecutar(otra);
    if (s.codigo != 0) v += "the next run: " + s.Descripcion() + "; ";
    if (std::string sobra; !SoloFicherosDeLaEjecucion(dd.Nombres(), &sobra))
      v += "left behind: " + sobra + "; ";
    if (dd.Leer("Almacen.bak") != antes)
      v += "the next run did not keep the stock it started from; ";
    return v.empty() ? v
                     : caso.llamada.tipo + " " + caso.llamada.clase + " #" +
                           std::to_string(caso.vez) + ": " + v;
  };
  for (std::size_t i = 0; i < casos.size(); i += 4) {
    std::vector<std::future<std::string>> lote;
    for (std::size_t j = i; j < std::min(casos.size(), i + 4); ++j)
      lote.push_back(std::async(std::launch::async, uno, casos[j]));
    for (auto& f : lote) {
      const std::string v = f.get();
      EXPECT_EQ(v, "");
    }
  }
}

// What stopped runs left beside the stock is settled by the next load,
// before any order: a second name of the stock itself is removed, and the
// only copy of the stock a stopped change started from becomes the backup.
// comprobar then finds nothing left.
TEST_F(Copia, LaCargaAsientaLoQueDejoUnaEjecucionParada) {
  DirectorioDePrueba d;
  PrepararCon(d);
  d.Escribir(".Almacen.bak.nuevo-unica1", e_.almacen_nuevo);
  ASSERT_EQ(::link(d.Ruta("Almacen.dat").c_str(), d.Ruta(".Almacen.dat.nuevo-enlac1").c_str()), 0);
  const Salida antes = AlmacenDatos({"comprobar"}, d.Ruta());
  EXPECT_NE(antes.salida.find(".Almacen.bak.nuevo-unica1: the only copy of the stock that a "
                              "stopped run started from: the next run keeps it as Almacen.bak"),
            std::string::npos)
      << antes.salida;
  // The keys end at the screen after the load.
  Lanzamiento l = Ejecucion(d);
  l.teclas = "\r";
  const Resultado r = Ejecutar(l);
  EXPECT_EQ(r.codigo, 255) << r.Descripcion();
  EXPECT_EQ(d.Leer("Almacen.dat"), e_.almacen);
  EXPECT_EQ(d.Leer("Almacen.bak"), e_.almacen_nuevo);
  std::string sobra;
  EXPECT_TRUE(SoloFicherosDeLaEjecucion(d.Nombres(), &sobra)) << "left behind: " << sobra;
  const Salida c = AlmacenDatos({"comprobar"}, d.Ruta());
  EXPECT_EQ(c.salida.find("a temporary file"), std::string::npos) << c.salida;
}

// A failure of the directory's flush after the new stock took its name
// ends the run with that failure's code and a report that says the new
// file is in place; the old stock is kept for the backup, which the next
// load completes. importar says the same, with its own exit status.
TEST_F(Copia, UnFalloTrasElRenombradoDiceQueElNuevoEstaEnSuSitio) {
  DirectorioDePrueba d, t;
  PrepararCon(d);
  Lanzamiento l = Ejecucion(d, true);
  l.entorno["FALLO_TRAZA"] = t.Ruta("traza");
  ASSERT_EQ(Ejecutar(l).codigo, 0);
  unsigned vez = 0, tras = 0;
  bool renombrado = false;
  for (const Llamada& c : LeerTraza(t.Ruta("traza"))) {
    if (c.clase == "almacen" && c.tipo == "rename") renombrado = true;
    if (c.clase == "directorio" && c.tipo == "fsync") {
      ++vez;
      if (renombrado && tras == 0) tras = vez;
    }
  }
  ASSERT_NE(tras, 0u) << "no flush of the directory after the stock's rename";

  DirectorioDePrueba dd;
  PrepararCon(dd);
  Lanzamiento k = Ejecucion(dd, true);
  k.entorno["FALLO_TIPO"] = "fsync";
  k.entorno["FALLO_CLASE"] = "directorio";
  k.entorno["FALLO_VEZ"] = std::to_string(tras);
  k.entorno["FALLO_ERRNO"] = "EIO";
  const Resultado r = Ejecutar(k);
  EXPECT_EQ(r.codigo, 160) << r.Descripcion();
  EXPECT_EQ(r.salida,
            "Runtime error 160 at ProcesoDeActualizacion/Cerrar Almacen.dat (the new file is in "
            "place but may not be on disk yet).\r\n");
  EXPECT_EQ(dd.Leer("Almacen.dat"), e_.almacen_nuevo);
  EXPECT_EQ(dd.Leer("Almacen.bak"), antiguo_);
  Lanzamiento s = Ejecucion(dd);
  s.teclas = "\r";
  EXPECT_EQ(Ejecutar(s).codigo, 255);
  EXPECT_EQ(dd.Leer("Almacen.bak"), e_.almacen);
  std::string sobra;
  EXPECT_TRUE(SoloFicherosDeLaEjecucion(dd.Nombres(), &sobra)) << "left behind: " << sobra;

  DirectorioDePrueba csv;
  csv.Escribir(
      "Almacen.csv",
      AlmacenDatos({"exportar", "--tipo", "productos", dd.Ruta("Almacen.bak")}, dd.Ruta()).salida);
  // The import keeps the stock it replaces as the backup, as a run does:
  // its first flush of the directory is the backup's second name, the
  // second the one after the rename.
  const Salida i = AlmacenDatos({"importar", csv.Ruta("Almacen.csv"), "Almacen.dat"}, dd.Ruta(),
                                {{"FALLO_TIPO", "fsync"},
                                 {"FALLO_CLASE", "directorio"},
                                 {"FALLO_VEZ", "2"},
                                 {"FALLO_ERRNO", "EIO"}});
  EXPECT_EQ(i.codigo, 2) << i.errores;
  EXPECT_NE(i.errores.find("Almacen.dat: the new file is in place but may not be on disk yet ("),
            std::string::npos)
      << i.errores;
  EXPECT_EQ(dd.Leer("Almacen.dat"), e_.almacen);
}

// A complete run tags its stock with the orders it applied; comprobar then
// calls the same orders a fault, and a second run keeps only the first
// run's stock as its backup.
TEST_F(Copia, LaEtiquetaDeLosPedidosLaLeeComprobar) {
  DirectorioDePrueba d;
  PrepararCon(d);
  if (::setxattr(d.Ruta("Pedidos.dat").c_str(), "user.prueba", "1", 1, 0) != 0)
    GTEST_SKIP() << "the test directory keeps no extended attributes (" << std::strerror(errno)
                 << ")";
  ASSERT_EQ(Ejecutar(Ejecucion(d)).codigo, 0);
  const auto e = huella::DeTexto(Etiqueta(d.Ruta("Almacen.dat")));
  ASSERT_TRUE(e.has_value()) << Etiqueta(d.Ruta("Almacen.dat"));
  EXPECT_EQ(e->tamano, e_.pedidos.size());
  EXPECT_EQ(e->sha256, huella::Sha256Hex(e_.pedidos));
  EXPECT_LE(std::abs(e->hora - static_cast<std::int64_t>(std::time(nullptr))), 600);

  Salida c = AlmacenDatos({"comprobar"}, d.Ruta());
  EXPECT_EQ(c.codigo, 1);
  EXPECT_NE(c.salida.find("Pedidos.dat: these orders were applied by change 1 of "),
            std::string::npos)
      << c.salida;
  // Other orders are no fault of that kind.
  d.Escribir("Pedidos.dat", e_.pedidos.substr(0, e_.pedidos.size() - sizeof(Pedido)));
  c = AlmacenDatos({"comprobar"}, d.Ruta());
  EXPECT_EQ(c.salida.find("these orders were applied"), std::string::npos) << c.salida;

  const std::string primero = d.Leer("Almacen.dat");
  ASSERT_EQ(Ejecutar(Ejecucion(d)).codigo, 0);
  EXPECT_EQ(d.Leer("Almacen.bak"), primero);
}

// Where the file system keeps no extended attributes, the run goes
// through untagged, and comprobar still sees the repeat: the history holds
// the orders every run applied.
TEST_F(Copia, SinAtributosNadaFalla) {
  DirectorioDePrueba d;
  PrepararCon(d);
  Lanzamiento l = Ejecucion(d, true);
  l.entorno["FALLO_SIN_ATRIBUTOS"] = "1";
  const Resultado r = Ejecutar(l);
  ASSERT_EQ(r.codigo, 0) << r.Descripcion();
  EXPECT_EQ(d.Leer("Almacen.dat"), e_.almacen_nuevo);
  EXPECT_EQ(d.Leer("Almacen.bak"), e_.almacen);
  int error = 0;
  EXPECT_EQ(Etiqueta(d.Ruta("Almacen.dat"), &error), "");
  EXPECT_NE(error, 0);
  const Salida c = AlmacenDatos({"comprobar"}, d.Ruta());
  EXPECT_NE(c.salida.find("these orders were applied by change 1 of "), std::string::npos)
      << c.salida;
}

// deshacer while a run holds the lock (held at its supply letters) is
// refused and changes nothing; once the run is over it undoes the run,
// and the backup is then the stock the undo started from.
TEST_F(Copia, DeshacerEsperaANingunaEjecucion) {
  DirectorioDePrueba d, t;
  PrepararCon(d);
  Lanzamiento l = Ejecucion(d, true);
  l.entorno["FALLO_TIPO"] = "open";
  l.entorno["FALLO_CLASE"] = "aprovisi";
  l.entorno["FALLO_VEZ"] = "1";
  l.entorno["FALLO_ERRNO"] = "0";
  l.entorno["FALLO_PAUSA"] = t.Ruta("pausa");
  auto run = std::async(std::launch::async, [&] { return Ejecutar(l); });
  ASSERT_TRUE(EsperarFichero(t.Ruta("pausa")));
  const Salida s = AlmacenDatos({"deshacer"}, d.Ruta());
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.errores.find("in use by a run of almacen"), std::string::npos) << s.errores;
  EXPECT_EQ(d.Leer("Almacen.dat"), e_.almacen);
  EXPECT_EQ(d.Leer("Almacen.bak"), antiguo_);
  std::remove(t.Ruta("pausa").c_str());
  ASSERT_EQ(run.get().codigo, 0);

  const Salida u = AlmacenDatos({"deshacer"}, d.Ruta());
  EXPECT_EQ(u.codigo, 0) << u.errores;
  EXPECT_NE(u.salida.find("undone: change 1 of "), std::string::npos) << u.salida;
  EXPECT_EQ(d.Leer("Almacen.dat"), e_.almacen);
  EXPECT_EQ(d.Leer("Almacen.bak"), e_.almacen_nuevo);
}

}  // namespace
}  // namespace fiabilidad
