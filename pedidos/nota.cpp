// The accepted-order note.
#include <array>

#include "comun/estado.h"
#include "comun/marcos.h"
#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "pedidos/filas.h"
#include "pedidos/pedidos.h"
#include "sistema/fallo.h"

namespace {

constexpr std::string_view kFase = "MostrarPedidoAceptado";

// The headings over the figures: "Precio" at column 30, "Total" at 54.
constexpr std::string_view kLineaTitulos =
    "║   Cantidad                 Precio                  Total      ║"_437;
static_assert(kLineaTitulos.size() == 65);

// The note's lines, rows 2 to 11: the fixed ones, and empty where a row
// carries data.
constexpr std::string_view kLineas[] = {
    kMarcoSuperior,
    {},  // row 3: the client
    kMarcoSeparador,
    {},  // row 5: the address
    kMarcoSeparador,
    {},  // row 7: the product
    kLineaEnBlanco,
    kLineaTitulos,
    {},  // row 10: quantity, price, total
    kMarcoInferior,
};

// The note made once but for the rows with data: a blank row above it, two
// below it, the prompt, the cursor after it.
const Pantalla& MarcoDeLaNota() {
  static const Pantalla marco = MarcoDePagina(kLineas, 2, 14, kAvisoContinuar);
  return marco;
}

}  // namespace

void MostrarPedidoAceptado(TablaAlmacen& Almacen, Pedido DatosPedido,
                           FicheroDeClientes& FicheroClientes, std::int16_t NuevasExistencias) {
  EsperarIntro();
  Verificar(kFase, "EsperarIntro");
  // The note replaces the whole screen; the clear before it matters only
  // where the lookup may stop the run with its report on the cleared one.
  if (!ClienteAMano(FicheroClientes, DatosPedido.NumCliente.Valor())) BorrarPantalla();
  Almacen[DatosPedido.CodProducto].Existencias.Poner(NuevasExistencias);
  const Cliente cliente = LeerCliente(FicheroClientes, DatosPedido.NumCliente.Valor());
  const Producto producto = Almacen[DatosPedido.CodProducto];
  NotaPedidoAceptado(cliente, producto, DatosPedido);
}

namespace {

// What the note's rows are made from, kept with the page until it is made.
struct DatosDeLaNota {
  Cliente cliente;
  Producto producto;
  Pedido pedido;
};
static_assert(sizeof(DatosDeLaNota) <= Pantalla::kDatos);

// The note's rows with data, over its frame.
void ComponerNota(Pantalla& pagina, const void* datos) {
  const auto& d = *static_cast<const DatosDeLaNota*>(datos);
  std::array<FilaCompuesta, 4> filas;

  FilaDePantalla cliente(filas[0], 3);
  FilaDelCliente(cliente, d.cliente);
  cliente.Borde();

  FilaDePantalla direccion(filas[1], 5);
  direccion.Campo("║ Direccion :           c\\ "_437);
  CampoDireccion(direccion, d.cliente);
  direccion.Borde();

  FilaDePantalla producto(filas[2], 7);
  producto.Campo("║ Producto : "_437);
  producto.Campo(d.producto.Nombre.Texto(), 11);
  producto.IrA(34);
  producto.Campo("RefProducto : ");
  producto.Campo(d.producto.RefProducto.Texto(), 10);
  producto.Borde();

  // The total is computed and shown exactly; nothing stores it.
  const long long total =
      static_cast<long long>(d.pedido.Cantidad.Valor()) * d.producto.Precio.Valor();
  FilaDePantalla importe(filas[3], 10);
  importe.Campo("║      "_437);
  importe.Campo(d.pedido.Cantidad.Valor());
  importe.IrA(21);
  importe.Campo("*");
  importe.IrA(32);
  importe.Campo(d.producto.Precio.Valor());
  importe.IrA(45);
  importe.Campo("=");
  importe.IrA(55);
  importe.Campo(total);
  importe.Borde();

  for (const FilaCompuesta& f : filas) pagina.PonerFila(f.fila, f.celdas);
}

}  // namespace

// The note is made on the screen only when it is shown: with the keys
// typed ahead, most notes are replaced unseen.
void NotaPedidoAceptado(const Cliente& DatosCliente, const Producto& DatosProducto,
                        const Pedido& DatosPedido) {
  const DatosDeLaNota datos{DatosCliente, DatosProducto, DatosPedido};
  PonerPantalla(Pantalla::Diferida(MarcoDeLaNota(), ComponerNota, datos), {});
  Verificar(kFase, "NotaPedidoAceptado");
}
