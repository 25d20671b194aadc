/*
 * Builds a fixed stock history of nine changes in memory, and the report data made from it.
 * HistoriaDeMuestra passes the changes in order to one Constructor, which carries the running
 * stock from each applied change to the next and adds up a run's totals from its product rows. The
 * order of the calls matters: a change's number is its position, and its starting stock is what
 * the applied changes before it left. InformeDeMuestra cuts that history to its period and gives
 * it a fixed hour.
 */
#include "datos/pruebas/muestra_informe.h"

#include <array>
#include <map>
#include <string>

#include "cp437/cp437.h"

namespace pruebas {

namespace {

// Converts before storing, so that an accented letter takes one byte: "Café molido" is 12 bytes in
// UTF-8 but 11 in code page 437, the size its product row asks for.
template <std::size_t N>
Cadena<N> Texto(std::string_view utf8) {
  Cadena<N> c{};
  c.Poner(cp437::DesdeUtf8(utf8));
  return c;
}

struct Inicial {
  const char* nombre;
  std::int16_t precio, minimo, existencias;
};
// The sample data's products 1 to 10.
constexpr std::array<Inicial, 10> kProductos = {{{"Aceite", 450, 20, 60},
                                                 {"Arroz", 120, 25, 80},
                                                 {"Azúcar", 95, 20, 50},
                                                 {"Café molido", 780, 12, 18},
                                                 {"Garbanzos", 210, 10, 30},
                                                 {"Harina", 85, 30, 90},
                                                 {"Lentejas", 190, 10, 25},
                                                 {"Miel", 640, 10, 12},
                                                 {"Turrón", 520, 10, 35},
                                                 {"Vino tinto", 350, 15, 40}}};
// Client n is at index n - 1; the rows below name clients by number, from 1.
constexpr std::array<const char*, 6> kClientes = {"Ana Morales", "José Muñoz",   "Colmado Peña",
                                                  "Luis Ibáñez", "Carmen Núñez", "Pilar Güell"};

// What a change did to one product: its stock after it, and a run's counts.
struct Efecto {
  // Filled by position in the tables below: {50, 10, 1, 0} leaves a stock of 50 after 10 units in
  // one accepted order and none refused. An effect given only its stock, as {100}, counts nothing.
  std::int16_t despues;
  std::int64_t unidades = 0, aceptados = 0, rechazados = 0;
};
// The order differs from Efecto's: here the units come last, so {1, 1, 0, 10} is client 1 with one
// order accepted, none refused and 10 units.
struct EnCliente {
  std::int16_t numero;
  std::int64_t aceptados, rechazados, unidades;
};

class Constructor {
 public:
  Constructor() {
    for (std::size_t i = 0; i < kProductos.size(); ++i) stock_[i] = kProductos[i].existencias;
  }

  // A change; the products it does not name keep their stock. Its product
  // rows name every product, as the history keeps them.
  CambioHistoria& Cambio(ClaseCambio clase, EstadoCambio estado, std::int64_t hora,
                         std::string_view usuario, const std::map<int, Efecto>& efectos,
                         const std::vector<EnCliente>& clientes = {}) {
    CambioHistoria c{};
    // The row is added only at the end, so the size is still this change's own number, and the
    // product and client rows can carry it.
    c.numero = static_cast<std::int64_t>(filas_.cambios.size());
    c.hora = hora;
    c.clase = clase;
    c.estado = estado;
    c.deshecho_por = kNingunCambio;
    c.usuario.Poner(usuario);
    c.salida = estado == EstadoCambio::Aplicado ? 0 : 160;
    // The fill bytes chain the changes: change 3 ends with bytes of 4, and change 4 begins with
    // them.
    c.stock_antes.fill(static_cast<std::uint8_t>(c.numero));
    c.stock_despues.fill(static_cast<std::uint8_t>(c.numero + 1));
    for (std::size_t i = 0; i < kProductos.size(); ++i) {
      const int codigo = static_cast<int>(i) + 1;
      const auto e = efectos.find(codigo);
      ProductoEnCambio p{};
      p.cambio = c.numero;
      p.codigo = static_cast<std::int16_t>(codigo);
      p.nombre = Texto<11>(kProductos[i].nombre);
      p.precio = kProductos[i].precio;
      p.minimo = kProductos[i].minimo;
      p.antes = stock_[i];
      p.despues = e == efectos.end() ? stock_[i] : e->second.despues;
      if (e != efectos.end()) {
        p.unidades = e->second.unidades;
        p.aceptados = e->second.aceptados;
        p.rechazados = e->second.rechazados;
      }
      // Only runs have totals, and they come from the product rows alone. Change 1 gives 3 orders
      // treated, 12 units and a value of 10 x 450 + 2 x 640 = 5780. The client rows are written by
      // hand and have to add up to the same counts.
      if (clase == ClaseCambio::Ejecucion) {
        c.tratados += p.aceptados + p.rechazados;
        c.aceptados += p.aceptados;
        c.rechazados += p.rechazados;
        c.unidades += p.unidades;
        c.valor += p.unidades * p.precio;
        // A low product counts only if this run served it: in change 8 Turrón, left at 5, counts,
        // while Lentejas, at 8 since change 7, does not.
        if (p.despues <= p.minimo && p.unidades > 0) ++c.cartas;
      }
      // A failed change keeps its intended stock in its row, but the next change starts from the
      // old one: change 6 shows rice going from 70 to 60, and rice stays at 70.
      if (estado == EstadoCambio::Aplicado) stock_[i] = p.despues;
      filas_.productos.push_back(p);
    }
    for (const EnCliente& e : clientes) {
      ClienteEnCambio k{};
      k.cambio = c.numero;
      k.numero = e.numero;
      // The number is not checked: it must be from 1 to 6.
      k.nombre = Texto<30>(kClientes[static_cast<std::size_t>(e.numero - 1)]);
      k.aceptados = e.aceptados;
      k.rechazados = e.rechazados;
      k.unidades = e.unidades;
      filas_.clientes.push_back(k);
    }
    if (clase == ClaseCambio::Ejecucion) {
      c.tamano_pedidos = 5 * (c.tratados + 1);
      c.huella_pedidos.fill(0xAB);
    }
    filas_.cambios.push_back(c);
    // Returns the stored row, not the local copy, so a caller can still set fields such as
    // saltados. Use the reference before the next call adds another row.
    return filas_.cambios.back();
  }

