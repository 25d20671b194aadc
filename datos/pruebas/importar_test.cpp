#include <gtest/gtest.h>

#include <sstream>

#include "datos/comandos.h"
#include "datos/pruebas/ayuda.h"

namespace {

// Export then import gives back the same bytes, for texts that need
// quoting, accented letters, frame characters and control bytes.
TEST(IdaYVuelta, ProductsKeepEveryByte) {
  const std::string_view textos[] = {
      "coma, y más",      "\"comillas\"",  "línea\nnueva",   "cr\r\nlf",
      "ñáéíóúü¿¡",        "ÑÉÇÜ äö",       "╔═╗║╚╝╠╣",       "",
      " blancos ",        "☺♥\t◙",         "12345678901",   "\r",
  };
  std::vector<Producto> productos;
  int codigo = 1;
  for (std::string_view t : textos) {
    Producto p = HacerProducto(codigo++, t, -1, -32768, 32767);
    const std::string bytes = cp437::DesdeUtf8(t);
    p.RefProducto.Poner(bytes.substr(0, 10));
    Poner(p.Proveedor.Nombre, t);
    p.Proveedor.Direccion3.Poner(bytes.substr(bytes.size() / 2));
    productos.push_back(p);
  }
  productos.front().Codigo = -128;
  productos.back().Codigo = 127;
  const std::string bytes = Bytes(productos);

  const std::string csv = RegistrosACsv(Tipo::Productos, bytes);
  const Importacion vuelta = CsvARegistros(Tipo::Productos, csv, "p.csv");
  EXPECT_EQ(vuelta.fallos, std::vector<std::string>{});
  EXPECT_EQ(vuelta.bytes, bytes);
}

TEST(IdaYVuelta, EveryByteValueOfAText) {
  // 256 byte values spread over the texts of three clients (90 each).
  std::string todos;
  for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
  std::vector<Cliente> clientes(3);
  std::size_t i = 0;
  auto llenar = [&](auto& cadena) {
    const std::string trozo = todos.substr(std::min(i, todos.size()),
                                           cadena.kCapacidad);
    cadena.Poner(trozo);
    i += trozo.size();
  };
  for (Cliente& c : clientes) {
    llenar(c.Nombre);
    llenar(c.RefCliente);
    llenar(c.Direccion1);
    llenar(c.Direccion2);
    llenar(c.Direccion3);
  }
  ASSERT_EQ(i, 256u);
  const std::string bytes = Bytes(clientes);
  const Importacion vuelta = CsvARegistros(
      Tipo::Clientes, RegistrosACsv(Tipo::Clientes, bytes), "c.csv");
  EXPECT_EQ(vuelta.fallos, std::vector<std::string>{});
  EXPECT_EQ(vuelta.bytes, bytes);
}

TEST(Exportar, TheCsvAsASpreadsheetSeesIt) {
  Producto p = HacerProducto(7, "Azúcar", 95, 20, -5);
  Poner(p.Proveedor.Nombre, "Azucarera \"La Dulce\", S.A.");
  Poner(p.Proveedor.Direccion1, "Rúa Mayor 7");
  // A length byte beyond the capacity exports the field's 10 characters.
  p.Proveedor.Direccion3.longitud = 200;
  std::memcpy(p.Proveedor.Direccion3.caracteres, "Navarra123", 10);
  EXPECT_EQ(RegistrosACsv(Tipo::Productos, Bytes(std::vector{p})),
            "Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,"
            "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
            "ProveedorDireccion3\n"
            "7,Azúcar,REF-7,95,20,-5,\"Azucarera \"\"La Dulce\"\", S.A.\","
            "Rúa Mayor 7,,Navarra123\n");

  // Clients are numbered by position; a partial last record is left out.
  const std::string clientes =
      Bytes(std::vector{HacerCliente("Ana"), HacerCliente("Luis")}) + "xyz";
  EXPECT_EQ(RegistrosACsv(Tipo::Clientes, clientes),
            "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3\n"
            "1,Ana,CLI,Mayor 1,Madrid,Madrid\n"
            "2,Luis,CLI,Mayor 1,Madrid,Madrid\n");
  EXPECT_EQ(RegistrosACsv(Tipo::Pedidos, ""), "CodProducto,NumCliente,Cantidad\n");
}

TEST(Importar, WritesTheRecordLayouts) {
  const Importacion pedidos = CsvARegistros(
      Tipo::Pedidos, "CodProducto,NumCliente,Cantidad\n3,-2,300\n-1,+7,-32768\n",
      "p.csv");
  EXPECT_EQ(pedidos.fallos, std::vector<std::string>{});
  EXPECT_EQ(pedidos.bytes, std::string("\x03\xFE\xFF\x2C\x01"
                                       "\xFF\x07\x00\x00\x80",
                                       10));

  // A spreadsheet's file: byte order mark, CR LF, another letter case in
  // the header, blanks around numbers. Bytes beyond each text are 0.
  const Importacion productos = CsvARegistros(
      Tipo::Productos,
      "\xEF\xBB\xBF" "codigo,NOMBRE,RefProducto,Precio,StockMinimo,Existencias,"
      "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
      "ProveedorDireccion3\r\n"
      " 12 ,Año,R,-1, 4,300,,,,Jaén\r\n",
      "p.csv");
  EXPECT_EQ(productos.fallos, std::vector<std::string>{});
  ASSERT_EQ(productos.bytes.size(), 114u);
  std::string esperado(114, '\0');
  esperado[0] = 12;
  esperado.replace(1, 4, "\x03" "A\xA4o");
  esperado.replace(13, 2, "\x01R");
  esperado.replace(24, 6, "\xFF\xFF\x04\x00\x2C\x01", 6);
  esperado.replace(103, 5, "\x04Ja\x82n");
  EXPECT_EQ(productos.bytes, esperado);
}

TEST(Importar, EveryFaultOfARowHasItsMessage) {
  const std::string kPedidos = "CodProducto,NumCliente,Cantidad\n";
  const std::string kClientes =
      "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3\n";
  const std::string kProductos =
      "Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,"
      "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
      "ProveedorDireccion3\n";
  const struct {
    Tipo tipo;
    std::string csv;
    std::vector<std::string> fallos;
  } casos[] = {
      {Tipo::Pedidos, kPedidos + "1,2\n",
       {"e.csv:2: Cantidad: missing: the row has 2 fields, expected 3"}},
      {Tipo::Pedidos, kPedidos + "1,2,3,4\n",
       {"e.csv:2: field 4: not expected: the row has 4 fields, expected 3"}},
      {Tipo::Pedidos, kPedidos + "128,1,1\n-129,1,1\n127,-32768,32767\n",
       {"e.csv:2: CodProducto: 128 is outside -128..127",
        "e.csv:3: CodProducto: -129 is outside -128..127"}},
      {Tipo::Pedidos, kPedidos + "1,32768,99999999999999999999\n",
       {"e.csv:2: NumCliente: 32768 is outside -32768..32767",
        "e.csv:2: Cantidad: 99999999999999999999 is outside -32768..32767"}},
      {Tipo::Pedidos, kPedidos + "x,1.5,\n",
       {"e.csv:2: CodProducto: \"x\" is not an integer",
        "e.csv:2: NumCliente: \"1.5\" is not an integer",
        "e.csv:2: Cantidad: empty, expected an integer in -32768..32767"}},
      {Tipo::Pedidos, kPedidos + "1,\"2\"x,3\n",
       {"e.csv:2: NumCliente: text after the closing quote"}},
      {Tipo::Pedidos, "Codigo,Nombre\n1,2\n",
       {"e.csv:1: header: expected CodProducto,NumCliente,Cantidad"}},
      {Tipo::Pedidos, "", {"e.csv:1: header: expected CodProducto,NumCliente,Cantidad"}},
      {Tipo::Clientes, kClientes + "1,Ana,,,,\n3,Luis,,,,\n2,Eva,,,,\n",
       {"e.csv:3: NumCliente: 3, expected 2 (clients are numbered 1, 2, 3, "
        "... in row order)",
        "e.csv:4: NumCliente: 2, expected 3 (clients are numbered 1, 2, 3, "
        "... in row order)"}},
      // Texts are counted in code page 437 characters; the line is where
      // the row begins, after a line break inside a quoted field.
      {Tipo::Clientes,
       kClientes + "1,\"dos\nlíneas\",ÑÑÑÑÑÑÑÑÑÑ,,,\n2,€uro,,,,12345678901\n",
       {"e.csv:4: Nombre: \"€\" (U+20AC) is not in code page 437",
        "e.csv:4: Direccion3: 11 characters, at most 10"}},
      {Tipo::Productos,
       kProductos + "1,Garbanzos ricos,\xFFREF,1,1,1,,,,\n",
       {"e.csv:2: Nombre: 15 characters, at most 11",
        "e.csv:2: RefProducto: not valid UTF-8"}},
  };
  for (const auto& c : casos) {
    const Importacion r = CsvARegistros(c.tipo, c.csv, "e.csv");
    EXPECT_EQ(r.fallos, c.fallos) << c.csv;
    EXPECT_TRUE(r.bytes.empty() || c.fallos.empty()) << c.csv;
  }
}

TEST(Importar, FaultsLeaveTheFileAsItWas) {
  DirectorioTemporal dir;
  Escribir(dir / "malo.csv", "CodProducto,NumCliente,Cantidad\n1,2,3\n1,x,3\n");
  std::ostringstream errores;

  EXPECT_EQ(Importar(dir / "malo.csv", dir / "Pedidos.dat", Tipo::Pedidos,
                     errores),
            kSalidaFallos);
  EXPECT_EQ(errores.str(),
            (dir / "malo.csv").string() +
                ":3: NumCliente: \"x\" is not an integer\n");
  EXPECT_EQ(dir.Entradas(), std::vector<std::string>{"malo.csv"});

  Escribir(dir / "Pedidos.dat", "antes");
  EXPECT_EQ(Importar(dir / "malo.csv", dir / "Pedidos.dat", Tipo::Pedidos,
                     errores),
            kSalidaFallos);
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), "antes");
}

TEST(Importar, ReplacesTheFileWhole) {
  DirectorioTemporal dir;
  Escribir(dir / "p.csv", "CodProducto,NumCliente,Cantidad\n1,2,3\n");
  Escribir(dir / "Pedidos.dat", std::string(500, 'x'));
  std::ostringstream errores;
  EXPECT_EQ(Importar(dir / "p.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores),
            kSalidaBien);
  EXPECT_EQ(errores.str(), "");
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), std::string("\x01\x02\x00\x03\x00", 5));
  EXPECT_EQ(dir.Entradas(), (std::vector<std::string>{"Pedidos.dat", "p.csv"}));

  // An unreadable input is the command's own failure.
  EXPECT_EQ(Importar(dir / "no.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores),
            kSalidaUso);
  EXPECT_EQ(errores.str(), "almacen-datos: " + (dir / "no.csv").string() +
                               ": No such file or directory\n");
}

}  // namespace
