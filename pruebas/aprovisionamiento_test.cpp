// The supply letters of the whole program: "Aprovisi.dat" after a run in
// which accepted orders bring stock down to its minimum, its replacement
// by the next run, and a run that refuses it at the load.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pruebas/apoyo/cartas.h"
#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"

namespace pruebas {
namespace {

::testing::AssertionResult Tras(TerminalVirtual& t, const std::string& texto,
                                const std::string& teclas) {
  if (auto r = t.EsperarTexto(texto); !r) return r;
  if (auto r = t.EsperarSilencio(); !r) return r;
  return t.Teclear(teclas);
}

// A run up to the supply letters, with the screen chosen at the menu and
// one Enter for each handled order and one after the last.
::testing::AssertionResult HastaElAprovisionamiento(TerminalVirtual& t, int pedidos) {
  if (auto r = Tras(t, kInicializacion, "\r"); !r) return r;
  if (auto r = Tras(t, kCarga, "\r"); !r) return r;
  return Tras(t, kSeleccion, "1" + std::string(pedidos + 1, '\r'));
}

::testing::AssertionResult PasadaCompleta(TerminalVirtual& t, int pedidos) {
  if (auto r = HastaElAprovisionamiento(t, pedidos); !r) return r;
  if (auto r = Tras(t, kAprovisionamiento, "\r"); !r) return r;
  if (auto r = Tras(t, kActualizacion, "\r"); !r) return r;
  if (auto r = t.EsperarFin(); !r) return r;
  if (t.CodigoDeSalida() != 0)
    return ::testing::AssertionFailure() << "exit status " << t.CodigoDeSalida();
  return ::testing::AssertionSuccess();
}

// One supply letter, in the bytes of the file.
std::string Carta(const DatosProducto& p) { return cp437::DesdeUtf8(CartaDeAprovisionamiento(p)); }

std::string Almacen(const std::vector<DatosProducto>& datos) {
  std::vector<Producto> p;
  for (const auto& d : datos) p.push_back(NuevoProducto(d));
  return Bytes(p);
}

// Tornillos comes down to its minimum through two orders; Tuercas stays
// above it; Abrazaderas stands at its minimum from the start, with no
// supplier name and no address.
const DatosProducto kTornillos{.codigo = 1, .nombre = "Tornillos", .minimo = 4, .existencias = 10};
const DatosProducto kTuercas{.codigo = 2, .nombre = "Tuercas", .minimo = 4, .existencias = 20};
const DatosProducto kAbrazaderas{.codigo = 3,
                                 .nombre = "Abrazaderas",
                                 .minimo = 4,
                                 .existencias = 4,
                                 .proveedor = "",
                                 .direccion1 = "",
                                 .direccion2 = "",
                                 .direccion3 = ""};
const std::vector<Pedido> kPedidos = {NuevoPedido(1, 1, 3), NuevoPedido(1, 1, 3),
                                      NuevoPedido(2, 1, 5)};

class AprovisionamientoDelPrograma : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_ = Programa();
    if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
  }

  void Ficheros(const std::string& almacen, const std::vector<Pedido>& pedidos) const {
    dir_.Escribir("Almacen.dat", almacen);
    dir_.Escribir("Pedidos.dat", Bytes(pedidos));
    dir_.Escribir("Clientes.dat", Bytes(std::vector{NuevoCliente({})}));
  }

  Opciones OpcionesDeLaPrueba() const {
    Opciones o;
    o.argv = {programa_};
    o.directorio = dir_.Ruta();
    o.entorno["LPT1"] = dir_.Ruta("no-hay/lp0");
    return o;
  }

  std::string programa_;
  DirectorioTemporal dir_;
};

