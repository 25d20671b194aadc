// The history beside the stock, through the real programs: the warning
// when the same orders come twice (keys from a file, from a pipe, and on a
// terminal), a history that cannot be used, and a kill at every call of a
// run, an import and an undo, after which the next start leaves the
// history and the stock in agreement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "historia/historia.h"
#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"
#include "sistema/huella.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;

struct Salida {
  int codigo = -1;
  std::string salida, errores;
};

// almacen-datos with its arguments in `directorio`, optionally under the
// injector's environment.
Salida AlmacenDatos(const std::vector<std::string>& argumentos, const std::string& directorio,
                    std::map<std::string, std::string> entorno = EntornoBase(false)) {
  DirectorioTemporal io;
  pruebas::Arranque a;
  a.argumentos = {ALMACEN_DATOS};
  a.argumentos.insert(a.argumentos.end(), argumentos.begin(), argumentos.end());
  entorno["LANGUAGE"] = "C";
  a.entorno.assign(entorno.begin(), entorno.end());
  a.directorio = directorio;
  a.salida = io.Ruta("salida");
  a.errores = io.Ruta("errores");
  Salida s;
  s.codigo = pruebas::Esperar(pruebas::Lanzar(a));
  s.salida = io.Leer("salida");
  s.errores = io.Leer("errores");
  return s;
}

std::string ConS(std::string teclas, const char* tecla = "S") {
  teclas.insert(1, tecla);
  return teclas;
}

class Historia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    e_ = Representativo();
  }

  Lanzamiento Ejecucion(const DirectorioTemporal& d, const std::string& teclas,
                        bool con_inyector = false) const {
    Lanzamiento l;
    l.directorio = d.Ruta();
    l.teclas = teclas;
    l.entorno = EntornoBase(con_inyector);
    l.entorno["LPT1"] = d.Ruta(kImpresora);
    return l;
  }

  // The stock after the orders are applied to the first run's stock: what
  // a second application of the same orders leaves.
  std::string Doble() const {
    DirectorioTemporal d;
    Escenario e = e_;
    e.almacen = e_.almacen_nuevo;
    Preparar(d, e);
    const Resultado r = Ejecutar(Ejecucion(d, e_.teclas));
    EXPECT_EQ(r.codigo, 0) << r.Descripcion();
    return d.Leer("Almacen.dat");
  }

  static std::optional<historia::Cambio> Ultimo(const DirectorioTemporal& d) {
    historia::Error e;
    auto h = historia::Historia::Abrir(d.Ruta("Almacen.dat"),
                                       historia::Historia::Modo::Lectura, e);
    if (!h) return std::nullopt;
    return h->Ultimo();
  }

  Escenario e_;
};

