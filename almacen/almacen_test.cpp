#include "almacen/almacen.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "pedidos/pedido.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/pantalla.h"

namespace fs = std::filesystem;

namespace {

// The phases draw into the console's model without a terminal.
const auto* const kPantalla = ::testing::AddGlobalTestEnvironment(new pruebas::PantallaPrestada);

using pruebas::FilaDeConsola;
using pruebas::Teclado;

using pruebas::Leer;

using pruebas::Escribir;

template <typename T>
std::string Bytes(const T& registro) {
  return {reinterpret_cast<const char*>(&registro), sizeof registro};
}

std::string Bytes(const std::vector<Producto>& registros) {
  std::string s;
  for (const Producto& p : registros) s += Bytes(p);
  return s;
}

// Empty when the two files' bytes agree; else where they first differ.
std::string Diferencia(const std::string& escrito, const std::string& esperado) {
  if (escrito == esperado) return "";
  std::size_t i = 0;
  while (i < escrito.size() && i < esperado.size() && escrito[i] == esperado[i]) ++i;
  return std::to_string(escrito.size()) + " bytes written, " + std::to_string(esperado.size()) +
         " expected; first difference at record " + std::to_string(i / sizeof(Producto)) +
         ", offset " + std::to_string(i % sizeof(Producto));
}

// Sets a text's length and characters and leaves the bytes beyond it as
// they were, so that the tails of the fixtures carry their own bytes.
template <std::size_t N>
void PonerTexto(Cadena<N>& c, std::string_view t) {
  c.longitud = static_cast<std::uint8_t>(t.size());
  std::memcpy(c.caracteres, t.data(), std::min(t.size(), N));
}

// A product record whose every byte not set here differs from record to
// record: copying it anything but whole shows.
Producto Ficha(int codigo, int precio, int marca) {
  Producto p;
  auto* b = reinterpret_cast<std::uint8_t*>(&p);
  for (std::size_t i = 0; i < sizeof p; ++i)
    b[i] = static_cast<std::uint8_t>(marca * 31 + i * 7 + 1);
  p.Codigo = static_cast<std::int8_t>(codigo);
  std::string nombre = "P";
  nombre += std::to_string(marca);
  PonerTexto(p.Nombre, nombre);
  p.Precio.Poner(static_cast<std::int16_t>(precio));
  p.StockMinimo.Poner(5);
  p.Existencias.Poner(static_cast<std::int16_t>(10 + marca));
  return p;
}

// Each test works in a scratch directory of its own.
class AlmacenTest : public ::testing::Test {
 protected:
  void Inicializar() {
    Teclado t("\r");
    ProcesoDeInicializacion(almacen_);
  }
  void Cargar() {
    Teclado t("");  // the load does not wait
    ProcesoDeCarga(almacen_, fichero_);
  }
  void Actualizar() {
    Teclado t("\r");
    ProcesoDeActualizacion(almacen_, fichero_, pedidos_leidos_);
  }
  // The directory's names, but for the lock file that every load leaves
  // and the history's files (the write-back records its change there; the
  // history's own tests look at them).
  static std::vector<std::string> Entradas() {
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string n = e.path().filename();
      if (n != ".Almacen.dat.cerrojo" && !n.starts_with(".Almacen.historia") &&
          n != ".Almacen.copias")
        nombres.push_back(n);
    }
    std::sort(nombres.begin(), nombres.end());
    return nombres;
  }

  TablaAlmacen almacen_{};
  FicheroDeRegistros fichero_;
  huella::Huella pedidos_leidos_;  // no order run: the hash of nothing
  pruebas::EnDirectorioTemporal dir_;
};

}  // namespace

TEST_F(AlmacenTest, InitializationFreesEverySlotAndTouchesNothingElse) {
  std::memset(&almacen_, 0xAB, sizeof almacen_);
  Inicializar();
  for (int n = 1; n <= MaxProductos; ++n) {
    Producto esperado;
    std::memset(&esperado, 0xAB, sizeof esperado);
    esperado.Precio.Poner(PrecioLibre);
    EXPECT_EQ(Bytes(almacen_[n]), Bytes(esperado)) << "slot " << n;
  }
  EXPECT_EQ(FilaDeConsola(12), std::string(17, ' ') + "Proceso de inicialización concluido.");
  EXPECT_EQ(FilaDeConsola(14),
            std::string(17, ' ') + "Pulse <CUALQUIER TECLA> para continuar . . .");
}

TEST_F(AlmacenTest, LoadShowsItsStatusWithoutWaiting) {
  Escribir(kFicheroAlmacen, Bytes(Ficha(1, 10, 1)));
  Inicializar();
  Cargar();
  EXPECT_EQ(FilaDeConsola(12), std::string(17, ' ') + "Proceso de carga concluido.");
  EXPECT_EQ(FilaDeConsola(14),
            std::string(17, ' ') + "Pulse <CUALQUIER TECLA> para continuar . . .");
  EXPECT_EQ(ModeloDePantalla().Columna(), 63);
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 14);
  EXPECT_FALSE(fichero_.abierto);
}

