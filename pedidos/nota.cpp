// The accepted-order note.
#include "comun/estado.h"
#include "comun/marcos.h"
#include "consola/consola.h"
#include "cp437/cp437.h"
#include "pedidos/pedidos.h"
#include "sistema/fallo.h"
#include "sistema/texto.h"

namespace {

constexpr std::string_view kFase = "MostrarPedidoAceptado";

void Campo(std::string_view texto, int ancho = 0) { CampoAlineado(Consola, texto, ancho); }
void Campo(long long valor) { CampoAlineado(Consola, valor, 0); }

void Borde(int fila) { BordeDeFila(fila, kFase, "NotaPedidoAceptado"); }
void Linea(std::string_view texto) { Renglon(Consola, texto, kFase, "NotaPedidoAceptado"); }

}  // namespace

void MostrarPedidoAceptado(TablaAlmacen& Almacen, Pedido DatosPedido,
                           FicheroDeRegistros& FicheroClientes, std::int16_t NuevasExistencias) {
  EsperarIntro();
  Verificar(kFase, "EsperarIntro");
  BorrarPantalla();
  Almacen[DatosPedido.CodProducto].Existencias.Poner(NuevasExistencias);
  const Cliente cliente = LeerCliente(FicheroClientes, DatosPedido.NumCliente.Valor());
  const Producto producto = Almacen[DatosPedido.CodProducto];
  NotaPedidoAceptado(cliente, producto, DatosPedido);
}

void NotaPedidoAceptado(const Cliente& DatosCliente, const Producto& DatosProducto,
                        const Pedido& DatosPedido) {
  Linea("");
  Linea(kMarcoSuperior);

  Campo("║ Cliente : "_437);
  Campo(DatosCliente.Nombre.Texto(), 13);
  Campo("RefCliente : ", 22);
  Campo(DatosCliente.RefCliente.Texto(), 15);
  Borde(3);

  Linea(kMarcoSeparador);

  Campo("║ Direccion :           c\\ "_437);
  Campo(DatosCliente.Direccion1.Texto());
  Campo(".  ");
  Campo(DatosCliente.Direccion2.Texto());
  Campo(".  (");
  Campo(DatosCliente.Direccion3.Texto());
  Campo(").");
  Borde(5);

  Linea(kMarcoSeparador);

  Campo("║ Producto : "_437);
  Campo(DatosProducto.Nombre.Texto(), 11);
  IrA(34, 7);
  Campo("RefProducto : ");
  Campo(DatosProducto.RefProducto.Texto(), 10);
  Borde(7);

  Campo(kBorde);
  Borde(8);

  Campo("║   Cantidad "_437);
  IrA(30, 9);
  Campo("Precio");
  IrA(54, 9);
  Campo("Total");
  Borde(9);

  // The total is computed and shown exactly; nothing stores it.
  const long long total =
      static_cast<long long>(DatosPedido.Cantidad.Valor()) * DatosProducto.Precio.Valor();
  Campo("║      "_437);
  Campo(DatosPedido.Cantidad.Valor());
  IrA(21, 10);
  Campo("*");
  IrA(32, 10);
  Campo(DatosProducto.Precio.Valor());
  IrA(45, 10);
  Campo("=");
  IrA(55, 10);
  Campo(total);
  Borde(10);

  Linea(kMarcoInferior);
  Linea("");
  Linea("");
  Campo(kAvisoContinuar);
  Verificar(kFase, "NotaPedidoAceptado");
}
