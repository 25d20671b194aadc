// A small history to report on, over the sample data's products and
// clients: runs, an import, a run applied again and then undone, a failed
// run, a change made outside, a product at its minimum, accented names.
#pragma once

#include <cstdint>
#include <string_view>

#include "datos/informe.h"

namespace pruebas {

// The whole history: changes 0 to 8 from 1 to 4 December 2026, local time.
FilasHistoria HistoriaDeMuestra();

// The report of the whole history, made at a fixed time.
DatosInforme InformeDeMuestra();

// Seconds of a local time "AAAA-MM-DD" plus hours and minutes.
std::int64_t HoraDeMuestra(std::string_view fecha, int horas, int minutos = 0);

}  // namespace pruebas
