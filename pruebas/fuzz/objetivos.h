// The fuzz targets: each takes arbitrary bytes, runs a part of the program
// on them and aborts when the part breaks one of its promises. libFuzzer
// calls them, and so does the regression test with the stored inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The load of "Almacen.dat": the bytes are the file.
void ProbarCarga(const std::uint8_t* datos, std::size_t tamano);
// A whole run: options, the three record files and the keys typed.
void ProbarEjecucion(const std::uint8_t* datos, std::size_t tamano);
// The key decoder over a stream of bytes from the terminal.
void ProbarTeclas(const std::uint8_t* datos, std::size_t tamano);
// The screen model under writes and cursor moves.
void ProbarPantalla(const std::uint8_t* datos, std::size_t tamano);
// almacen-datos importar: a byte for the kind of file, then the CSV.
void ProbarCsv(const std::uint8_t* datos, std::size_t tamano);

}  // namespace fuzz
