// The three frame lines of every framed output, 65 characters each.
#pragma once

#include <string_view>

#include "consola/cp437.h"

inline constexpr std::string_view kMarcoSuperior =
    "╔═══════════════════════════════════════════════════════════════╗"_437;
inline constexpr std::string_view kMarcoSeparador =
    "╠═══════════════════════════════════════════════════════════════╣"_437;
inline constexpr std::string_view kMarcoInferior =
    "╚═══════════════════════════════════════════════════════════════╝"_437;
inline constexpr std::string_view kBorde = "║"_437;

// The size counts bytes, and it is 65 (a corner, 63 bars, a corner) only because _437 leaves one
// byte per character; in UTF-8, at three bytes each, a line would measure 195.
static_assert(kMarcoSuperior.size() == 65 && kMarcoSeparador.size() == 65 &&
              kMarcoInferior.size() == 65);
