// The stock file at its edges, on the real program: a device or a FIFO in
// its place, a directory that takes no new file, an import while a run
// holds the file, and the supply letters flushed before the stock is
// replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>

#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

namespace fs = std::filesystem;
using pruebas::Arranque;
using pruebas::DirectorioTemporal;
using pruebas::Esperar;
using pruebas::Lanzar;
using pruebas::TerminalVirtual;

// The report on a terminal's screen, which may run on over the next rows.
std::string InformeEn(const TerminalVirtual& t) {
  std::string todo;
  for (int f = 1; f <= pruebas::kFilas; ++f) todo += t.FilaCompleta(f);
  const auto p = todo.find("Runtime error");
  if (p == std::string::npos) return "";
  const auto fin = todo.find(".  ", p);
  return todo.substr(p, fin == std::string::npos ? std::string::npos : fin + 1 - p);
}

bool EsDeCaracteres(const std::string& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

class Bordes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    e_ = Representativo();
    Preparar(d_, e_);
  }

  pruebas::Opciones EnTerminal() const {
    pruebas::Opciones o;
    o.argv = {Programa()};
    o.directorio = d_.Ruta();
    o.entorno = EntornoBase(false);
    o.entorno["TERM"] = "xterm";
    o.entorno["LPT1"] = d_.Ruta(kImpresora);
    return o;
  }

  // Device nodes made in the scratch folder, never the system's.
  void Nodo(const char* nombre, unsigned menor) {
    if (::mknod(d_.Ruta(nombre).c_str(), S_IFCHR | 0666, ::makedev(1, menor)) != 0)
      GTEST_SKIP() << "mknod refused here (" << std::strerror(errno)
                   << "): device nodes cannot be made";
  }

  Escenario e_;
  DirectorioTemporal d_;
};

// "Almacen.dat" a link to a device: it is read and written in place (a
// character device holds no records), the node stays a device and the
// link a link, and nothing is made beside it, not even the probe.
TEST_F(Bordes, UnDispositivoSeEscribeEnSuSitio) {
  Nodo("nulo", 3);
  if (IsSkipped()) return;
  fs::remove(d_.Ruta("Almacen.dat"));
  fs::create_symlink("nulo", d_.Ruta("Almacen.dat"));
  DirectorioTemporal fuera;
  Lanzamiento l;
  l.directorio = d_.Ruta();
  l.teclas = e_.teclas;
  l.entorno = EntornoBase(true);
  l.entorno["LPT1"] = d_.Ruta(kImpresora);
  l.entorno["FALLO_TRAZA"] = fuera.Ruta("traza");
  const Resultado r = Ejecutar(l);
  EXPECT_EQ(r.codigo, 0) << r.Descripcion();
  EXPECT_TRUE(EsDeCaracteres(d_.Ruta("nulo")));
  EXPECT_TRUE(fs::is_symlink(d_.Ruta("Almacen.dat")));
  for (const Llamada& k : LeerTraza(fuera.Ruta("traza")))
    EXPECT_FALSE(k.tipo == "open" && k.creando &&
                 k.ruta.find(".Almacen.dat.nuevo-") != std::string::npos)
        << "a temporary file or probe beside a device: " << k.ruta;
  for (const std::string& n : d_.Nombres()) EXPECT_EQ(n.find(".nuevo-"), std::string::npos) << n;
  // The lock file beside the name, not beside the device.
  EXPECT_TRUE(d_.Existe(".Almacen.dat.cerrojo"));
}

// A FIFO never reaches its end: refused at the load, at once.
TEST_F(Bordes, UnFifoComoAlmacenSeRechazaEnLaCarga) {
  fs::remove(d_.Ruta("Almacen.dat"));
  ASSERT_EQ(::mkfifo(d_.Ruta("Almacen.dat").c_str(), 0666), 0);
  TerminalVirtual t(EnTerminal());
  ASSERT_TRUE(t.EsperarTexto(pruebas::kInicializacion));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 5) << t.Volcado();
  EXPECT_EQ(InformeEn(t),
            "Runtime error 005 at ProcesoDeCarga/AbrirLectura Almacen.dat (not a regular file).");
  EXPECT_TRUE(t.AjustesRestablecidos());
  EXPECT_FALSE(d_.Existe("Aprovisi.dat"));
}

