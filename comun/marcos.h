// The three frame lines of every framed output, 65 characters each.
#pragma once

#include <string_view>

#include "cp437/cp437.h"
#include "sistema/texto.h"

inline constexpr std::string_view kMarcoSuperior =
    "╔═══════════════════════════════════════════════════════════════╗"_437;
inline constexpr std::string_view kMarcoSeparador =
    "╠═══════════════════════════════════════════════════════════════╣"_437;
inline constexpr std::string_view kMarcoInferior =
    "╚═══════════════════════════════════════════════════════════════╝"_437;
inline constexpr std::string_view kBorde = "║"_437;

static_assert(kMarcoSuperior.size() == 65 && kMarcoSeparador.size() == 65 &&
              kMarcoInferior.size() == 65);

// The signature line of both letters.
inline constexpr std::string_view kLineaFirma =
    "║ Atentamente : XXXXX   Director comercial de la empresa.       ║"_437;
static_assert(kLineaFirma.size() == 65);

// A whole line on a text target: the text, the line end, the result test.
void Renglon(FicheroDeTexto& destino, std::string_view texto, std::string_view fase,
             std::string_view paso);

// The right border of a data row on the console: the cursor goes to
// column 65 first, so the border stands there whatever the data; then the
// line end and the result test.
void BordeDeFila(int fila, std::string_view fase, std::string_view paso);
