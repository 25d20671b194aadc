// The letters the program prints, as the tests expect them: in UTF-8, each
// line ended with CR LF. A test that reads the printer's bytes turns them
// into code page 437 (cp437::DesdeUtf8); one that reads what a print
// command made of them (iconv to UTF-8) takes them as they are.
#pragma once

#include <string>

#include "pruebas/apoyo/registros.h"

namespace pruebas {

// The rejection letter of an order of `producto` from client number
// `numero`.
std::string CartaDeRechazo(const DatosCliente& cliente, int numero, const std::string& producto);

// The supply letter of a product, form feed included.
std::string CartaDeAprovisionamiento(const DatosProducto& producto);

}  // namespace pruebas