// The warning comes whenever the history holds an applied run of the same
// orders, with or without the stock's tag; S or s applies them again (a
// repeat), any other key ends with nothing changed and exit status 1.
TEST_F(Historia, LaAdvertenciaDeLosMismosPedidos) {
  const std::string doble = Doble();
  struct Caso {
    const char* nombre;
    const char* tecla;  // at the warning; "" when none is due
    bool advertencia;
    std::map<std::string, std::string> entorno;  // of both runs
    // Between the two runs, in the folder (or a copy of it).
    std::string (*entre)(const DirectorioTemporal& d, const DirectorioTemporal& otra);
    bool vacio = false;  // an empty orders file
  };
  const auto nada = [](const DirectorioTemporal& d, const DirectorioTemporal&) {
    return d.Ruta();
  };
  const auto importar = [](const DirectorioTemporal& d, const DirectorioTemporal&) {
    // The office's round trip through a spreadsheet: the tag goes.
    const Salida x = AlmacenDatos({"exportar", "Almacen.dat"}, d.Ruta());
    d.Escribir("a.csv", x.salida);
    const Salida i = AlmacenDatos({"importar", "a.csv", "Almacen.dat"}, d.Ruta());
    EXPECT_EQ(i.codigo, 0) << i.errores;
    return d.Ruta();
  };
  const auto copiar = [](const DirectorioTemporal& d, const DirectorioTemporal& otra) {
    const std::string destino = otra.Ruta("copia");
    EXPECT_EQ(std::system(("cp -a '" + d.Ruta() + "' '" + destino + "'").c_str()), 0);
    return destino;
  };
  const auto sin_etiqueta = [](const DirectorioTemporal& d, const DirectorioTemporal&) {
    ::removexattr(d.Ruta("Almacen.dat").c_str(), huella::kAtributoPedidos);
    return d.Ruta();
  };
  std::map<std::string, std::string> sin_atributos = EntornoBase(true);
  sin_atributos["FALLO_SIN_ATRIBUTOS"] = "1";
  const std::vector<Caso> casos = {
      {"same orders, S", "S", true, {}, nada},
      {"same orders, s", "s", true, {}, nada},
      {"same orders, Enter", "\r", true, {}, nada},
      {"same orders, another key", "x", true, {}, nada},
      {"after an import", "x", true, {}, importar},
      {"after cp -a of the folder", "x", true, {}, copiar},
      {"the tag removed", "x", true, {}, sin_etiqueta},
      {"a file system without extended attributes", "S", true, sin_atributos, nada},
      {"an empty orders file", "", false, {}, nada, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal d, otra;
    Escenario e = e_;
    if (c.vacio) e.pedidos.clear();
    Preparar(d, e);
    Lanzamiento l = Ejecucion(d, e_.teclas, !c.entorno.empty());
    for (const auto& [k, v] : c.entorno) l.entorno[k] = v;
    const Resultado r1 = Ejecutar(l);
    ASSERT_EQ(r1.codigo, 0) << r1.Descripcion();
    const std::string primero = d.Leer("Almacen.dat");

    const std::string dir = c.entre(d, otra);
    l.directorio = dir;
    l.entorno["LPT1"] = dir + "/" + kImpresora;
    l.teclas = c.advertencia ? ConS(e_.teclas, c.tecla) : e_.teclas;
    const std::string aprovisi = pruebas::Leer(dir + "/Aprovisi.dat");
    const std::string almacen = pruebas::Leer(dir + "/Almacen.dat");
    const Resultado r2 = Ejecutar(l);
    const bool otra_vez = !c.advertencia || c.tecla[0] == 'S' || c.tecla[0] == 's';
    if (otra_vez) {
      EXPECT_EQ(r2.codigo, 0) << r2.Descripcion();
      if (!c.vacio) {
        EXPECT_EQ(pruebas::Leer(dir + "/Almacen.dat"), doble);
      }
    } else {
      // Nothing written, no report line.
      EXPECT_EQ(r2.codigo, 1) << r2.Descripcion();
      EXPECT_EQ(r2.salida, "");
      EXPECT_EQ(pruebas::Leer(dir + "/Almacen.dat"), almacen);
      EXPECT_EQ(pruebas::Leer(dir + "/Aprovisi.dat"), aprovisi);
    }
    historia::Error err;
    auto h = historia::Historia::Abrir(dir + "/Almacen.dat", historia::Historia::Modo::Lectura,
                                       err);
    ASSERT_TRUE(h) << err.detalle;
    const auto ultimo = h->Ultimo();
    ASSERT_TRUE(ultimo);
    EXPECT_EQ(ultimo->despues_sha, huella::Sha256Hex(pruebas::Leer(dir + "/Almacen.dat")));
    EXPECT_EQ(ultimo->repeticion, otra_vez && c.advertencia);
    (void)primero;
  }
}

// `yes ''` in a script: the Enter at the warning stops the run.
TEST_F(Historia, DesdeUnaTuberiaIntroTermina) {
  DirectorioTemporal d, io;
  Preparar(d, e_);
  ASSERT_EQ(Ejecutar(Ejecucion(d, e_.teclas)).codigo, 0);
  const std::string almacen = d.Leer("Almacen.dat");
  pruebas::Arranque a;
  a.argumentos = {"/bin/sh", "-c", "yes '' | exec \"$0\"", Programa()};
  const auto entorno = EntornoBase(false);
  a.entorno.assign(entorno.begin(), entorno.end());
  a.entorno.push_back({"LPT1", d.Ruta(kImpresora)});
  a.directorio = d.Ruta();
  a.salida = io.Ruta("salida");
  EXPECT_EQ(pruebas::Esperar(pruebas::Lanzar(a)), 1);
  EXPECT_EQ(io.Leer("salida"), "");
  EXPECT_EQ(d.Leer("Almacen.dat"), almacen);
}

// On a terminal: the warning's screen, in the status screen's layout, then
// the run goes on as always after S.
TEST_F(Historia, LaPantallaDeAdvertencia) {
  DirectorioTemporal d;
  Preparar(d, e_);
  ASSERT_EQ(Ejecutar(Ejecucion(d, e_.teclas)).codigo, 0);
  pruebas::Opciones o;
  o.argv = {Programa()};
  o.directorio = d.Ruta();
  o.entorno["LPT1"] = d.Ruta(kImpresora);
  pruebas::TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto("Proceso de inicialización concluido."));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarTexto("ATENCION: estos pedidos ya se aplicaron"));
  EXPECT_EQ(t.Fila(10), std::string(17, ' ') + "ATENCION: estos pedidos ya se aplicaron");
  const std::string fila12 = t.Fila(12);
  EXPECT_TRUE(fila12.starts_with(std::string(17, ' ') + "el ")) << fila12;
  EXPECT_NE(fila12.find(" a las "), std::string::npos) << fila12;
  EXPECT_TRUE(fila12.ends_with("(usuario " + historia::UsuarioActual() + ").")) << fila12;
  EXPECT_EQ(t.Fila(14), std::string(17, ' ') + "Pulse S para aplicarlos otra vez;");
  EXPECT_EQ(t.Fila(15), std::string(17, ' ') + "otra tecla termina sin cambiar nada.");
  ASSERT_TRUE(t.Teclear("S"));
  ASSERT_TRUE(t.EsperarTexto("Proceso de carga concluido."));
  EXPECT_EQ(t.Fila(10), "");
  ASSERT_TRUE(t.Teclear(e_.teclas.substr(1)));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  EXPECT_TRUE(t.AjustesRestablecidos());
}

