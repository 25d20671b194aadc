/*
 * Tests one letter byte for byte against an expected text, then whole runs of the phase over a
 * table with mixed stock levels. Expected letters are written in UTF-8 and converted to code page
 * 437 before the comparison. The fixture marks the slots free, each test fills the ones it needs,
 * and a scripted keyboard answers the closing screen.
 */
#include "aprovisionamiento/aprovisionamiento.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/pantalla.h"
#include "sistema/fallo.h"

namespace fs = std::filesystem;

namespace {

// The phases draw into the console's model without a terminal.
const auto* const kPantalla = ::testing::AddGlobalTestEnvironment(new pruebas::PantallaPrestada);

using pruebas::FilaDeConsola;
using pruebas::Teclado;

using pruebas::Leer;

std::string Blancos(std::size_t n) { return std::string(n, ' '); }

// Takes a string because a frame character such as ═ is three bytes in UTF-8, which the fill
// constructor of std::string cannot repeat.
std::string Repetir(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

Producto ProductoDe(std::string_view nombre, int precio, int minimo, int existencias) {
  Producto p{};
  p.Nombre.Poner(nombre);
  p.Precio.Poner(static_cast<std::int16_t>(precio));
  p.StockMinimo.Poner(static_cast<std::int16_t>(minimo));
  p.Existencias.Poner(static_cast<std::int16_t>(existencias));
  p.Proveedor.Nombre.Poner("Suministros Perez");
  p.Proveedor.Direccion1.Poner("Mayor 5");
  p.Proveedor.Direccion2.Poner("Madrid");
  p.Proveedor.Direccion3.Poner("28001");
  return p;
}

// Stock and minimum stay equal at 0, so only the price mark keeps this slot from getting a letter.
Producto Libre() {
  Producto p{};
  p.Precio.Poner(PrecioLibre);
  return p;
}

// The letter for ProductoDe("Caja", ...), line by line.
std::vector<std::string> CartaBase() {
  const std::string vacia = "║" + Blancos(63) + "║";
  return {
      "╔" + Repetir("═", 63) + "╗",
      "║ Proveedor : " + Blancos(13) + "Suministros Perez" + Blancos(20) + "║",
      "╠" + Repetir("═", 63) + "╣",
      "║ Direccion :" + Blancos(13) + "C\\ Mayor 5.  Madrid.  (28001).  ║",
      "╠" + Repetir("═", 63) + "╣",
      "║ Solicitud de envío del producto : " + Blancos(8) + "Caja" + Blancos(16) + "║",
      vacia,
      "║ Se solicita el envío con caracter de urgencia del producto    ║",
      "║ arriba especificado en la cantidad normalmente convenida.     ║",
      vacia,
      "║ Atentamente : XXXXX   Director comercial de la empresa.       ║",
      "╚" + Repetir("═", 63) + "╝",
      "\f",
  };
}

// Each test works in a scratch directory of its own.
class AprovisionamientoTest : public ::testing::Test {
 protected:
  // A zeroed slot has price 0, which counts as in use, and its stock equals its minimum; without
  // this loop the slots a test leaves alone would get letters.
  void SetUp() override {
    for (int n = 1; n <= MaxProductos; ++n) almacen_[n] = Libre();
  }

  TablaAlmacen almacen_{};
  pruebas::EnDirectorioTemporal dir_;
};

}  // namespace

// With empty address fields the letter is 11 lines of 65, one of 41 and a form feed, 757
// characters, plus 13 line ends of two bytes: 783. Each address character adds one, so the base
// address, 7 + 6 + 5, gives 783 + 18.
TEST_F(AprovisionamientoTest, TheLetterByteForByte) {
  struct Caso {
    const char* nombre;
    Producto producto;
    std::map<int, std::string> lineas;  // lines that differ from the base
    std::map<int, std::size_t> largos;  // lengths in characters
    std::size_t bytes;                  // the whole letter
  };
  // Starts from the base product, so that a case differs from CartaBase only in the lines its
  // change touches.
  const auto con = [](auto cambiar) {
    Producto p = ProductoDe("Caja", 10, 5, 5);
    cambiar(p);
    return p;
  };
  const std::vector<Caso> casos = {
      {"short texts", ProductoDe("Caja", 10, 5, 5), {}, {{2, 65}, {4, 59}, {6, 65}}, 783 + 18},
      {"three empty address fields",
       con([](Producto& p) {
         p.Proveedor.Direccion1.Poner("");
         p.Proveedor.Direccion2.Poner("");
         p.Proveedor.Direccion3.Poner("");
       }),
       {{4, "║ Direccion :" + Blancos(13) + "C\\ .  .  ().  ║"}},
       {{4, 41}},
       783},
      {"24 address characters put the border in column 65",
       con([](Producto& p) {
         p.Proveedor.Direccion1.Poner("Calle del Pez 12");
         p.Proveedor.Direccion2.Poner("Zaragoza");
         p.Proveedor.Direccion3.Poner("");
       }),
       {{4, "║ Direccion :" + Blancos(13) + "C\\ Calle del Pez 12.  Zaragoza.  ().  ║"}},
       {{4, 65}},
       783 + 24},
      {"longer addresses run past the frame",
       con([](Producto& p) {
         p.Proveedor.Direccion1.Poner("Avenida de Andalucia");
         p.Proveedor.Direccion2.Poner("Alcala de Guadaira 4");
         p.Proveedor.Direccion3.Poner("Sevilla 41");
       }),
       {{4, "║ Direccion :" + Blancos(13) +
                "C\\ Avenida de Andalucia.  Alcala de Guadaira 4.  (Sevilla 41).  ║"}},
       {{4, 91}},
       783 + 50},
      {"an 11-character product name has one space before it",
       con([](Producto& p) { p.Nombre.Poner("Destornilla"); }),
       {{6, "║ Solicitud de envío del producto :  Destornilla" + Blancos(16) + "║"}},
       {{6, 65}},
       783 + 18},
      {"an empty supplier name gives 30 spaces",
       con([](Producto& p) { p.Proveedor.Nombre.Poner(""); }),
       {{2, "║ Proveedor : " + Blancos(30) + Blancos(20) + "║"}},
       {{2, 65}},
       783 + 18},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<std::string> lineas = CartaBase();
    for (const auto& [n, texto] : c.lineas) lineas[static_cast<std::size_t>(n - 1)] = texto;
    // Checks the expected text itself before it is used, counted after conversion, where each
    // character is one byte.
    for (const auto& [n, largo] : c.largos)
      EXPECT_EQ(cp437::DesdeUtf8(lineas[static_cast<std::size_t>(n - 1)]).size(), largo)
          << "line " << n;
    std::string esperado;
    for (const std::string& l : lineas) esperado += cp437::DesdeUtf8(l) + "\r\n";

    FicheroDeTexto f;
    CrearTexto(f, "carta.txt");
    CartaAprovisionamiento(f, c.producto);
    Cerrar(f);
    ASSERT_EQ(CodigoPendiente(), 0);
    const std::string escrito = Leer("carta.txt");
    // Compared as UTF-8 so that a mismatch prints readable text; the size test below counts the
    // bytes as written.
    EXPECT_EQ(cp437::AUtf8(escrito), cp437::AUtf8(esperado));
    EXPECT_EQ(escrito.size(), c.bytes);
    EXPECT_TRUE(escrito.ends_with("\f\r\n"));
  }
}

TEST_F(AprovisionamientoTest, EveryUsedSlotAtItsMinimumGetsALetterInCodeOrder) {
  // A first run with no product at its minimum replaces an older file by
  // an empty one.
  almacen_[12] = ProductoDe("Doce", 10, 5, 4);   // below the minimum
  almacen_[13] = ProductoDe("Trece", 10, 5, 6);  // above it
  { std::ofstream(kFicheroAprovisionamiento) << "del dia anterior"; }
  {
    // The Enter ends the wait of the closing screen; with no input left the run would end with
    // 255.
    Teclado t("\r");
    ProcesoDeAprovisionamiento(almacen_);
  }
  EXPECT_TRUE(fs::exists(kFicheroAprovisionamiento));
  EXPECT_EQ(fs::file_size(kFicheroAprovisionamiento), 0u);

  // Filled out of order, so 3 comes before 7 in the file only if the slots are walked by code.
  // Slots 12 and 13 still hold their products from the first run.
  almacen_[7] = ProductoDe("Siete", 10, 5, 5);
  almacen_[3] = ProductoDe("Tres", 10, 5, 5);
  almacen_[10] = ProductoDe("Diez", 0, 0, 0);  // price 0, both 0
  almacen_[11] = ProductoDe("Once", 1, -5, -5);
  almacen_[15] = ProductoDe("Quince", 32767, -32768, -32768);
  almacen_[14] = ProductoDe("Catorce", PrecioLibre, 7, 7);  // free: no letter
  // The other free slots hold 0 and 0: no letter either.
  {
    Teclado t("\r");
    ProcesoDeAprovisionamiento(almacen_);
  }

  // The product names on line 6 of the letters, in file order.
  const std::string fichero = Leer(kFicheroAprovisionamiento);
  std::vector<std::string> nombres;
  std::size_t inicio = 0;
  // Each pass takes the text up to a form feed line and resumes after its three bytes.
  for (std::size_t fin; (fin = fichero.find("\f\r\n", inicio)) != std::string::npos;
       inicio = fin + 3) {
    std::istringstream carta(fichero.substr(inicio, fin - inicio));
    std::vector<std::string> lineas;
    for (std::string l; std::getline(carta, l);) lineas.push_back(l);
    // The thirteenth line, the form feed, was cut off as the separator.
    ASSERT_EQ(lineas.size(), 12u);
    // The label takes 36 bytes in code page 437 and the name field the next 12, so Tres comes with
    // 8 spaces, which the next line strips.
    const std::string nombre = lineas[5].substr(36, 12);
    nombres.push_back(nombre.substr(nombre.find_first_not_of(' ')));
  }
  // Nothing may follow the last letter's form feed line.
  EXPECT_EQ(inicio, fichero.size());
  EXPECT_EQ(nombres, (std::vector<std::string>{"Tres", "Siete", "Diez", "Once", "Quince"}));

  EXPECT_EQ(FilaDeConsola(12), Blancos(17) + "Proceso de aprovisionamiento concluido.");
  EXPECT_EQ(FilaDeConsola(14), Blancos(17) + "Pulse <CUALQUIER TECLA> para continuar . . .");
  EXPECT_EQ(ModeloDePantalla().FilaActual(), 15);  // after the Enter
}

// The creation fails on the directory, so the phase ends before a letter or the closing screen.
// The empty keyboard would give 255 if the run reached the wait, which keeps the two endings
// apart.
TEST_F(AprovisionamientoTest, ADirectoryInTheWayOfTheFileEndsTheRunWithCode5) {
  fs::create_directory(kFicheroAprovisionamiento);
  almacen_[1] = ProductoDe("Uno", 10, 5, 5);
  EXPECT_EXIT(
      {
        Teclado t("");
        ProcesoDeAprovisionamiento(almacen_);
      },
      ::testing::ExitedWithCode(5), "");
}
