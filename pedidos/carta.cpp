// The letter of apology for a refused order.
#include "comun/estado.h"
#include "comun/marcos.h"
#include "consola/consola.h"
#include "cp437/cp437.h"
#include "pedidos/pedidos.h"
#include "sistema/fallo.h"
#include "sistema/impresora.h"
#include "sistema/texto.h"

namespace {

constexpr std::string_view kFase = "CartaRechazo";

// The fixed lines of the letter, the same on the screen and on paper.
constexpr std::string_view kLineaGenero =
    "║ por no poseer la cantidad de género requerida. Lamentamos las ║"_437;
constexpr std::string_view kLineaMolestias =
    "║ molestias, y le agradeceríamos que volviese a cursar su       ║"_437;
constexpr std::string_view kLineaDias = "║ solicitud dentro de unos días."_437;
static_assert(kLineaGenero.size() == 65 && kLineaMolestias.size() == 65);

void Campo(FicheroDeTexto& t, std::string_view texto, int ancho = 0) {
  CampoAlineado(t, texto, ancho);
}

}  // namespace

void CartaRechazo(const TablaAlmacen& Almacen, Pedido DatosPedido,
                  FicheroDeRegistros& FicheroClientes, char Destino) {
  EsperarIntro();
  Verificar(kFase, "EsperarIntro");
  BorrarPantalla();
  const Cliente cliente = LeerCliente(FicheroClientes, DatosPedido.NumCliente.Valor());
  const std::string_view producto = Almacen[DatosPedido.CodProducto].Nombre.Texto();
  if (Destino == kDestinoPantalla)
    CartaEnPantalla(cliente, producto);
  else if (Destino == kDestinoImpresora)
    CartaEnImpresora(cliente, producto, DatosPedido.NumCliente.Valor());
}

void CartaEnPantalla(const Cliente& DatosCliente, std::string_view NombreProducto) {
  FicheroDeTexto& c = Consola;
  const auto linea = [&](std::string_view texto) { Renglon(c, texto, kFase, "Pantalla"); };
  const auto borde = [](int fila) { BordeDeFila(fila, kFase, "Pantalla"); };

  linea("");
  linea(kMarcoSuperior);
  Campo(c, "║ Cliente : "_437);
  Campo(c, DatosCliente.Nombre.Texto(), 13);
  Campo(c, "RefCliente : ", 22);
  Campo(c, DatosCliente.RefCliente.Texto(), 15);
  borde(3);
  linea(kMarcoSeparador);
  Campo(c, "║ Direccion :             C\\ "_437);
  Campo(c, DatosCliente.Direccion1.Texto());
  Campo(c, ".  ");
  Campo(c, DatosCliente.Direccion2.Texto());
  Campo(c, ".  (");
  Campo(c, DatosCliente.Direccion3.Texto());
  Campo(c, ").");
  borde(5);
  linea(kMarcoSeparador);
  Campo(c, "║ Lamentamos no poder atender su solicitud "_437);
  Campo(c, "de   ");
  Campo(c, NombreProducto);
  borde(7);
  linea(kLineaGenero);
  linea(kLineaMolestias);
  Campo(c, kLineaDias);
  Campo(c, kBorde, 33);
  FinDeLinea(c);
  Verificar(kFase, "Pantalla");
  Campo(c, kBorde);
  Campo(c, kBorde, 64);
  FinDeLinea(c);
  Verificar(kFase, "Pantalla");
  linea(kLineaFirma);
  linea(kMarcoInferior);
  linea("");
  linea("");
  Campo(c, kAvisoContinuar);
  Verificar(kFase, "Pantalla");
}

void CartaEnImpresora(const Cliente& DatosCliente, std::string_view NombreProducto,
                      std::int16_t NumCliente) {
  FinDeLinea(Consola);
  Verificar(kFase, "Pantalla");

  FicheroDeTexto& p = Impresora;
  const std::string& ruta = Impresora.nombre;
  const auto fin = [&] {
    FinDeLinea(p);
    VerificarEnPedido(kFase, "Impresora", ruta);
  };
  const bool corto = NumCliente >= 10;

  // A file or a print command gets the twelve lines in one write, at the
  // last line's test; a device gets each line at its own.
  AgruparImpresora(12);
  Campo(p, kMarcoSuperior);
  fin();
  Campo(p, "║ Cliente : "_437);
  Campo(p, DatosCliente.Nombre.Texto(), 13);
  Campo(p, "RefCliente : ", 22);
  Campo(p, DatosCliente.RefCliente.Texto(), 15);
  Campo(p, "  ║"_437);
  fin();
  Campo(p, kMarcoSeparador);
  fin();
  Campo(p, "║ Direccion :             C\\ "_437);
  Campo(p, DatosCliente.Direccion1.Texto());
  Campo(p, corto ? ". " : ".  ");
  Campo(p, DatosCliente.Direccion2.Texto());
  Campo(p, corto ? ". (" : ".  (");
  Campo(p, DatosCliente.Direccion3.Texto());
  Campo(p, ").");
  IrA(65, 5);
  Campo(p, "   ║"_437);
  fin();
  Campo(p, kMarcoSeparador);
  fin();
  Campo(p, "║ Lamentamos no poder atender su solicitud "_437);
  Campo(p, "de   ");
  Campo(p, NombreProducto);
  Campo(p, "      ║"_437);
  fin();
  Campo(p, kLineaGenero);
  fin();
  Campo(p, kLineaMolestias);
  fin();
  Campo(p, kLineaDias);
  Campo(p, kBorde, 33);
  fin();
  Campo(p, kBorde);
  Campo(p, kBorde, 64);
  fin();
  Campo(p, kLineaFirma);
  fin();
  Campo(p, kMarcoInferior);
  fin();
}