// A history that cannot be used ends the run at the load, before any
// order, with a report that names it and nothing changed; comprobar says
// what to do, and historial --nuevo sets a damaged one aside.
TEST_F(Historia, UnaHistoriaQueNoSePuedeUsar) {
  struct Caso {
    const char* nombre;
    void (*preparar)(const DirectorioTemporal& d);
    int codigo;
    const char* comprobar;
  };
  const std::vector<Caso> casos = {
      {"damaged",
       [](const DirectorioTemporal& d) {
         std::string b = d.Leer(".Almacen.historia");
         for (std::size_t i = 100; i < b.size() && i < 4000; ++i) b[i] = '\x5a';
         d.Escribir(".Almacen.historia", b);
         ::unlink(d.Ruta(".Almacen.historia-wal").c_str());
         ::unlink(d.Ruta(".Almacen.historia-shm").c_str());
       },
       162, "historial --nuevo sets it aside"},
      {"another program's database",
       [](const DirectorioTemporal& d) {
         for (const char* n : {".Almacen.historia", ".Almacen.historia-wal", ".Almacen.historia-shm"})
           ::unlink(d.Ruta(n).c_str());
         sqlite3* db = nullptr;
         sqlite3_open(d.Ruta(".Almacen.historia").c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE otra(x)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       162, "is not the history of almacen"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal d;
    Preparar(d, e_);
    ASSERT_EQ(Ejecutar(Ejecucion(d, e_.teclas)).codigo, 0);
    // Other orders, so that no warning is due.
    d.Escribir("Pedidos.dat", e_.pedidos.substr(0, e_.pedidos.size() - sizeof(Pedido)));
    c.preparar(d);
    const std::string almacen = d.Leer("Almacen.dat");
    const Resultado r = Ejecutar(Ejecucion(d, e_.teclas));
    EXPECT_EQ(r.codigo, c.codigo) << r.Descripcion();
    EXPECT_NE(r.salida.find("at ProcesoDeCarga/AbrirHistoria .Almacen.historia."),
              std::string::npos)
        << r.salida;
    EXPECT_EQ(d.Leer("Almacen.dat"), almacen);
    const Salida k = AlmacenDatos({"comprobar"}, d.Ruta());
    EXPECT_EQ(k.codigo, 1);
    EXPECT_NE(k.salida.find(c.comprobar), std::string::npos) << k.salida;
    const Salida n = AlmacenDatos({"historial", "--nuevo"}, d.Ruta());
    EXPECT_EQ(n.codigo, 0) << n.errores;
    EXPECT_NE(n.salida.find("set aside as"), std::string::npos) << n.salida;
    const Resultado s = Ejecutar(Ejecucion(d, e_.teclas));
    EXPECT_EQ(s.codigo, 0) << s.Descripcion();
  }
}

// Another program holding the database's own write lock: the run waits a
// moment, then ends at the load with code 5, nothing changed.
TEST_F(Historia, UnaHistoriaBloqueada) {
  DirectorioTemporal d;
  Preparar(d, e_);
  ASSERT_EQ(Ejecutar(Ejecucion(d, e_.teclas)).codigo, 0);
  d.Escribir("Pedidos.dat", e_.pedidos.substr(0, e_.pedidos.size() - sizeof(Pedido)));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.Ruta(".Almacen.historia").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string almacen = d.Leer("Almacen.dat");
  const Resultado r = Ejecutar(Ejecucion(d, e_.teclas));
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(r.codigo, 5) << r.Descripcion();
  EXPECT_NE(r.salida.find("ProcesoDeCarga/AbrirHistoria .Almacen.historia"), std::string::npos)
      << r.salida;
  EXPECT_EQ(d.Leer("Almacen.dat"), almacen);
}

// A kill at every call of a command on its files: after the next start
// under the lock, no change is pending, the last applied change's "after"
// is the stock on disk, and that stock is the old or the new one.
class HistoriaMatada : public Historia {
 protected:
  struct Orden {
    bool es_almacen;                 // a run of almacen, else almacen-datos
    std::vector<std::string> datos;  // its arguments
    std::string teclas;
  };

  // The command's calls, traced once on a prepared folder.
  template <typename Preparar>
  void Barrer(const Orden& orden, Preparar preparar) {
    std::vector<Llamada> traza;
    std::string viejo, nuevo;
    {
      DirectorioTemporal d, t;
      preparar(d);
      viejo = d.Leer("Almacen.dat");
      auto entorno = EntornoBase(true);
      entorno["FALLO_TRAZA"] = t.Ruta("traza");
      ASSERT_EQ(Correr(orden, d, entorno), 0);
      nuevo = d.Leer("Almacen.dat");
      ASSERT_NE(viejo, nuevo);
      traza = LeerTraza(t.Ruta("traza"));
    }
    std::map<std::string, unsigned> veces;
    struct Caso {
      Llamada llamada;
      unsigned vez;
    };
    std::vector<Caso> casos;
    for (const Llamada& c : traza) {
      const unsigned vez = ++veces[c.tipo + " " + c.clase];
      if (c.clase != "terminal" && c.clase != "informe" && c.clase != "otro")
        casos.push_back({c, vez});
    }
    ASSERT_GT(casos.size(), 10u);
    auto uno = [&](const Caso& caso) -> std::string {
      DirectorioTemporal d, t;
      preparar(d);
      auto entorno = EntornoBase(true);
      entorno["FALLO_TIPO"] = caso.llamada.tipo;
      entorno["FALLO_CLASE"] = caso.llamada.clase;
      entorno["FALLO_VEZ"] = std::to_string(caso.vez);
      entorno["FALLO_ERRNO"] = "0";
      entorno["FALLO_PAUSA"] = t.Ruta("pausa");
      auto muerto = std::async(std::launch::async, [&] { return Correr(orden, d, entorno); });
      if (EsperarFichero(t.Ruta("pausa")))
        ::kill(static_cast<pid_t>(std::stol(t.Leer("pausa"))), SIGKILL);
      const int codigo = muerto.get();
      std::string v;
      if (codigo != 128 + SIGKILL) v += "not killed at the call; ";
      const std::string almacen = d.Leer("Almacen.dat");
      if (almacen != viejo && almacen != nuevo) v += "the stock is neither old nor new; ";
      // The next start under the lock settles what the kill left.
      const Salida s = AlmacenDatos({"historial", "--podar", "100000"}, d.Ruta());
      if (s.codigo != 0) v += "the next start: " + s.errores + "; ";
      historia::Error e;
      auto h = historia::Historia::Abrir(d.Ruta("Almacen.dat"),
                                         historia::Historia::Modo::Lectura, e);
      if (!h) {
        v += "no history after the next start: " + e.detalle + "; ";
      } else {
        for (const historia::Cambio& c : h->Cambios())
          if (c.estado == historia::Estado::Pendiente) v += "a change still pending; ";
        const auto u = h->Ultimo();
        if (!u || u->despues_sha != huella::Sha256Hex(almacen))
          v += "the last applied change is not the stock on disk; ";
        if (!h->Integridad().empty()) v += "the history is damaged; ";
      }
      return v.empty() ? v
                       : caso.llamada.tipo + " " + caso.llamada.clase + " #" +
                             std::to_string(caso.vez) + " (" + caso.llamada.ruta + "): " + v;
    };
    for (std::size_t i = 0; i < casos.size(); i += 6) {
      std::vector<std::future<std::string>> lote;
      for (std::size_t j = i; j < std::min(casos.size(), i + 6); ++j)
        lote.push_back(std::async(std::launch::async, uno, casos[j]));
      for (auto& f : lote) EXPECT_EQ(f.get(), "");
    }
  }

  int Correr(const Orden& orden, const DirectorioTemporal& d,
             std::map<std::string, std::string> entorno) const {
    if (!orden.es_almacen) return AlmacenDatos(orden.datos, d.Ruta(), entorno).codigo;
    Lanzamiento l = Ejecucion(d, orden.teclas);
    for (const auto& [k, v] : entorno) l.entorno[k] = v;
    l.entorno["LPT1"] = d.Ruta(kImpresora);
    const Resultado r = Ejecutar(l);
    return r.senal != 0 ? 128 + r.senal : r.codigo;
  }

  // A folder whose history holds a first run.
  void ConHistoria(const DirectorioTemporal& d) const {
    Preparar(d, e_);
    const Resultado r = Ejecutar(Ejecucion(d, e_.teclas));
    ASSERT_EQ(r.codigo, 0) << r.Descripcion();
  }
};

TEST_F(HistoriaMatada, UnaEjecucion) {
  Barrer({true, {}, e_.teclas}, [&](const DirectorioTemporal& d) {
    ConHistoria(d);
    // Other orders for the run under test.
    d.Escribir("Pedidos.dat", e_.pedidos.substr(sizeof(Pedido)));
  });
}

TEST_F(HistoriaMatada, UnaImportacion) {
  Barrer({false, {"importar", "a.csv", "Almacen.dat"}, ""}, [&](const DirectorioTemporal& d) {
    ConHistoria(d);
    // The stock from before the first run, as a spreadsheet gives it back.
    d.Escribir("viejo.dat", e_.almacen);
    d.Escribir("a.csv",
               AlmacenDatos({"exportar", "--tipo", "productos", "viejo.dat"}, d.Ruta()).salida);
  });
}

TEST_F(HistoriaMatada, UnDeshacer) {
  Barrer({false, {"deshacer"}, ""}, [&](const DirectorioTemporal& d) { ConHistoria(d); });
}

}  // namespace
}  // namespace fiabilidad