// Loads a stock file, checks every slot, writes the table back and checks
// the new file against the records expected in it.
TEST_F(AlmacenTest, LoadAndWriteBack) {
  Producto largo = Ficha(4, 40, 60);
  largo.RefProducto.longitud = 200;  // more than the field holds: carried as is
  std::vector<Producto> cien;
  for (int n = 100; n >= 1; --n) cien.push_back(Ficha(n, n, n));

  struct Caso {
    const char* nombre;
    std::vector<Producto> fichero;
    std::vector<int> escritos;  // positions in `fichero`, in file order
  };
  const std::vector<Caso> casos = {
      {"empty file", {}, {}},
      {"duplicate codes: the later record wins whole, the earlier is kept before the table",
       {Ficha(1, 10, 1), Ficha(2, 20, 2), Ficha(1, 11, 3)},
       {0, 2, 1}},
      {"three of one code among codes without a slot",
       {Ficha(1, 10, 1), Ficha(101, 1, 2), Ficha(1, 11, 3), Ficha(2, 20, 4), Ficha(1, 12, 5),
        Ficha(2, 21, 6)},
       {0, 2, 3, 4, 5, 1}},
      {"codes 3, 1, 2 come back as 1, 2, 3",
       {Ficha(3, 30, 1), Ficha(1, 10, 2), Ficha(2, 20, 3)},
       {1, 2, 0}},
      {"a record with Precio -1 fills its slot as free and is not written",
       {Ficha(1, 10, 1), Ficha(2, PrecioLibre, 2), Ficha(3, 30, 3)},
       {0, 2}},
      {"a free slot below a used one: both used slots written",
       {Ficha(3, 30, 1), Ficha(1, 10, 2), Ficha(4, 0, 3)},
       {1, 0, 2}},
      {"codes outside 1..100 follow the table's records in their order",
       {Ficha(0, 1, 1), Ficha(2, 20, 2), Ficha(101, 1, 3), Ficha(1, 10, 4), Ficha(-5, 1, 5),
        Ficha(127, 1, 6), Ficha(-128, 1, 7), Ficha(0, 2, 8)},
       {3, 1, 0, 2, 4, 5, 6, 7}},
      {"a length byte beyond the field's capacity", {largo}, {0}},
      {"100 records, codes 100 down to 1", cien,
       [] {
         std::vector<int> v;
         for (int i = 99; i >= 0; --i) v.push_back(i);
         return v;
       }()},
  };

  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escribir(kFicheroAlmacen, Bytes(c.fichero));
    almacen_ = TablaAlmacen{};
    Inicializar();
    Cargar();

    for (int n = 1; n <= MaxProductos; ++n) {
      Producto esperado{};  // a slot that no record fills
      esperado.Precio.Poner(PrecioLibre);
      for (const Producto& p : c.fichero)
        if (p.Codigo == n) esperado = p;
      ASSERT_EQ(Bytes(almacen_[n]), Bytes(esperado)) << "slot " << n;
    }

    Actualizar();
    std::string esperado;
    for (int i : c.escritos) esperado += Bytes(c.fichero[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), esperado), "");
    // The new file took the old one's place: no temporary file is left,
    // and the old one is kept byte for byte as the backup.
    auto entradas = Entradas();
    std::sort(entradas.begin(), entradas.end());
    EXPECT_EQ(entradas, (std::vector<std::string>{kFicheroCopia, kFicheroAlmacen}));
    EXPECT_EQ(Leer(kFicheroCopia), Bytes(c.fichero));
    // Loaded and written back again, it stays the same: the records that
    // hold the slots still win them. The backup is now the first run's
    // stock only.
    almacen_ = TablaAlmacen{};
    Inicializar();
    Cargar();
    Actualizar();
    EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), esperado), "") << "the second time";
    EXPECT_EQ(Leer(kFicheroCopia), esperado) << "the backup of the second time";
    EXPECT_EQ(Entradas().size(), 2u);
    std::filesystem::remove(kFicheroCopia);
  }
  EXPECT_EQ(Leer(kFicheroAlmacen).size(), 11400u);
  EXPECT_EQ(FilaDeConsola(12), std::string(17, ' ') + "Proceso de actualización concluido.");
  EXPECT_EQ(FilaDeConsola(14),
            std::string(17, ' ') + "Pulse <CUALQUIER TECLA> para terminar . . .");
}

