#include "pedidos/pedidos.h"

#include "comun/marcos.h"
#include "consola/consola.h"
#include "cp437/cp437.h"
#include "historia/cuentas.h"
#include "sistema/fallo.h"
#include "sistema/impresora.h"
#include "sistema/texto.h"

namespace {

constexpr std::string_view kFase = "ProcesoDePedidos";

void Linea(std::string_view texto) { Renglon(Consola, texto, kFase, "Menu"); }

void MostrarMenu() {
  BorrarPantalla();
  Linea("Dirección de los pedidos rechazados : "_437);
  Linea("══════════════════════════════════════"_437);
  Linea("");
  Linea("  1.- Pantalla");
  Linea("  2.- Impresora");
  Linea("");
  Linea("");
  CampoAlineado(Consola, "Selección : "_437, 0);
  Verificar(kFase, "Menu");
}

// The orders read, gathered to go into the run's hash a block at a time
// rather than one record a call: the hash is the same, its cost per order
// a fraction.
class LoteDePedidos {
 public:
  explicit LoteDePedidos(huella::Huella& destino) : destino_(destino) {}
  void Poner(const Pedido& p) {
    lote_[cuantos_++] = p;
    if (cuantos_ == kPorLote) Vaciar();
  }
  void Vaciar() {
    destino_.Anadir(lote_, cuantos_ * sizeof(Pedido));
    cuantos_ = 0;
  }

 private:
  static constexpr std::size_t kPorLote = 4096 / sizeof(Pedido);
  huella::Huella& destino_;
  Pedido lote_[kPorLote];
  std::size_t cuantos_ = 0;
};

char ElegirDestino() {
  std::uint8_t tecla = LeerTecla();
  while (tecla != '1' && tecla != '2') {
    IrA(13, 8);
    BorrarFinDeLinea();
    tecla = LeerTecla();
  }
  return static_cast<char>(tecla);
}

}  // namespace

void ProcesoDePedidos(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroPedidos,
                      FicheroDeClientes& FicheroClientes, huella::Huella& PedidosLeidos) {
  EsperarIntro();
  Verificar(kFase, "EsperarIntro");
  MostrarMenu();
  const char Destino = ElegirDestino();
  if (Destino == kDestinoImpresora) {
    PrepararImpresora(propios::DeLaEjecucion());
    Verificar(kFase, "AbrirImpresora", LugarDeImpresora());
  }

  bool fin = false;
  AbrirLectura(FicheroPedidos, kFicheroPedidos, kTamanoPedido);
  Verificar(kFase, "AbrirLectura", kFicheroPedidos);
  AbrirLectura(FicheroClientes);
  Verificar(kFase, "AbrirLectura", kFicheroClientes);

  PedidosLeidos.Reiniciar();
  LoteDePedidos leidos(PedidosLeidos);
  // What the run did, counted in memory for the history.
  historia::CuentasDeEjecucion& cuentas = historia::Cuentas();
  Pedido pedido{};
  long numero = 0;
  PedidoEnCurso& en_curso = FicheroClientes.en_curso;
  en_curso = {};
  LeerSiguiente(FicheroPedidos, pedido, fin, kFase);
  while (!fin) {
    en_curso = {++numero, pedido.NumCliente.Valor()};
    leidos.Poner(pedido);
    const int codigo = pedido.CodProducto;
    if (codigo >= 1 && codigo <= MaxProductos) {
      const int nuevas = NuevasExistenciasDe(Almacen[codigo], pedido);
      if (Aceptable(Almacen[codigo], nuevas)) {
        MostrarPedidoAceptado(Almacen, pedido, FicheroClientes, static_cast<std::int16_t>(nuevas));
        cuentas.Aceptado(pedido, Almacen[codigo]);
      } else {
        CartaRechazo(Almacen, pedido, FicheroClientes, Destino);
        cuentas.Rechazado(pedido);
      }
    } else {
      cuentas.Pasado();
    }
    en_curso = {};
    LeerSiguiente(FicheroPedidos, pedido, fin, kFase);
  }
  // Only a whole run's hash is used: a run stopped on the way saves nothing.
  leidos.Vaciar();

  EsperarIntro();
  Verificar(kFase, "EsperarIntro");
  Cerrar(FicheroClientes);
  Verificar(kFase, "Cerrar", kFicheroClientes);
  Cerrar(FicheroPedidos);
  Verificar(kFase, "Cerrar", kFicheroPedidos);
  // A print command has had every letter once it ends well; until then
  // nothing of the run is saved, so a failed one can simply be run again.
  TerminarImpresora();
  Verificar(kFase, "CerrarImpresora", LugarDeImpresora());
}