  FilasHistoria& Filas() { return filas_; }

 private:
  std::array<std::int16_t, kProductos.size()> stock_{};
  FilasHistoria filas_;
};

}  // namespace

std::int64_t HoraDeMuestra(std::string_view fecha, int horas, int minutos) {
  // The result counts from the start of that local day: 18:30 adds 66600 seconds.
  return InicioDelDia(fecha).value() + horas * 3600 + minutos * 60;
}

FilasHistoria HistoriaDeMuestra() {
  using enum ClaseCambio;
  using enum EstadoCambio;
  Constructor h;
  // 0: what the first start found.
  h.Cambio(Primero, Aplicado, HoraDeMuestra("2026-12-01", 8), "ana", {});
  // 1: a run; Miel comes down to its minimum.
  h.Cambio(Ejecucion, Aplicado, HoraDeMuestra("2026-12-01", 9, 15), "ana",
           {{1, {50, 10, 1, 0}}, {5, {30, 0, 0, 1}}, {8, {10, 2, 1, 0}}},
           {{1, 1, 0, 10}, {3, 0, 1, 0}, {6, 1, 0, 2}})
      .saltados = 1;
  // 2: an import brings rice in.
  h.Cambio(Importacion, Aplicado, HoraDeMuestra("2026-12-01", 12), "jose", {{2, {100}}});
  // 3: a run with two refusals for coffee.
  h.Cambio(Ejecucion, Aplicado, HoraDeMuestra("2026-12-02", 9), "ana",
           {{1, {45, 5, 1, 0}}, {2, {70, 30, 2, 0}}, {4, {18, 0, 0, 2}}},
           {{1, 2, 0, 30}, {2, 0, 1, 0}, {4, 0, 1, 0}, {5, 1, 0, 5}});
  // 4: the same orders applied again at the warning, then undone by 5.
  h.Cambio(Ejecucion, Aplicado, HoraDeMuestra("2026-12-02", 10), "jose",
           {{1, {40, 5, 1, 0}}, {2, {40, 30, 2, 0}}, {4, {18, 0, 0, 2}}},
           {{1, 2, 0, 30}, {2, 0, 1, 0}, {4, 0, 1, 0}, {5, 1, 0, 5}});
  // back() is change 4 only until the next call, so both marks are set here; 5 is the number the
  // Deshacer below will get.
  h.Filas().cambios.back().repeticion = true;
  h.Filas().cambios.back().deshecho_por = 5;
  h.Cambio(Deshacer, Aplicado, HoraDeMuestra("2026-12-02", 10, 30), "ana", {{1, {45}}, {2, {70}}});
  // 6: a run that failed: it changed nothing.
  h.Cambio(Ejecucion, NoAplicado, HoraDeMuestra("2026-12-03", 9), "ana", {{2, {60, 10, 1, 0}}},
           {{1, 1, 0, 10}});
  // 7: a stock copied in by hand: lentils below their minimum.
  h.Cambio(Fuera, Aplicado, HoraDeMuestra("2026-12-03", 11), "jose", {{7, {8}}});
  // 8: a run; nougat comes down to its minimum, wine refused three times.
  h.Cambio(Ejecucion, Aplicado, HoraDeMuestra("2026-12-04", 9), "ana",
           {{9, {5, 30, 3, 0}}, {10, {40, 0, 0, 3}}}, {{1, 1, 1, 10}, {3, 1, 2, 12}, {6, 1, 0, 8}})
      .saltados = 2;
  return h.Filas();
}

DatosInforme InformeDeMuestra() {
  DatosInforme d;
  d.carpeta = "/srv/almacen";
  d.periodo = {InicioDelDia("2026-12-01"), FinDelDia("2026-12-04")};
  d.hecho = HoraDeMuestra("2026-12-04", 18, 30);
  d.filas = FilasDelPeriodo(HistoriaDeMuestra(), d.periodo);
  return d;
}

}  // namespace pruebas
