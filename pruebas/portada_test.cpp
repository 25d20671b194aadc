// The screens the README shows near its top, taken from a real run of the
// demo: its files built from ejemplo/*.csv as demo.sh builds them, the
// program in an 80 x 25 terminal, the letters of refused orders on the
// screen. The first note of an accepted order and the first letter of a
// refused one must stand in README.md, each in the fenced block after its
// marker (<!-- pantalla: nota -->, <!-- pantalla: carta -->), as the rows
// from the first written to the last, trailing blanks removed.
//
// When the run and the README differ, the test fails and prints the block
// as it should be. To rewrite the README's blocks from the run:
//
//     ALMACEN_REESCRIBIR_README=1 ctest --test-dir build-pruebas -R Portada
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/terminal_virtual.h"
#include "pruebas/apoyo/textos.h"

namespace pruebas {
namespace {

using namespace std::chrono_literals;

const std::string kValla = "```";

// The screen's rows from the first written to the last, as lines.
std::string Bloque(const TerminalVirtual& t) {
  const std::vector<std::string> filas = t.Pantalla();
  std::size_t primera = 0, fin = filas.size();
  while (primera < fin && filas[primera].empty()) ++primera;
  while (fin > primera && filas[fin - 1].empty()) --fin;
  std::string r;
  for (std::size_t i = primera; i < fin; ++i) r += filas[i] + "\n";
  return r;
}

// Where a marker's fenced block lies in a text: its body, from the line
// after the opening fence to the closing fence.
struct Lugar {
  std::size_t desde;
  std::size_t hasta;
};

// The marker's line must be followed at once by a line opening a fence;
// nullopt when there is no such marker or its block is not closed.
std::optional<Lugar> BuscarBloque(const std::string& texto, const std::string& marcador) {
  const std::size_t m = texto.find(marcador + "\n");
  if (m == std::string::npos) return std::nullopt;
  std::size_t apertura = m + marcador.size() + 1;
  if (texto.compare(apertura, kValla.size(), kValla) != 0) return std::nullopt;
  const std::size_t fin_apertura = texto.find('\n', apertura);
  if (fin_apertura == std::string::npos) return std::nullopt;
  const std::size_t desde = fin_apertura + 1;
  for (std::size_t linea = desde; linea < texto.size();) {
    std::size_t fin = texto.find('\n', linea);
    if (fin == std::string::npos) fin = texto.size();
    if (texto.compare(linea, fin - linea, kValla) == 0) return Lugar{desde, linea};
    linea = fin + 1;
  }
  return std::nullopt;
}

std::string Datos() {
  if (const char* p = std::getenv("ALMACEN_DATOS"); p && *p) return p;
#ifdef ALMACEN_DATOS
  return ALMACEN_DATOS;
#else
  return "";
#endif
}

class Portada : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string falta = FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
    if (::access(Datos().c_str(), X_OK) != 0)
      GTEST_SKIP() << "almacen-datos is not built (\"" << Datos() << "\"); set ALMACEN_DATOS";
  }
  DirectorioTemporal dir_;
};

// Types Enter and waits for the next screen to settle: until it differs
// from the one typed on (or 5 s have gone by, for two screens alike), then
// for calm.
::testing::AssertionResult Siguiente(TerminalVirtual& t) {
  const std::vector<std::string> antes = t.Pantalla();
  if (auto r = t.Teclear("\r"); !r) return r;
  const auto fin = std::chrono::steady_clock::now() + 5s;
  while (t.Pantalla() == antes && !t.Terminado() && std::chrono::steady_clock::now() < fin)
    if (auto r = t.EsperarSilencio(20ms); !r) return r;
  return t.EsperarSilencio(300ms);
}

