/*
 * Writes one text file holding a letter for each product in use whose stock equals its minimum, in
 * code order. The file is created even when no letter is due. A result test follows the creation,
 * each line of a letter and the close.
 */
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
  HojaDeTexto hoja(Fichero,
                   [] { Verificar(kFase, "CartaAprovisionamiento", kFicheroAprovisionamiento); });
  const auto& prov = DatosProducto.Proveedor;
  hoja.Linea(kMarcoSuperior);
  hoja.Campo("║ Proveedor : "_437);
  hoja.Campo(prov.Nombre.Texto(), 30);
  // The label's 14 characters, 30 for the name and 21 here put the border in column 65.
  hoja.Campo(kBorde, 21);
  hoja.Fin();
  hoja.Linea(kMarcoSeparador);
  hoja.Campo("║ Direccion :             C\\ "_437);
  CampoDireccion(hoja, prov);
  // The border floats after the address: column 41 with empty fields, 91 with all 50 characters.
  hoja.Campo(kBorde, 3);
  hoja.Fin();
  hoja.Linea(kMarcoSeparador);
  hoja.Campo("║ Solicitud de envío del producto : "_437);
  hoja.Campo(DatosProducto.Nombre.Texto(), 12);
  hoja.Campo(kBorde, 17);
  hoja.Fin();
  hoja.Linea(kLineaEnBlanco);
  hoja.Linea(kLineaUrgencia);
  hoja.Linea(kLineaCantidad);
  hoja.Linea(kLineaEnBlanco);
  hoja.Linea(kLineaFirma);
  hoja.Linea(kMarcoInferior);
  hoja.Linea("\f");
}

void ProcesoDeAprovisionamiento(const TablaAlmacen& Almacen) {
  BorrarPantalla();
  FicheroDeTexto fichero;
  CrearTexto(fichero, kFicheroAprovisionamiento);
  Verificar(kFase, "CrearTexto", kFicheroAprovisionamiento);
  for (int n = 1; n <= MaxProductos; ++n) {
    const Producto copia = Almacen[n];
    // Equality, not at or below: with a minimum of 5, a stock of 4 gets no letter. A free slot may
    // hold 0 and 0, hence the first test.
    if (!EstaLibre(copia) && copia.Existencias.Valor() == copia.StockMinimo.Valor()) {
      CartaAprovisionamiento(fichero, copia);
      ++historia::Cuentas().cartas;
    }
  }
  Cerrar(fichero);
  Verificar(kFase, "Cerrar", kFicheroAprovisionamiento);
  PantallaDeEstado("Proceso de aprovisionamiento concluido.", kAvisoContinuar, true, kFase);
}
