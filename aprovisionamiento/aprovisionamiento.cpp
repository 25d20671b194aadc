#include "aprovisionamiento/aprovisionamiento.h"

#include "comun/estado.h"
#include "comun/marcos.h"
#include "consola/consola.h"
#include "cp437/cp437.h"
#include "historia/cuentas.h"
#include "sistema/fallo.h"

namespace {

constexpr std::string_view kFase = "ProcesoDeAprovisionamiento";

constexpr std::string_view kLineaUrgencia =
    "║ Se solicita el envío con caracter de urgencia del producto    ║"_437;
constexpr std::string_view kLineaCantidad =
    "║ arriba especificado en la cantidad normalmente convenida.     ║"_437;
static_assert(kLineaUrgencia.size() == 65 && kLineaCantidad.size() == 65);

}  // namespace

void CartaAprovisionamiento(FicheroDeTexto& Fichero, Producto DatosProducto) {
  const auto fin = [&Fichero] {
    FinDeLinea(Fichero);
    Verificar(kFase, "CartaAprovisionamiento", kFicheroAprovisionamiento);
  };
  const auto& prov = DatosProducto.Proveedor;
  CampoAlineado(Fichero, kMarcoSuperior, 0);
  fin();
  CampoAlineado(Fichero, "║ Proveedor : "_437, 0);
  CampoAlineado(Fichero, prov.Nombre.Texto(), 30);
  CampoAlineado(Fichero, kBorde, 21);
  fin();
  CampoAlineado(Fichero, kMarcoSeparador, 0);
  fin();
  CampoAlineado(Fichero, "║ Direccion :             C\\ "_437, 0);
  CampoAlineado(Fichero, prov.Direccion1.Texto(), 0);
  CampoAlineado(Fichero, ".  ", 0);
  CampoAlineado(Fichero, prov.Direccion2.Texto(), 0);
  CampoAlineado(Fichero, ".  (", 0);
  CampoAlineado(Fichero, prov.Direccion3.Texto(), 0);
  CampoAlineado(Fichero, ").", 0);
  CampoAlineado(Fichero, kBorde, 3);
  fin();
  CampoAlineado(Fichero, kMarcoSeparador, 0);
  fin();
  CampoAlineado(Fichero, "║ Solicitud de envío del producto : "_437, 0);
  CampoAlineado(Fichero, DatosProducto.Nombre.Texto(), 12);
  CampoAlineado(Fichero, kBorde, 17);
  fin();
  CampoAlineado(Fichero, kBorde, 0);
  CampoAlineado(Fichero, kBorde, 64);
  fin();
  CampoAlineado(Fichero, kLineaUrgencia, 0);
  fin();
  CampoAlineado(Fichero, kLineaCantidad, 0);
  fin();
  CampoAlineado(Fichero, kBorde, 0);
  CampoAlineado(Fichero, kBorde, 64);
  fin();
  CampoAlineado(Fichero, kLineaFirma, 0);
  fin();
  CampoAlineado(Fichero, kMarcoInferior, 0);
  fin();
  CampoAlineado(Fichero, '\f', 0);
  fin();
}

void ProcesoDeAprovisionamiento(const TablaAlmacen& Almacen) {
  BorrarPantalla();
  FicheroDeTexto fichero;
  CrearTexto(fichero, kFicheroAprovisionamiento);
  Verificar(kFase, "CrearTexto", kFicheroAprovisionamiento);
  for (int n = 1; n <= MaxProductos; ++n) {
    const Producto copia = Almacen[n];
    if (!EstaLibre(copia) && copia.Existencias.Valor() == copia.StockMinimo.Valor()) {
      CartaAprovisionamiento(fichero, copia);
      ++historia::Cuentas().cartas;
    }
  }
  Cerrar(fichero);
  Verificar(kFase, "Cerrar", kFicheroAprovisionamiento);
  PantallaDeEstado("Proceso de aprovisionamiento concluido.", kAvisoContinuar, true, kFase);
}