TEST_F(Portada, TheReadmeScreensAreTheDemos) {
  // The demo's files, made as demo.sh makes them.
  const std::string errores = dir_ / "ejemplo.err";
  {
    Arranque a;
    a.argumentos = {Datos(), "ejemplo", dir_.Ruta()};
    a.entorno = {{"PATH", "/usr/bin:/bin"}};
    for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* valor = std::getenv(v)) a.entorno.emplace_back(v, valor);
    a.errores = errores;
    ASSERT_EQ(Esperar(Lanzar(a)), 0) << "almacen-datos ejemplo failed:\n" << Leer(errores);
  }
  dir_.Escribir("impresora.txt", "");

  Opciones o;
  o.argv = {Programa()};
  o.directorio = dir_.Ruta();
  o.entorno["LPT1"] = dir_ / "impresora.txt";
  TerminalVirtual t(o);
  ASSERT_TRUE(t.EsperarTexto(kInicializacion));
  ASSERT_TRUE(t.EsperarSilencio());
  ASSERT_TRUE(Siguiente(t));
  ASSERT_TRUE(t.EsperarTexto(kCarga));
  ASSERT_TRUE(Siguiente(t));
  ASSERT_TRUE(t.EsperarTexto(kSeleccion));
  ASSERT_TRUE(t.Teclear("1"));
  ASSERT_TRUE(t.EsperarSilencio());

  // Every screen of the order run, up to the supply run's wait.
  std::string nota, carta;
  for (int pantallas = 0;; ++pantallas) {
    ASSERT_LT(pantallas, 100) << "the order run never ended\n" << t.Volcado();
    ASSERT_TRUE(Siguiente(t));
    ASSERT_FALSE(t.Terminado()) << "the run ended in the order run\n" << t.Volcado();
    const std::string b = Bloque(t);
    if (b.find(kAprovisionamiento) != std::string::npos) break;
    if (b.find("Lamentamos no poder") != std::string::npos) {
      if (carta.empty()) carta = b;
    } else if (b.find("RefProducto") != std::string::npos) {
      if (nota.empty()) nota = b;
    }
  }
  ASSERT_TRUE(Siguiente(t));
  ASSERT_TRUE(t.EsperarTexto(kActualizacion));
  ASSERT_TRUE(t.Teclear("\r"));
  ASSERT_TRUE(t.EsperarFin());
  EXPECT_EQ(t.CodigoDeSalida(), 0);
  ASSERT_FALSE(nota.empty()) << "the demo accepted no order";
  ASSERT_FALSE(carta.empty()) << "the demo refused no order";

  const std::string readme = std::string(ALMACEN_FUENTES) + "/README.md";
  std::string texto = Leer(readme);
  ASSERT_FALSE(texto.empty()) << "cannot read " << readme;
  const char* reescribir = std::getenv("ALMACEN_REESCRIBIR_README");
  const bool reescribe = reescribir && std::string(reescribir) == "1";
  bool cambiado = false;
  for (const auto& [nombre, bloque] : {std::pair{"nota", nota}, std::pair{"carta", carta}}) {
    const std::string marcador = std::string("<!-- pantalla: ") + nombre + " -->";
    const auto lugar = BuscarBloque(texto, marcador);
    if (!lugar) {
      ADD_FAILURE() << "README.md has no line \"" << marcador
                    << "\" followed by a fenced block; the block should read:\n"
                    << kValla << "text\n"
                    << bloque << kValla;
      continue;
    }
    const std::string actual = texto.substr(lugar->desde, lugar->hasta - lugar->desde);
    if (actual == bloque) continue;
    if (reescribe) {
      texto.replace(lugar->desde, lugar->hasta - lugar->desde, bloque);
      cambiado = true;
    } else {
      ADD_FAILURE() << "the block after \"" << marcador
                    << "\" in README.md is not what the demo shows; it should read:\n"
                    << kValla << "text\n"
                    << bloque << kValla
                    << "\n(ALMACEN_REESCRIBIR_README=1 makes this test write it)";
    }
  }
  if (cambiado) {
    // Written beside the README and renamed over it, so it is never cut.
    const std::string nuevo = readme + ".nuevo";
    Escribir(nuevo, texto);
    std::filesystem::rename(nuevo, readme);
    std::cout << "README.md rewritten from the demo's run\n";
  }
}

}  // namespace
}  // namespace pruebas