TEST_F(AprovisionamientoDelPrograma, CartaParaElProductoQueLosPedidosDejanEnSuMinimo) {
  Ficheros(Almacen({kTornillos, kTuercas, kAbrazaderas}), kPedidos);
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(PasadaCompleta(t, 3));

  const std::string aprovisi = dir_.Leer("Aprovisi.dat");
  const std::string primera = Carta(kTornillos);
  EXPECT_EQ(primera.size(), 783u + 8 + 10 + 5) << "783 bytes and the supplier's address";
  EXPECT_EQ(Carta(kAbrazaderas).size(), 783u);
  EXPECT_EQ(aprovisi, primera + Carta(kAbrazaderas));
  EXPECT_TRUE(aprovisi.ends_with("\x0c\r\n"));

  DatosProducto tornillos = kTornillos, tuercas = kTuercas;
  tornillos.existencias = 4;
  tuercas.existencias = 15;
  EXPECT_EQ(dir_.Leer("Almacen.dat"), Almacen({tornillos, tuercas, kAbrazaderas}));
}

// Each run creates the file anew: the second run's one letter is all it
// holds, with nothing of the first run's two before or after it.
TEST_F(AprovisionamientoDelPrograma, LaSegundaPasadaReemplazaElFichero) {
  DatosProducto tornillos = kTornillos, tuercas = kTuercas;
  tornillos.existencias = 4;
  tuercas.existencias = 4;
  Ficheros(Almacen({tornillos, tuercas}), {});
  {
    TerminalVirtual t(OpcionesDeLaPrueba());
    ASSERT_TRUE(PasadaCompleta(t, 0));
  }
  ASSERT_EQ(dir_.Leer("Aprovisi.dat"), Carta(tornillos) + Carta(tuercas));

  tuercas.existencias = 9;
  dir_.Escribir("Almacen.dat", Almacen({tornillos, tuercas}));
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(PasadaCompleta(t, 0));
  EXPECT_EQ(dir_.Leer("Aprovisi.dat"), Carta(tornillos));
}

// The letters replace the file: a second name that the old file has
// elsewhere keeps the old letters (it is not emptied and rewritten).
TEST_F(AprovisionamientoDelPrograma, ElFicheroSeReemplazaNoSeVacia) {
  Ficheros(Almacen({kTornillos, kTuercas, kAbrazaderas}), kPedidos);
  dir_.Escribir("Aprovisi.dat", "cartas de ayer");
  ASSERT_EQ(link(dir_.Ruta("Aprovisi.dat").c_str(), dir_.Ruta("ayer.txt").c_str()), 0);
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(PasadaCompleta(t, 3));
  EXPECT_EQ(dir_.Leer("Aprovisi.dat"), Carta(kTornillos) + Carta(kAbrazaderas));
  EXPECT_EQ(dir_.Leer("ayer.txt"), "cartas de ayer");
}

// Thrown away through a device: written in place, and it stays a device.
TEST_F(AprovisionamientoDelPrograma, UnDispositivoSeEscribeEnSuSitio) {
  Ficheros(Almacen({kTornillos, kTuercas, kAbrazaderas}), kPedidos);
  ASSERT_EQ(symlink("/dev/null", dir_.Ruta("Aprovisi.dat").c_str()), 0);
  TerminalVirtual t(OpcionesDeLaPrueba());
  ASSERT_TRUE(PasadaCompleta(t, 3));
  char destino[64] = {};
  ASSERT_GT(readlink(dir_.Ruta("Aprovisi.dat").c_str(), destino, sizeof destino - 1), 0);
  EXPECT_STREQ(destino, "/dev/null");
}

