// The sample data of the README's demo does what the demo shows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <tuple>

#include "datos/comandos.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::DirectorioTemporal;
using pruebas::Leer;

template <typename R>
std::vector<R> Importar(const std::string& csv, Tipo tipo) {
  const std::string texto = Leer(std::string(EJEMPLO_DIR) + "/" + csv);
  const Importacion r = CsvARegistros(tipo, texto, csv);
  EXPECT_EQ(r.fallos, std::vector<std::string>{});
  // The sample is kept in the form the export gives.
  EXPECT_EQ(RegistrosACsv(tipo, r.bytes), texto);
  std::vector<R> registros(r.bytes.size() / sizeof(R));
  std::memcpy(registros.data(), r.bytes.data(), r.bytes.size());
  return registros;
}

TEST(Ejemplo, ShowsAcceptedRefusedSkippedOrdersAndASupplyLetter) {
  const auto productos = Importar<Producto>("Almacen.csv", Tipo::Productos);
  const auto pedidos = Importar<Pedido>("Pedidos.csv", Tipo::Pedidos);
  const auto clientes = Importar<Cliente>("Clientes.csv", Tipo::Clientes);
  ASSERT_EQ(productos.size(), 10u);
  EXPECT_EQ(pedidos.size(), 12u);
  EXPECT_EQ(clientes.size(), 6u);

  // Codes 1..10 without a gap, none already at or below its minimum.
  TablaAlmacen almacen{};
  for (std::size_t i = 0; i < productos.size(); ++i) {
    const Producto& p = productos[i];
    EXPECT_EQ(p.Codigo, static_cast<int>(i + 1));
    EXPECT_GT(p.Existencias.Valor(), p.StockMinimo.Valor()) << p.Codigo;
    almacen[p.Codigo] = p;
  }

  // The order run's rule: accepted when what it leaves is at least the
  // minimum; the stock goes down with each accepted order.
  int aceptados = 0, rechazados = 0, pasados = 0;
  for (const Pedido& p : pedidos) {
    if (p.CodProducto < 1 || p.CodProducto > MaxProductos) {
      ++pasados;
      continue;
    }
    EXPECT_GE(p.NumCliente.Valor(), 1);
    EXPECT_LE(p.NumCliente.Valor(), static_cast<int>(clientes.size()));
    Producto& producto = almacen[p.CodProducto];
    const int queda = producto.Existencias.Valor() - p.Cantidad.Valor();
    if (producto.StockMinimo.Valor() > queda) {
      ++rechazados;
    } else {
      ++aceptados;
      producto.Existencias.Poner(static_cast<std::int16_t>(queda));
    }
  }
  int al_minimo = 0;
  for (int c = 1; c <= 10; ++c)
    al_minimo += almacen[c].Existencias.Valor() == almacen[c].StockMinimo.Valor();
  EXPECT_GE(aceptados, 1);
  EXPECT_GE(rechazados, 1);
  EXPECT_EQ(pasados, 1);
  EXPECT_GE(al_minimo, 1);
}

TEST(Ejemplo, ThePreflightCheckPassesIt) {
  DirectorioTemporal dir;
  std::ostringstream salida, errores;
  for (const auto& [csv, dat] : {std::pair{"Almacen.csv", "Almacen.dat"},
                                 {"Pedidos.csv", "Pedidos.dat"},
                                 {"Clientes.csv", "Clientes.dat"}})
    ASSERT_EQ(
        Principal({"importar", std::string(EJEMPLO_DIR) + "/" + csv, dir / dat}, salida, errores),
        0)
        << errores.str();
  ::setenv("LPT1", "/dev/null", 1);
  EXPECT_EQ(Comprobar(dir.Ruta(), salida, errores), 0);
  ::unsetenv("LPT1");
  // The one note on the orders, and the history the imports started: the
  // first start (no stock yet) and the import of the stock.
  const std::string s = salida.str();
  const std::string pedidos = dir.Ruta("Pedidos.dat") +
                              ": order 5: CodProducto 105 outside 1..100: the "
                              "run passes it over; correct the code if it is "
                              "a slip\n";
  EXPECT_EQ(s.substr(0, pedidos.size()), pedidos);
  EXPECT_TRUE(s.substr(pedidos.size()).starts_with(dir.Ruta(".Almacen.historia") + ": 2 changes, "))
      << s;
  EXPECT_NE(s.find("the last is change 1 of "), std::string::npos) << s;
}

// `almacen-datos ejemplo CARPETA` makes a data folder of the sample built
// into the program: the same records as importing the CSV files of
// ejemplo/. A folder that holds any of the three files is left as it was.
TEST(Ejemplo, TheSampleFolderHasTheThreeFiles) {
  DirectorioTemporal dir;
  std::ostringstream salida, errores;
  for (const char* carpeta : {"nueva", "vacia"}) {
    if (std::string(carpeta) == "vacia") std::filesystem::create_directory(dir / carpeta);
    ASSERT_EQ(Principal({"ejemplo", dir / carpeta}, salida, errores), 0) << errores.str();
    for (const auto& [csv, dat, tipo] : {std::tuple{"Almacen.csv", "Almacen.dat", Tipo::Productos},
                                         {"Pedidos.csv", "Pedidos.dat", Tipo::Pedidos},
                                         {"Clientes.csv", "Clientes.dat", Tipo::Clientes}}) {
      const Importacion r = CsvARegistros(tipo, Leer(std::string(EJEMPLO_DIR) + "/" + csv), csv);
      EXPECT_EQ(Leer(std::filesystem::path(dir / carpeta) / dat), r.bytes) << carpeta << "/" << dat;
    }
  }
  EXPECT_EQ(salida.str(), "");

  // Refused, naming what is there, with nothing written.
  const struct {
    const char* nombre;
    std::function<void(const std::filesystem::path&)> preparar;
    std::string motivo;
  } casos[] = {
      {"Pedidos.dat there", [](const auto& d) { pruebas::Escribir(d / "Pedidos.dat", "x"); },
       "already holds Pedidos.dat: nothing written; give a new or empty folder"},
      {"a link to nowhere as Almacen.dat",
       [](const auto& d) { std::filesystem::create_symlink("no-hay", d / "Almacen.dat"); },
       "already holds Almacen.dat: nothing written; give a new or empty folder"},
  };
  for (const auto& c : casos) {
    DirectorioTemporal otro;
    c.preparar(otro.Ruta());
    const auto antes = otro.Nombres();
    std::ostringstream s, e;
    EXPECT_EQ(Principal({"ejemplo", otro.Ruta()}, s, e), 2) << c.nombre;
    EXPECT_EQ(e.str(), "almacen-datos: " + otro.Ruta() + ": " + c.motivo + "\n") << c.nombre;
    EXPECT_EQ(otro.Nombres(), antes) << c.nombre;
  }
  std::ostringstream s, e;
  pruebas::Escribir(dir / "fichero", "");
  EXPECT_EQ(Principal({"ejemplo", dir / "fichero"}, s, e), 2);
  EXPECT_EQ(e.str(), "almacen-datos: " + dir.Ruta("fichero") + ": Not a directory\n");
  EXPECT_EQ(Principal({"ejemplo"}, s, e), 2);
}

}  // namespace