// A directory that takes no new file: the run ends at the load, before any
// screen of the order run, with code 5 at a place that names the lock file
// it cannot create there or, where an earlier run made that, the
// directory; the stock file is never emptied and rewritten in place.
TEST_F(Bordes, UnDirectorioQueNoAdmiteFicherosNuevosParaEnLaCarga) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
  for (const char* n : {"Almacen.dat", "Pedidos.dat", "Clientes.dat", kImpresora})
    ASSERT_EQ(::chown(d_.Ruta(n).c_str(), 65534, 65534), 0);
  const std::string dir = fs::canonical(d_.Ruta()).string();
  for (const bool con_cerrojo : {false, true}) {
    SCOPED_TRACE(con_cerrojo ? "with a lock file" : "without a lock file");
    if (con_cerrojo) d_.Escribir(".Almacen.dat.cerrojo", "");
    ASSERT_EQ(::chmod(d_.Ruta().c_str(), 0555), 0);
    pruebas::Opciones o = EnTerminal();
    o.como_nobody = true;
    TerminalVirtual t(o);
    ASSERT_TRUE(t.EsperarTexto(pruebas::kInicializacion));
    ASSERT_TRUE(t.Teclear(e_.teclas));
    ASSERT_TRUE(t.EsperarFin());
    ::chmod(d_.Ruta().c_str(), 0700);
    EXPECT_EQ(t.CodigoDeSalida(), 5) << t.Volcado();
    EXPECT_EQ(
        InformeEn(t),
        con_cerrojo
            ? "Runtime error 005 at ProcesoDeCarga/CrearNuevo Almacen.dat (directory " + dir + ")."
            : std::string("Runtime error 005 at ProcesoDeCarga/AbrirLectura "
                          ".Almacen.dat.cerrojo."));
    for (const std::string& f : t.Pantalla())
      EXPECT_EQ(f.find("Selecci"), std::string::npos) << t.Volcado();
    EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen);
    EXPECT_EQ(d_.Leer(kImpresora), e_.impresora_previa);
  }
}

// In a shared folder with the sticky bit, a lock file that a colleague's
// run made is opened as it is, never created: the system may refuse an
// open with O_CREAT of another user's file there (fs.protected_regular).
TEST_F(Bordes, UnCerrojoAjenoEnUnaCarpetaCompartidaSeAbre) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
  for (const char* n : {"Almacen.dat", "Pedidos.dat", "Clientes.dat", kImpresora})
    ASSERT_EQ(::chown(d_.Ruta(n).c_str(), 65534, 65534), 0);
  d_.Escribir(".Almacen.dat.cerrojo", "");
  ASSERT_EQ(::chown(d_.Ruta(".Almacen.dat.cerrojo").c_str(), 65533, 65533), 0);
  ASSERT_EQ(::chmod(d_.Ruta(".Almacen.dat.cerrojo").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(d_.Ruta().c_str(), 01777), 0);
  DirectorioTemporal fuera;
  ASSERT_EQ(::chmod(fuera.Ruta().c_str(), 0777), 0);
  pruebas::Opciones o = EnTerminal();
  o.como_nobody = true;
  o.entorno = EntornoBase(true);
  o.entorno["TERM"] = "xterm";
  o.entorno["LPT1"] = d_.Ruta(kImpresora);
  o.entorno["FALLO_TRAZA"] = fuera.Ruta("traza");
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(pruebas::kInicializacion));
  ASSERT_TRUE(t.Teclear(e_.teclas));
  ASSERT_TRUE(t.EsperarFin());
  ::chmod(d_.Ruta().c_str(), 0700);
  EXPECT_EQ(t.CodigoDeSalida(), 0) << t.Volcado();
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
  bool abierto = false;
  for (const Llamada& k : LeerTraza(fuera.Ruta("traza"))) {
    if (k.clase != "cerrojo" || k.tipo != "open") continue;
    EXPECT_FALSE(k.banderas & O_CREAT) << "the lock file opened with O_CREAT";
    abierto = true;
  }
  EXPECT_TRUE(abierto);
  struct stat st {};
  ASSERT_EQ(::stat(d_.Ruta(".Almacen.dat.cerrojo").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65533u) << "the lock file was made anew";
}

