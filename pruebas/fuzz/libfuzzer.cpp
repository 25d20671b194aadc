// The entry point of one libFuzzer binary; OBJETIVO names its target.
#include <cstddef>
#include <cstdint>

#include "pruebas/fuzz/objetivos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  fuzz::OBJETIVO(datos, tamano);
  return 0;
}
