// The status screen that ends a phase: its message at column 18 of row 12,
// its prompt at column 18 of row 14, then the wait when the phase waits.
#pragma once

#include <string_view>

void PantallaDeEstado(std::string_view mensaje, std::string_view aviso, bool esperar,
                      std::string_view fase);

inline constexpr std::string_view kAvisoContinuar = "Pulse <CUALQUIER TECLA> para continuar . . . ";
inline constexpr std::string_view kAvisoTerminar = "Pulse <CUALQUIER TECLA> para terminar . . . ";