// Runs almacen-datos to its end, standard output into a file when one is
// named; its exit status and standard error.
struct Salida {
  int codigo = -1;
  std::string errores;
};
Salida AlmacenDatos(const std::vector<std::string>& argumentos, const std::string& directorio,
                    const std::string& salida = "/dev/null") {
  DirectorioTemporal io;
  Arranque a;
  a.argumentos = {ALMACEN_DATOS};
  a.argumentos.insert(a.argumentos.end(), argumentos.begin(), argumentos.end());
  const auto entorno = EntornoBase(false);
  a.entorno.assign(entorno.begin(), entorno.end());
  a.directorio = directorio;
  a.salida = salida;
  a.errores = io.Ruta("errores");
  Salida s;
  const int estado = Esperar(Lanzar(a));
  s.codigo = estado < 128 ? estado : -1;
  s.errores = io.Leer("errores");
  return s;
}

// An import into the stock file of a run that waits at a screen stops with
// a message and exit 2, and writes nothing; the run then saves its own
// result. Into a device, an import writes in place.
TEST_F(Bordes, ImportarMientrasUnaEjecucionEsperaNoEscribeNada) {
  ASSERT_EQ(AlmacenDatos({"exportar", "Almacen.dat"}, d_.Ruta(), d_.Ruta("p.csv")).codigo, 0);
  {
    TerminalVirtual t(EnTerminal());
    ASSERT_TRUE(t.EsperarTexto(pruebas::kInicializacion));
    ASSERT_TRUE(t.Teclear("\r\r"));
    ASSERT_TRUE(t.EsperarTexto(pruebas::kSeleccion));
    const Salida s = AlmacenDatos({"importar", "p.csv", "Almacen.dat"}, d_.Ruta());
    EXPECT_EQ(s.codigo, 2);
    EXPECT_NE(s.errores.find("in use by a run of almacen; nothing written"), std::string::npos)
        << s.errores;
    EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen);
    std::string sobrantes;
    EXPECT_TRUE(SoloFicherosDeLaEjecucion(d_.Nombres(), &sobrantes) || sobrantes == "p.csv ")
        << sobrantes;
    ASSERT_TRUE(t.Teclear(e_.teclas.substr(2)));
    ASSERT_TRUE(t.EsperarFin());
    EXPECT_EQ(t.CodigoDeSalida(), 0) << t.Volcado();
  }
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
  // With the run over, the import goes through.
  EXPECT_EQ(AlmacenDatos({"importar", "p.csv", "Almacen.dat"}, d_.Ruta()).codigo, 0);
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen);

  Nodo("nulo", 3);
  if (IsSkipped()) return;
  const Salida s = AlmacenDatos({"importar", "--tipo", "productos", "p.csv", "nulo"}, d_.Ruta());
  EXPECT_EQ(s.codigo, 0) << s.errores;
  EXPECT_TRUE(EsDeCaracteres(d_.Ruta("nulo")));
}

