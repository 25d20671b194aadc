// The benchmark's data set: 100 products, 1,000 clients and a stream of
// orders that mixes accepted ones, refused ones and codes that the run
// passes over, written straight from the program's record structs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/producto.h"
#include "cp437/cp437.h"
#include "pedidos/pedido.h"

namespace rendimiento {

inline constexpr int kClientes = 1000;
inline constexpr int kExistenciasIniciales = 10000;
inline constexpr int kStockMinimo = 100;

// What the order run will do with the orders written, worked out with the
// program's acceptance rule while the file is made.
struct Conjunto {
  std::int64_t pedidos = 0;
  std::int64_t aceptados = 0;
  std::int64_t rechazados = 0;
  std::int64_t pasados = 0;  // product code outside 1..100
  std::int64_t Atendidos() const { return aceptados + rechazados; }
};

// A small deterministic generator, so every run measures the same data.
class Azar {
 public:
  explicit Azar(std::uint64_t semilla) : estado_(semilla) {}
  std::uint32_t Siguiente() {
    estado_ = estado_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(estado_ >> 33);
  }
  int Entre(int minimo, int maximo) {
    return minimo + static_cast<int>(Siguiente() % static_cast<std::uint32_t>(maximo - minimo + 1));
  }

 private:
  std::uint64_t estado_;
};

template <std::size_t N>
void Poner(Cadena<N>& campo, std::string_view utf8) {
  const std::string bytes = cp437::DesdeUtf8(utf8);
  if (bytes.size() > N) throw std::logic_error("text too long: " + std::string(utf8));
  campo.Poner(bytes);
}

class Escritor {
 public:
  explicit Escritor(const std::string& ruta) : f_(std::fopen(ruta.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot create " + ruta);
  }
  ~Escritor() {
    if (f_) std::fclose(f_);
  }
  Escritor(const Escritor&) = delete;
  Escritor& operator=(const Escritor&) = delete;
  template <typename T>
  void Poner(const T& registro) {
    if (std::fwrite(&registro, sizeof registro, 1, f_) != 1)
      throw std::runtime_error("write failed");
  }
  void Cerrar() {
    const int r = std::fclose(f_);
    f_ = nullptr;
    if (r != 0) throw std::runtime_error("close failed");
  }

 private:
  std::FILE* f_;
};

// "Almacen.dat" as it stands before every measured run: every code used,
// stock well above the minimum so that small orders are accepted all the
// way through a million orders.
inline void EscribirAlmacen(const std::string& dir) {
  static constexpr std::string_view kNombres[] = {"Tornillos", "Tuercas",  "Arandelas", "Clavos",
                                                  "Bisagras",  "Cerrojos", "Tacos",     "Brocas",
                                                  "Llaves",    "Martillos"};
  Escritor e(dir + "/Almacen.dat");
  for (int n = 1; n <= MaxProductos; ++n) {
    Producto p{};
    p.Codigo = static_cast<std::int8_t>(n);
    std::string nombre(kNombres[n % 10]);
    if (n > 10) nombre += " " + std::to_string(n);
    Poner(p.Nombre, nombre.substr(0, 11));
    Poner(p.RefProducto, "P-" + std::to_string(1000 + n));
    p.Precio.Poner(static_cast<std::int16_t>(5 + (n * 37) % 990));
    p.StockMinimo.Poner(kStockMinimo);
    p.Existencias.Poner(kExistenciasIniciales);
    Poner(p.Proveedor.Nombre, "Suministros Ibéricos " + std::to_string(n % 7));
    Poner(p.Proveedor.Direccion1, "Pol. Ind. Norte " + std::to_string(n));
    Poner(p.Proveedor.Direccion2, "Zaragoza");
    Poner(p.Proveedor.Direccion3, "50014");
    e.Poner(p);
  }
  e.Cerrar();
}

inline void EscribirClientes(const std::string& dir) {
  static constexpr std::string_view kNombres[] = {"Ferretería Núñez",
                                                  "Almacenes Peña",
                                                  "José Martín",
                                                  "Construcciones Ibáñez",
                                                  "Bricolaje El Niño",
                                                  "Talleres Muñoz y Hermanos",
                                                  "Ana",
                                                  "Carpintería López Saíz"};
  static constexpr std::string_view kCalles[] = {"Mayor", "Alcalá",    "de la Paz",
                                                 "Real",  "Cervantes", "San Vicente"};
  static constexpr std::string_view kCiudades[] = {"Madrid", "Sevilla", "Logroño",
                                                   "Cádiz",  "León",    "Valencia"};
  Escritor e(dir + "/Clientes.dat");
  for (int n = 1; n <= kClientes; ++n) {
    Cliente c{};
    Poner(c.Nombre, std::string(kNombres[n % 8]) + " " + std::to_string(n));
    Poner(c.RefCliente, "CL-" + std::to_string(10000 + n));
    Poner(c.Direccion1, "C/ " + std::string(kCalles[n % 6]) + " " + std::to_string(n % 90 + 1));
    Poner(c.Direccion2, kCiudades[n % 6]);
    Poner(c.Direccion3, std::to_string(10000 + (n * 53) % 40000));
    e.Poner(c);
  }
  e.Cerrar();
}

// "Pedidos.dat" with `cuantos` orders: about 10 % with a code outside
// 1..100, 30 % refused (more than the stock), the rest small quantities
// taken out and put back, so the stock drifts but never nears the minimum.
// Two handled orders in a row never share a client, so no two order
// screens in a row are the same. With `hasta` >= 0 the file ends once that
// many orders are handled.
inline Conjunto EscribirPedidos(const std::string& dir, std::int64_t cuantos,
                                std::int64_t hasta = -1) {
  static constexpr int kPasados[] = {0, 101, 127, -1, -128};
  Azar azar(20240611);
  std::vector<int> existencias(MaxProductos + 1, kExistenciasIniciales);
  Conjunto c;
  c.pedidos = cuantos;
  int cliente = 1;
  Escritor e(dir + "/Pedidos.dat");
  for (std::int64_t i = 0; i < cuantos && c.Atendidos() != hasta; ++i) {
    Pedido p{};
    const int tipo = azar.Entre(0, 99);
    if (tipo < 10) {
      p.CodProducto = static_cast<std::int8_t>(kPasados[i % 5]);
      p.NumCliente.Poner(static_cast<std::int16_t>(azar.Entre(1, kClientes)));
      p.Cantidad.Poner(5);
      ++c.pasados;
      e.Poner(p);
      continue;
    }
    const int codigo = azar.Entre(1, MaxProductos);
    cliente = (cliente + azar.Entre(0, kClientes - 2)) % kClientes + 1;
    const int cantidad = tipo < 40 ? 30000 : (tipo % 2 ? 1 : -1) * azar.Entre(1, 9);
    p.CodProducto = static_cast<std::int8_t>(codigo);
    p.NumCliente.Poner(static_cast<std::int16_t>(cliente));
    p.Cantidad.Poner(static_cast<std::int16_t>(cantidad));
    const int nuevas = existencias[static_cast<std::size_t>(codigo)] - cantidad;
    if (nuevas >= kStockMinimo && nuevas <= 32767) {
      existencias[static_cast<std::size_t>(codigo)] = nuevas;
      ++c.aceptados;
    } else {
      ++c.rechazados;
    }
    e.Poner(p);
  }
  e.Cerrar();
  c.pedidos = c.Atendidos() + c.pasados;
  return c;
}

}  // namespace rendimiento
