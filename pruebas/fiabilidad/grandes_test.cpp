// Large inputs: a stock file of a million records and an order file of a
// million orders are handled in memory that does not grow with them, and
// the write-back holds every record it must.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#include "pruebas/apoyo/textos.h"
#include "pruebas/fiabilidad/ejecucion.h"

namespace fiabilidad {
namespace {

using pruebas::DirectorioTemporal;

// Orders with a product code in 1..100; the same number at every size, so
// that the keys stay the same.
constexpr long kAtendidos = 10;

// Record i of a stock file: one in ten has a code in 1..100, each code
// many times over (the last one wins the slot, the others are kept before
// the table's records); the others have codes without a slot. The
// write-back copies both kinds from the old file in their order.
Producto RegistroDelAlmacen(long i) {
  static const Producto base = pruebas::NuevoProducto({.minimo = 0});
  Producto p = base;
  if (i % 10 == 0) {
    p.Codigo = static_cast<std::int8_t>(1 + (i / 10) % 100);
    p.Existencias.Poner(static_cast<std::int16_t>(1000 + (i / 10) % 20000));
  } else {
    p.Codigo = static_cast<std::int8_t>(i % 2 ? 101 + i % 27 : -1 - i % 128);
    p.Existencias.Poner(static_cast<std::int16_t>(i % 30000));
  }
  return p;
}

// Order i: every n / kAtendidos-th one takes one unit of products 1 to 10;
// all the others have codes without a slot and are passed over.
Pedido PedidoNumero(long i, long n) {
  const long paso = n / kAtendidos;
  if (i % paso == 0 && i / paso < kAtendidos)
    return pruebas::NuevoPedido(static_cast<int>(1 + i / paso), 1, 1);
  return pruebas::NuevoPedido(i % 3 ? 0 : 101 + static_cast<int>(i % 27), 1, 1);
}

template <typename T>
void Anadir(std::string& bloque, const T& r) {
  bloque.append(reinterpret_cast<const char*>(&r), sizeof r);
}

void EscribirPorBloques(const std::string& ruta, long n,
                        const std::function<void(std::string&, long)>& registro) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  std::string bloque;
  for (long i = 0; i < n; ++i) {
    registro(bloque, i);
    if (bloque.size() >= (1 << 20)) {
      f.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
      bloque.clear();
    }
  }
  f.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
  ASSERT_TRUE(f.flush()) << "cannot write " << ruta;
}

// The stock file after the run: the records of codes 1..100 that a later
// one of their code displaced, in their order; the last record of each
// code 1..100, less the unit each of products 1 to 10 was ordered; then
// every record without a slot in its order. Compared record by record as
// it is read.
::testing::AssertionResult AlmacenEsperado(const std::string& ruta, long n) {
  std::array<long, 101> ultimo{};
  for (long i = 0; i < n; i += 10) ultimo[static_cast<size_t>(1 + (i / 10) % 100)] = i;
  std::ifstream f(ruta, std::ios::binary);
  long leidos = 0;
  auto siguiente = [&](const Producto& esperado, const char* que) -> ::testing::AssertionResult {
    Producto p{};
    if (!f.read(reinterpret_cast<char*>(&p), sizeof p))
      return ::testing::AssertionFailure() << "the file ends after " << leidos << " records";
    ++leidos;
    if (std::memcmp(&p, &esperado, sizeof p) != 0)
      return ::testing::AssertionFailure()
             << "record " << leidos - 1 << " (" << que << ") is code " << int(p.Codigo) << " stock "
             << p.Existencias.Valor() << ", expected code " << int(esperado.Codigo) << " stock "
             << esperado.Existencias.Valor();
    return ::testing::AssertionSuccess();
  };
  for (long i = 0; i < n; i += 10)
    if (ultimo[static_cast<size_t>(1 + (i / 10) % 100)] != i)
      if (auto r = siguiente(RegistroDelAlmacen(i), "a record that lost its slot"); !r) return r;
  for (int c = 1; c <= 100; ++c) {
    Producto p = RegistroDelAlmacen(ultimo[static_cast<size_t>(c)]);
    if (c <= kAtendidos) p.Existencias.Poner(static_cast<std::int16_t>(p.Existencias.Valor() - 1));
    if (auto r = siguiente(p, "a product of the table"); !r) return r;
  }
  for (long i = 0; i < n; ++i)
    if (i % 10 != 0)
      if (auto r = siguiente(RegistroDelAlmacen(i), "a record without a slot"); !r) return r;
  if (f.peek() != std::char_traits<char>::eof())
    return ::testing::AssertionFailure() << "the file holds more than " << leidos << " records";
  return ::testing::AssertionSuccess();
}

struct Medida {
  long memoria_kib = 0;
  double segundos = 0;
};

// A whole run on n stock records and n orders, letters to the screen.
Medida Correr(long n) {
  DirectorioTemporal d;
  EscribirPorBloques(d.Ruta("Almacen.dat"), n,
                     [](std::string& b, long i) { Anadir(b, RegistroDelAlmacen(i)); });
  EscribirPorBloques(d.Ruta("Pedidos.dat"), n,
                     [n](std::string& b, long i) { Anadir(b, PedidoNumero(i, n)); });
  d.Escribir("Clientes.dat", pruebas::Bytes(std::vector<Cliente>{pruebas::NuevoCliente(pruebas::DatosCliente{})}));
  Lanzamiento l;
  l.directorio = d.Ruta();
  // Initialization, load, the menu (screen), one Enter per order handled,
  // the end of the order run, supply letters, write-back.
  l.teclas = "\r\r1" + std::string(kAtendidos, '\r') + "\r\r\r";
  // The injector only reports the program's own peak memory.
  DirectorioTemporal fuera;
  l.entorno = EntornoBase(true);
  l.entorno["FALLO_MEMORIA"] = fuera.Ruta("memoria");
  l.entorno["LPT1"] = d.Ruta("no-hay-impresora");
  // Freed blocks held back by the address sanitizer are not the program's.
  std::string& asan = l.entorno["ASAN_OPTIONS"];
  asan += (asan.empty() ? "" : ":") + std::string("quarantine_size_mb=0");
  l.limite = std::chrono::minutes(3);
  const auto inicio = std::chrono::steady_clock::now();
  const Resultado r = Ejecutar(l);
  Medida m;
  m.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  m.memoria_kib = fuera.Existe("memoria") ? std::stol(fuera.Leer("memoria")) : -1;
  EXPECT_GT(m.memoria_kib, 0) << "the injector did not report the peak memory";
  EXPECT_EQ(r.codigo, 0) << "with " << n << " records and orders: " << r.Descripcion();
  EXPECT_EQ(r.salida, "");
  EXPECT_TRUE(AlmacenEsperado(d.Ruta("Almacen.dat"), n)) << "with " << n << " records";
  return m;
}

TEST(EntradasGrandes, AMillionRecordsAndOrdersInMemoryThatDoesNotGrow) {
  if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
  const Medida pequena = Correr(10'000);
  const Medida grande = Correr(1'000'000);
  std::cout << "Peak resident memory: " << pequena.memoria_kib
            << " KiB with 10,000 stock records and orders (" << pequena.segundos << " s), "
            << grande.memoria_kib << " KiB with 1,000,000 (" << grande.segundos << " s)\n";
  // A hundred times the data; the memory may differ only by what the
  // system's own bookkeeping varies.
  EXPECT_LE(grande.memoria_kib, pequena.memoria_kib + 1024)
      << "the memory grows with the input: " << pequena.memoria_kib << " KiB for 10,000, "
      << grande.memoria_kib << " KiB for 1,000,000";
}

}  // namespace
}  // namespace fiabilidad
