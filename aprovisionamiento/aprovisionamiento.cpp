#include "aprovisionamiento/aprovisionamiento.h"

#include "consola/consola.h"
#include "cp437/cp437.h"
#include "sistema/fallo.h"
#include "comun/estado.h"
#include "comun/marcos.h"

namespace {

constexpr std::string_view kFase = "ProcesoDeAprovisionamiento";

constexpr std::string_view kLineaUrgencia =
    "║ Se solicita el envío con caracter de urgencia del producto    ║"_437;
constexpr std::string_view kLineaCantidad =
    "║ arriba especificado en la cantidad normalmente convenida.     ║"_437;
static_assert(kLineaUrgencia.size() == 65 && kLineaCantidad.size() == 65);

}  // namespace

void CartaAprovisionamiento(FicheroDeTexto& f, Producto producto) {
  const auto fin = [&f] {
    FinDeLinea(f);
    Verificar(kFase, "CartaAprovisionamiento", kFicheroAprovisionamiento);
  };
  const auto& prov = producto.Proveedor;
  CampoAlineado(f, kMarcoSuperior, 0);
  fin();
  CampoAlineado(f, "║ Proveedor : "_437, 0);
  CampoAlineado(f, prov.Nombre.Texto(), 30);
  CampoAlineado(f, kBorde, 21);
  fin();
  CampoAlineado(f, kMarcoSeparador, 0);
  fin();
  CampoAlineado(f, "║ Direccion :             C\\ "_437, 0);
  CampoAlineado(f, prov.Direccion1.Texto(), 0);
  CampoAlineado(f, ".  ", 0);
  CampoAlineado(f, prov.Direccion2.Texto(), 0);
  CampoAlineado(f, ".  (", 0);
  CampoAlineado(f, prov.Direccion3.Texto(), 0);
  CampoAlineado(f, ").", 0);
  CampoAlineado(f, kBorde, 3);
  fin();
  CampoAlineado(f, kMarcoSeparador, 0);
  fin();
  CampoAlineado(f, "║ Solicitud de envío del producto : "_437, 0);
  CampoAlineado(f, producto.Nombre.Texto(), 12);
  CampoAlineado(f, kBorde, 17);
  fin();
  CampoAlineado(f, kBorde, 0);
  CampoAlineado(f, kBorde, 64);
  fin();
  CampoAlineado(f, kLineaUrgencia, 0);
  fin();
  CampoAlineado(f, kLineaCantidad, 0);
  fin();
  CampoAlineado(f, kBorde, 0);
  CampoAlineado(f, kBorde, 64);
  fin();
  CampoAlineado(f, kLineaFirma, 0);
  fin();
  CampoAlineado(f, kMarcoInferior, 0);
  fin();
  CampoAlineado(f, '\f', 0);
  fin();
}

void ProcesoDeAprovisionamiento(const TablaAlmacen& Almacen) {
  BorrarPantalla();
  FicheroDeTexto fichero;
  CrearTexto(fichero, kFicheroAprovisionamiento);
  Verificar(kFase, "CrearTexto", kFicheroAprovisionamiento);
  for (int n = 1; n <= MaxProductos; ++n) {
    const Producto copia = Almacen[n];
    if (!EstaLibre(copia) && copia.Existencias.Valor() == copia.StockMinimo.Valor())
      CartaAprovisionamiento(fichero, copia);
  }
  Cerrar(fichero);
  Verificar(kFase, "Cerrar", kFicheroAprovisionamiento);
  PantallaDeEstado("Proceso de aprovisionamiento concluido.", kAvisoContinuar,
                   true, kFase);
}