// "Aprovisi.dat" that is another of the run's files, under any name, or
// that cannot be replaced (a FIFO would hold the run at its open, a
// missing directory takes no new file): code 5 (2 for the directory) at
// the load, before any order, the report naming what it is; nothing of
// the run's files changed.
TEST_F(AprovisionamientoDelPrograma, UnoQueNoPuedeTomarLasCartasParaEnLaCarga) {
  const struct {
    const char* nombre;
    int (*preparar)(const DirectorioTemporal& d);
    const char* detalle;
    int codigo = 5;
    const char* lpt1 = nullptr;  // in the run's directory; else none there
  } casos[] = {
      {"link to the stock",
       [](const DirectorioTemporal& d) {
         return symlink("Almacen.dat", d.Ruta("Aprovisi.dat").c_str());
       },
       "Almacen.dat"},
      {"hard link of the clients",
       [](const DirectorioTemporal& d) {
         return link(d.Ruta("Clientes.dat").c_str(), d.Ruta("Aprovisi.dat").c_str());
       },
       "Clientes.dat"},
      {"link to the backup, not there yet",
       [](const DirectorioTemporal& d) {
         return symlink("Almacen.bak", d.Ruta("Aprovisi.dat").c_str());
       },
       "Almacen.bak"},
      {"link to the lock file",
       [](const DirectorioTemporal& d) {
         return symlink(".Almacen.dat.cerrojo", d.Ruta("Aprovisi.dat").c_str());
       },
       ".Almacen.dat.cerrojo"},
      {"FIFO",
       [](const DirectorioTemporal& d) { return mkfifo(d.Ruta("Aprovisi.dat").c_str(), 0644); },
       "not a regular file"},
      {"directory",
       [](const DirectorioTemporal& d) { return mkdir(d.Ruta("Aprovisi.dat").c_str(), 0755); },
       "not a regular file"},
      // What the printer file holds stays printed.
      {"link to the printer file",
       [](const DirectorioTemporal& d) {
         d.Escribir("impreso.txt", "printed before");
         return symlink("impreso.txt", d.Ruta("Aprovisi.dat").c_str());
       },
       "LPT1", 5, "impreso.txt"},
      // The printer named as the supply letters, before either is there.
      {"the printer file named as it", [](const DirectorioTemporal&) { return 0; }, "LPT1", 5,
       "Aprovisi.dat"},
      // Its new file would go into a directory that is not there.
      {"link into a missing directory",
       [](const DirectorioTemporal& d) {
         return symlink("falta/Aprovisi.dat", d.Ruta("Aprovisi.dat").c_str());
       },
       "directory ./falta", 2},
  };
  const std::string almacen = Almacen({kTornillos, kTuercas, kAbrazaderas});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::filesystem::remove_all(dir_.Ruta("Aprovisi.dat"));
    Ficheros(almacen, kPedidos);
    const std::string clientes = dir_.Leer("Clientes.dat");
    ASSERT_EQ(c.preparar(dir_), 0);
    Opciones o = OpcionesDeLaPrueba();
    if (c.lpt1) o.entorno["LPT1"] = c.lpt1;
    TerminalVirtual t(o);
    ASSERT_TRUE(Tras(t, kInicializacion, "\r"));
    ASSERT_TRUE(t.EsperarFin());
    EXPECT_EQ(t.CodigoDeSalida(), c.codigo);
    std::string informe = t.FilaCompleta(1) + t.FilaCompleta(2);
    informe.erase(informe.find_last_not_of(' ') + 1);
    EXPECT_EQ(informe, "Runtime error 00" + std::to_string(c.codigo) +
                           " at ProcesoDeCarga/CrearTexto Aprovisi.dat (" + c.detalle + ").")
        << t.Volcado();
    EXPECT_TRUE(t.AjustesRestablecidos());
    EXPECT_EQ(dir_.Leer("Almacen.dat"), almacen);
    EXPECT_EQ(dir_.Leer("Clientes.dat"), clientes);
    EXPECT_FALSE(dir_.Existe("Almacen.bak"));
    // What the printer file held stays; none is made.
    if (c.lpt1 && std::string(c.lpt1) != "Aprovisi.dat") {
      EXPECT_EQ(dir_.Leer(c.lpt1), "printed before");
    }
  }
}

}  // namespace
}  // namespace pruebas
