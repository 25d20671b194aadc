#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "datos/comandos.h"
#include "datos/pruebas/ayuda.h"

namespace {

namespace fs = std::filesystem;

// The records of a small directory that a run goes through.
struct Registros {
  std::vector<Producto> productos = {HacerProducto(1, "Aceite", 450, 20, 60),
                                     HacerProducto(2, "Arroz", 120, 25, 80),
                                     HacerProducto(3, "Azúcar", 95, 20, 50)};
  std::vector<Pedido> pedidos = {HacerPedido(1, 1, 10), HacerPedido(2, 2, 5)};
  std::vector<Cliente> clientes = {HacerCliente("Ana"), HacerCliente("Luis")};
};

// The files made of them; nullopt leaves a file out.
struct Ficheros {
  std::optional<std::string> almacen, pedidos, clientes;
  bool pedidos_es_directorio = false;
};

struct Caso {
  std::string nombre;
  std::function<void(Registros&)> registros = [](Registros&) {};
  std::function<void(Ficheros&)> ficheros = [](Ficheros&) {};
  std::vector<std::string> lineas = {};  // without the directory
  int salida = 0;
};

TEST(Comprobar, OneFindingPerDirectory) {
  const std::vector<Caso> casos = {
      {.nombre = "all right"},
      {.nombre = "stock file missing",
       .ficheros = [](Ficheros& f) { f.almacen.reset(); },
       .lineas = {"Almacen.dat: missing: the run ends with code 002"},
       .salida = 1},
      {.nombre = "client file missing, no order needing it",
       .registros = [](Registros& r) { r.pedidos.clear(); },
       .ficheros = [](Ficheros& f) { f.clientes.reset(); },
       .lineas = {"Clientes.dat: missing: the run ends with code 002"},
       .salida = 1},
      {.nombre = "a directory named Pedidos.dat",
       .ficheros =
           [](Ficheros& f) {
             f.pedidos.reset();
             f.pedidos_es_directorio = true;
           },
       .lineas = {"Pedidos.dat: is a directory: the run ends with code 005"},
       .salida = 1},
      {.nombre = "partial product record",
       .ficheros = [](Ficheros& f) { *f.almacen += "12345"; },
       .lineas = {"Almacen.dat: 347 bytes are not a whole number of 114-byte "
                  "records: the run ends with code 100 after record 3"},
       .salida = 1},
      {.nombre = "partial order record",
       .ficheros = [](Ficheros& f) { *f.pedidos += "ab"; },
       .lineas = {"Pedidos.dat: 12 bytes are not a whole number of 5-byte "
                  "records: the run ends with code 100 after order 2"},
       .salida = 1},
      {.nombre = "partial client record, no failure by itself",
       .ficheros = [](Ficheros& f) { *f.clientes += "x"; },
       .lineas = {"Clientes.dat: 191 bytes are not a whole number of 95-byte "
                  "records: the last 1 byte is no client"}},
      {.nombre = "product codes outside 1..100",
       .registros =
           [](Registros& r) {
             for (int c : {0, 101, -5})
               r.productos.push_back(HacerProducto(c, "X", 1, 1, 1));
           },
       .lineas = {"Almacen.dat: record 4: Codigo 0 outside 1..100: no order "
                  "reaches it (kept aside and written back as it is)",
                  "Almacen.dat: record 5: Codigo 101 outside 1..100: no order "
                  "reaches it (kept aside and written back as it is)",
                  "Almacen.dat: record 6: Codigo -5 outside 1..100: no order "
                  "reaches it (kept aside and written back as it is)"}},
      {.nombre = "repeated product code",
       .registros =
           [](Registros& r) {
             r.productos.push_back(HacerProducto(2, "Arroz bis", 1, 1, 10));
           },
       .lineas = {"Almacen.dat: record 4: Codigo 2 repeats record 2: the "
                  "later record wins"}},
      {.nombre = "text lengths beyond capacity",
       .registros =
           [](Registros& r) {
             r.productos[0].Nombre.longitud = 14;
             r.clientes[1].RefCliente.longitud = 255;
           },
       .lineas = {"Almacen.dat: record 1: Nombre: length byte 14 beyond its "
                  "capacity 11 (only 11 characters are used)",
                  "Clientes.dat: client 2: RefCliente: length byte 255 beyond "
                  "its capacity 10 (only 10 characters are used)"}},
      {.nombre = "client numbers that name no client",
       .registros =
           [](Registros& r) {
             r.pedidos = {HacerPedido(1, 3, 1), HacerPedido(2, 0, 1),
                          HacerPedido(0, 99, 1), HacerPedido(2, 2, 1)};
           },
       .lineas = {"Pedidos.dat: order 1: NumCliente 3 names no client of "
                  "Clientes.dat (it has 2): the run ends with code 100 at "
                  "this order",
                  "Pedidos.dat: order 2: NumCliente 0 names no client of "
                  "Clientes.dat (it has 2): the run ends with code 100 at "
                  "this order",
                  "Pedidos.dat: order 3: CodProducto 0 outside 1..100: the "
                  "run passes it over"},
       .salida = 1},
      {.nombre = "orders for free slots",
       .registros =
           [](Registros& r) {
             r.productos[2].Precio.Poner(-1);
             r.pedidos = {HacerPedido(50, 1, 0), HacerPedido(3, 2, 1)};
           },
       .lineas = {"Almacen.dat: record 3: product 3 (Azúcar): Precio -1 makes "
                  "it a free slot, which the run leaves out of Almacen.dat",
                  "Pedidos.dat: order 1: CodProducto 50 names no product of "
                  "Almacen.dat (a free slot)",
                  "Pedidos.dat: order 2: CodProducto 3 names no product of "
                  "Almacen.dat (a free slot)"}},
      {.nombre = "product below its minimum",
       .registros = [](Registros& r) { r.productos[1].Existencias.Poner(10); },
       .lineas = {"Almacen.dat: record 2: product 2 (Arroz): Existencias 10 "
                  "already below its StockMinimo 25"}},
  };
  for (const Caso& caso : casos) {
    Registros r;
    caso.registros(r);
    Ficheros f{Bytes(r.productos), Bytes(r.pedidos), Bytes(r.clientes)};
    caso.ficheros(f);
    DirectorioTemporal dir;
    if (f.almacen) Escribir(dir / "Almacen.dat", *f.almacen);
    if (f.pedidos) Escribir(dir / "Pedidos.dat", *f.pedidos);
    if (f.clientes) Escribir(dir / "Clientes.dat", *f.clientes);
    if (f.pedidos_es_directorio) fs::create_directory(dir / "Pedidos.dat");

    std::ostringstream salida, errores;
    EXPECT_EQ(Comprobar(dir.ruta(), salida, errores), caso.salida)
        << caso.nombre;
    std::string esperado;
    for (const std::string& l : caso.lineas)
      esperado += (dir / l).string() + "\n";
    EXPECT_EQ(salida.str(), esperado) << caso.nombre;
    EXPECT_EQ(errores.str(), "") << caso.nombre;
  }
}

TEST(Comprobar, TheCurrentDirectoryAndOneThatIsNot) {
  DirectorioTemporal dir;
  std::ostringstream salida, errores;
  EXPECT_EQ(Comprobar(dir / "no", salida, errores), kSalidaUso);
  EXPECT_EQ(errores.str(), "almacen-datos: " + (dir / "no").string() +
                               ": No such file or directory\n");
  EXPECT_EQ(salida.str(), "");

  const fs::path antes = fs::current_path();
  fs::current_path(dir.ruta());
  const int r = Comprobar("", salida, errores);
  fs::current_path(antes);
  EXPECT_EQ(r, kSalidaFallos);
  EXPECT_EQ(salida.str(),
            "Almacen.dat: missing: the run ends with code 002\n"
            "Pedidos.dat: missing: the run ends with code 002\n"
            "Clientes.dat: missing: the run ends with code 002\n");
}

}  // namespace
