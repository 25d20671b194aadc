// The rows that the note and the letter of apology share.
#pragma once

#include <string_view>

#include "comun/marcos.h"
#include "cp437/cp437.h"
#include "pedidos/pedido.h"

// (Literals of code page 437 stand outside the templates: clang does not
// emit their operator when a template instantiates it.)
inline constexpr std::string_view kCampoCliente = "║ Cliente : "_437;

// Row 3 of the note and of the letter (line 2 on paper), up to its end:
// "RefCliente : " and the reference follow the name.
template <typename Hoja>
void FilaDelCliente(Hoja& hoja, const Cliente& DatosCliente) {
  hoja.Campo(kCampoCliente);
  hoja.Campo(DatosCliente.Nombre.Texto(), 13);
  hoja.Campo("RefCliente : ", 22);
  hoja.Campo(DatosCliente.RefCliente.Texto(), 15);
}
