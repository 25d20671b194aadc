// Replays every stored input of the fuzz targets, the seed corpora and the
// inputs of past findings, through the same target functions. A broken
// promise or a sanitizer report aborts; the last name printed is the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pruebas/fuzz/objetivos.h"

namespace {

namespace fs = std::filesystem;

using Objetivo = void (*)(const std::uint8_t*, std::size_t);

void Reproducir(const std::string& nombre, Objetivo objetivo) {
  std::vector<fs::path> entradas;
  for (const char* carpeta : {"corpus", "regresiones"}) {
    const fs::path dir = fs::path(FUZZ_DIR) / carpeta / nombre;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) entradas.push_back(e.path());
  }
  std::sort(entradas.begin(), entradas.end());
  ASSERT_FALSE(entradas.empty()) << "no stored inputs for " << nombre;
  for (const fs::path& ruta : entradas) {
    std::fprintf(stderr, "%s\n", ruta.c_str());
    std::ifstream f(ruta, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    objetivo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(Fuzz, Carga) { Reproducir("carga", fuzz::ProbarCarga); }
TEST(Fuzz, Ejecucion) { Reproducir("ejecucion", fuzz::ProbarEjecucion); }
TEST(Fuzz, Teclas) { Reproducir("teclas", fuzz::ProbarTeclas); }
TEST(Fuzz, Pantalla) { Reproducir("pantalla", fuzz::ProbarPantalla); }
TEST(Fuzz, Csv) { Reproducir("csv", fuzz::ProbarCsv); }

}  // namespace