TEST_F(AlmacenTest, WriteBackStoresTheChangedStockAndEveryOtherByteAsLoaded) {
  const std::vector<Producto> fichero = {Ficha(1, 10, 1), Ficha(2, 20, 2)};
  Escribir(kFicheroAlmacen, Bytes(fichero));
  Inicializar();
  Cargar();
  almacen_[2].Existencias.Poner(-7);
  Actualizar();
  Producto cambiado = fichero[1];
  cambiado.Existencias.Poner(-7);
  EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), Bytes(fichero[0]) + Bytes(cambiado)), "");
}

TEST_F(AlmacenTest, WriteBackCreatesAStockFileThatIsMissing) {
  Escribir(kFicheroAlmacen, Bytes(Ficha(1, 10, 1)));
  Inicializar();
  Cargar();
  fs::remove(kFicheroAlmacen);
  Actualizar();
  EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), Bytes(Ficha(1, 10, 1))), "");
  EXPECT_EQ(Entradas(), std::vector<std::string>{kFicheroAlmacen});
}

TEST_F(AlmacenTest, LeerSiguienteReadsAheadAndFailsOnAPartialLastRecord) {
  Pedido a{}, b{};
  a.Cantidad.Poner(1);
  b.Cantidad.Poner(2);
  Escribir("Pedidos.dat", Bytes(a) + Bytes(b));
  FicheroDeRegistros f;
  AbrirLectura(f, "Pedidos.dat", kTamanoPedido);
  Pedido p{};
  bool fin = false;
  LeerSiguiente(f, p, fin, "Prueba");
  EXPECT_FALSE(fin);
  EXPECT_EQ(p.Cantidad.Valor(), 1);
  LeerSiguiente(f, p, fin, "Prueba");
  EXPECT_FALSE(fin);
  EXPECT_EQ(p.Cantidad.Valor(), 2);
  LeerSiguiente(f, p, fin, "Prueba");
  EXPECT_TRUE(fin);
  EXPECT_EQ(p.Cantidad.Valor(), 2);  // the record is left as it was
  Cerrar(f);

  // Three bytes beyond the last whole record are no end: their read fails.
  Escribir("Pedidos.dat", Bytes(a) + "xyz");
  EXPECT_EXIT(
      {
        AbrirLectura(f, "Pedidos.dat", kTamanoPedido);
        fin = false;
        LeerSiguiente(f, p, fin, "Prueba");
        if (fin || p.Cantidad.Valor() != 1) std::exit(1);
        LeerSiguiente(f, p, fin, "Prueba");
        std::exit(fin ? 2 : 3);
      },
      ::testing::ExitedWithCode(100), "");
}

TEST_F(AlmacenTest, LoadFailuresEndTheRunAndLeaveTheFileAsItWas) {
  // A partial last record: 100.
  const std::string parcial = Bytes(Ficha(1, 10, 1)) + std::string(50, 'r');
  Escribir(kFicheroAlmacen, parcial);
  EXPECT_EXIT(
      {
        Inicializar();
        Cargar();
      },
      ::testing::ExitedWithCode(100), "");
  EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), parcial), "");

  // A missing file: 2, and no file is created.
  fs::remove(kFicheroAlmacen);
  EXPECT_EXIT(
      {
        Inicializar();
        Cargar();
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_TRUE(Entradas().empty());
}

TEST_F(AlmacenTest, AWriteBackThatRunsOutOfRoomLeavesTheOldFileWhole) {
  const std::vector<Producto> fichero = {Ficha(1, 10, 1), Ficha(2, 20, 2), Ficha(3, 30, 3)};
  Escribir(kFicheroAlmacen, Bytes(fichero));
  EXPECT_EXIT(
      {
        Inicializar();
        Cargar();
        // Files may grow to 200 bytes only: the second record finds no room.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limite = {};
        limite.rlim_cur = limite.rlim_max = 200;
        ::setrlimit(RLIMIT_FSIZE, &limite);
        Actualizar();
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), Bytes(fichero)), "");
  EXPECT_EQ(Entradas(), std::vector<std::string>{kFicheroAlmacen});
}

// A backup that cannot be kept (here the name is taken by a directory)
// costs the run nothing: the new stock is in place all the same.
TEST_F(AlmacenTest, WriteBackGoesOnWhenTheBackupCannotBeKept) {
  Escribir(kFicheroAlmacen, Bytes(Ficha(1, 10, 1)));
  fs::create_directory(kFicheroCopia);
  Inicializar();
  Cargar();
  almacen_[1].Existencias.Poner(3);
  Actualizar();
  Producto cambiado = Ficha(1, 10, 1);
  cambiado.Existencias.Poner(3);
  EXPECT_EQ(Diferencia(Leer(kFicheroAlmacen), Bytes(cambiado)), "");
  EXPECT_TRUE(fs::is_directory(kFicheroCopia));
  EXPECT_EQ(Entradas().size(), 2u) << "a temporary link was left";
}
