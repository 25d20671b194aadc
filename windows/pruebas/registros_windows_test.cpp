// The record layouts on Windows: a record's bytes are those of the files
// the Linux build writes, field by field, so a stock file moves between
// the two unchanged. (Sizes and offsets are checked at compile time by the
// record headers themselves.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "almacen/producto.h"
#include "pedidos/pedido.h"

namespace {

template <typename T>
std::string BytesDe(const T& registro) {
  return {reinterpret_cast<const char*>(&registro), sizeof registro};
}

// A text field's bytes: the length, the text, zeros to the capacity.
std::string Campo(std::string_view texto, std::size_t capacidad) {
  std::string r(1, static_cast<char>(texto.size()));
  r += texto;
  r.resize(1 + capacidad, '\0');
  return r;
}

}  // namespace

TEST(RegistrosWindows, AProductIsTheBytesOfTheStockFile) {
  Producto p{};
  p.Codigo = 7;
  p.Nombre.Poner("Tornillos");
  p.RefProducto.Poner("TOR-01");
  p.Precio.Poner(-1);
  p.StockMinimo.Poner(300);
  p.Existencias.Poner(-2);
  p.Proveedor.Nombre.Poner("Mu\xA4oz");
  p.Proveedor.Direccion1.Poner("Mayor 12");
  p.Proveedor.Direccion2.Poner("Valladolid");
  p.Proveedor.Direccion3.Poner("47001");

  const std::string esperado = std::string("\x07", 1) + Campo("Tornillos", 11) +
                               Campo("TOR-01", 10) + std::string("\xFF\xFF\x2C\x01\xFE\xFF", 6) +
                               Campo("Mu\xA4oz", 30) + Campo("Mayor 12", 20) +
                               Campo("Valladolid", 20) + Campo("47001", 10);
  ASSERT_EQ(esperado.size(), kTamanoProducto);
  EXPECT_EQ(BytesDe(p), esperado);
  EXPECT_TRUE(EstaLibre(p));

  Producto leido;
  std::memcpy(&leido, esperado.data(), sizeof leido);
  EXPECT_EQ(leido.StockMinimo.Valor(), 300);
  EXPECT_EQ(leido.Existencias.Valor(), -2);
  EXPECT_EQ(leido.Proveedor.Nombre.Texto(), "Mu\xA4oz");
}

TEST(RegistrosWindows, AnOrderAndAClientAreTheBytesOfTheirFiles) {
  Pedido pedido{};
  pedido.CodProducto = -3;
  pedido.NumCliente.Poner(258);
  pedido.Cantidad.Poner(-32768);
  EXPECT_EQ(BytesDe(pedido), std::string("\xFD\x02\x01\x00\x80", 5));

  Cliente cliente{};
  cliente.Nombre.Poner("Comercial");
  cliente.RefCliente.Poner("CLI-01");
  cliente.Direccion1.Poner("Real 3");
  cliente.Direccion2.Poner("Segovia");
  cliente.Direccion3.Poner("40001");
  EXPECT_EQ(BytesDe(cliente), Campo("Comercial", 30) + Campo("CLI-01", 10) + Campo("Real 3", 20) +
                                  Campo("Segovia", 20) + Campo("40001", 10));
}

TEST(RegistrosWindows, ALengthBeyondTheFieldReadsAsTheWholeField) {
  Cadena<10> campo{};
  campo.Poner("0123456789abc");
  EXPECT_EQ(campo.longitud, 10);
  campo.longitud = 200;
  EXPECT_EQ(campo.Texto(), "0123456789");
}