// The lock lasts to the run's end: while a run waits at its last screen,
// its new stock already in place, a second run stops at its load with code
// 5 and applies nothing, an import writes nothing and comprobar sees the
// lock; the lock file stays, empty, after the run.
TEST_F(Bordes, ElCerrojoDuraHastaElFinDeLaEjecucion) {
  ASSERT_EQ(AlmacenDatos({"exportar", "Almacen.dat"}, d_.Ruta(), d_.Ruta("p.csv")).codigo, 0);
  // The lock file takes the stock file's group (which root may give it).
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(d_.Ruta("Almacen.dat").c_str(), 0, 65534), 0);
  }
  {
    TerminalVirtual t(EnTerminal());
    ASSERT_TRUE(t.EsperarTexto(pruebas::kInicializacion));
    ASSERT_TRUE(t.Teclear(e_.teclas.substr(0, e_.teclas.size() - 1)));
    ASSERT_TRUE(t.EsperarTexto(pruebas::kActualizacion));
    ASSERT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);

    Lanzamiento l;
    l.directorio = d_.Ruta();
    l.teclas = e_.teclas;
    l.entorno = EntornoBase(false);
    l.entorno["LPT1"] = d_.Ruta(kImpresora);
    const Resultado segunda = Ejecutar(l);
    EXPECT_EQ(segunda.codigo, 5) << segunda.Descripcion();
    EXPECT_NE(segunda.salida.find("in use by another run"), std::string::npos)
        << segunda.Descripcion();

    const Salida importar = AlmacenDatos({"importar", "p.csv", "Almacen.dat"}, d_.Ruta());
    EXPECT_EQ(importar.codigo, 2);
    EXPECT_NE(importar.errores.find("in use by a run of almacen; nothing written"),
              std::string::npos)
        << importar.errores;
    const Salida comprobar = AlmacenDatos({"comprobar"}, d_.Ruta(), d_.Ruta("comprobar.txt"));
    EXPECT_EQ(comprobar.codigo, 1);
    EXPECT_NE(d_.Leer("comprobar.txt").find("holds its lock now"), std::string::npos)
        << d_.Leer("comprobar.txt");
    EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);

    ASSERT_TRUE(t.Teclear("\r"));
    ASSERT_TRUE(t.EsperarFin());
    EXPECT_EQ(t.CodigoDeSalida(), 0) << t.Volcado();
  }
  EXPECT_EQ(d_.Leer("Almacen.dat"), e_.almacen_nuevo);
  EXPECT_EQ(d_.Leer(".Almacen.dat.cerrojo"), "");
  struct stat st {};
  ASSERT_EQ(::stat(d_.Ruta(".Almacen.dat.cerrojo").c_str(), &st), 0);
  const mode_t mascara = ::umask(0);
  ::umask(mascara);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mascara);
  if (root) {
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// The supply letters reach the disk, with the directory that holds the
// new file, before the write-back touches the stock file: after a power
// cut the new stock never stands without its letters.
TEST_F(Bordes, LasCartasDeAprovisionamientoEstanEnDiscoAntesDeLaActualizacion) {
  DirectorioTemporal fuera;
  Lanzamiento l;
  l.directorio = d_.Ruta();
  l.teclas = e_.teclas;
  l.entorno = EntornoBase(true);
  l.entorno["LPT1"] = d_.Ruta(kImpresora);
  l.entorno["FALLO_TRAZA"] = fuera.Ruta("traza");
  ASSERT_EQ(Ejecutar(l).codigo, 0);
  // Written to its temporary file, flushed, renamed over the old one, the
  // directory flushed: all before the write-back.
  bool escrito = false, sincronizado = false, renombrado = false, directorio = false, antes = false;
  for (const Llamada& c : LeerTraza(fuera.Ruta("traza"))) {
    if (c.clase == "aprovisi" && c.tipo == "write")
      escrito = c.ruta.find(".nuevo-") != std::string::npos;
    if (c.clase == "aprovisi" && c.tipo == "fsync") sincronizado = escrito;
    if (c.clase == "aprovisi" && c.tipo == "rename") renombrado = sincronizado;
    if (c.clase == "directorio" && c.tipo == "fsync" && renombrado) directorio = true;
    if (c.clase == "almacen" && escrito) {
      antes = renombrado && directorio;
      break;
    }
  }
  EXPECT_TRUE(escrito) << "Aprovisi.dat not written through a temporary file";
  EXPECT_TRUE(antes) << "Aprovisi.dat " << (sincronizado ? "" : "not ") << "flushed, "
                     << (renombrado ? "" : "not ") << "renamed, its directory "
                     << (directorio ? "" : "not ") << "flushed before the write-back";
}

}  // namespace
}  // namespace fiabilidad
