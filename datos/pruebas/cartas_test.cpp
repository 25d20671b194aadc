// almacen-datos cartas: the printer's stream cut into letters, one to a
// page, as UTF-8, the date above each when asked.
#include "datos/cartas.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "cp437/cp437.h"
#include "pruebas/apoyo/cartas.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::CartaDeAprovisionamiento;
using pruebas::CartaDeRechazo;
using pruebas::DatosCliente;
using pruebas::DatosProducto;
using pruebas::DirectorioTemporal;

const DatosCliente kAna{.nombre = "Ana Morales",
                        .referencia = "CLI-0001",
                        .direccion1 = "Gran Vía 45",
                        .direccion2 = "Madrid",
                        .direccion3 = "Madrid"};
const DatosCliente kPena{.nombre = "Colmado Peña",
                         .referencia = "CLI-0010",
                         .direccion1 = "Sierpes 8",
                         .direccion2 = "Sevilla",
                         .direccion3 = "Sevilla"};
const DatosProducto kSal{.codigo = 3,
                         .nombre = "Sal",
                         .referencia = "SAL-3",
                         .precio = 50,
                         .minimo = 5,
                         .existencias = 5,
                         .proveedor = "Salinas de Añana",
                         .direccion1 = "Real 1",
                         .direccion2 = "Añana",
                         .direccion3 = "Alava"};

// Objects of one source file are initialized in the order written, so the records these letters
// are made from must stay above them.
const std::string kUna = CartaDeRechazo(kAna, 1, "Aceite");
const std::string kOtra = CartaDeRechazo(kPena, 10, "Garbanzos");
const std::string kSuministro = CartaDeAprovisionamiento(kSal);
// The date line: flush right with the letter's 65 columns, a blank line
// after it.
const std::string kFecha = std::string(34, ' ') + "Madrid, 24 de diciembre de 2026\r\n\r\n";

// Drops the last two bytes, the line end after a supply letter's form feed. The letter must end in
// them; the test below asserts that first.
std::string SinFinal(const std::string& carta) { return carta.substr(0, carta.size() - 2); }

// Each case goes through twice, in one piece and byte by byte, and must give the same output:
// where a read happens to end must not show in the letters.
TEST(Cartas, OneLetterToAPage) {
  ASSERT_TRUE(kSuministro.ends_with("\f\r\n"));
  const struct {
    const char* nombre;
    std::string entrada;  // UTF-8, turned into the printer's bytes
    std::string fecha;
    std::string salida;
  } casos[] = {
      {"refusal letters: a form feed between two", kUna + kOtra + kUna, "",
       kUna + "\f" + kOtra + "\f" + kUna},
      {"one letter: nothing added", kUna, "", kUna},
      {"supply letters keep their own form feed, without the line end after it",
       kSuministro + kSuministro, "", SinFinal(kSuministro) + SinFinal(kSuministro)},
      {"the date above each letter", kUna + kOtra, "Madrid, 24 de diciembre de 2026",
       kFecha + kUna + "\f" + kFecha + kOtra},
      {"the date after a supply letter's form feed", kSuministro + kSuministro,
       "Madrid, 24 de diciembre de 2026",
       kFecha + SinFinal(kSuministro) + kFecha + SinFinal(kSuministro)},
      {"nothing in, nothing out", "", "x", ""},
      {"text before the first letter passes as it is", "hola\r\n\f\r\n" + kUna, "",
       "hola\r\n\f\r\n" + kUna},
      {"a last line without its line end", kUna + "fin", "", kUna + "fin"},
      {"control bytes of the letters' text pass untouched", "\x1B[1m" + kUna, "", "\x1B[1m" + kUna},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The input is the printer's code page 437 and the output UTF-8, so the í of "Gran Vía" goes
    // in as one byte and must come out as two.
    const std::string bytes = cp437::DesdeUtf8(c.entrada);
    // A Paginador carries its state from one call to the next, so each of the two passes needs a
    // fresh one with the date set before the first call.
    Paginador entera;
    entera.fecha = c.fecha;
    // The last argument says that no more input follows.
    EXPECT_EQ(Paginar(entera, bytes, true), c.salida);
    // Byte by byte, as a pipe may bring it.
    Paginador trozos;
    trozos.fecha = c.fecha;
    std::string salida;
    // The view points at the loop's own copy of the byte and is good for this one call only.
    for (char b : bytes) salida += Paginar(trozos, std::string_view(&b, 1), false);
    // An empty last piece marks the end, so that anything still held back for want of the next
    // byte comes out.
    salida += Paginar(trozos, "", true);
    EXPECT_EQ(salida, c.salida);
  }
}

// The day has no leading zero (5, not 05), and without a town the comma goes too.
TEST(Cartas, TheDateInSpanish) {
  EXPECT_EQ(FechaEnLetra(2026, 12, 24, "Madrid"), "Madrid, 24 de diciembre de 2026");
  EXPECT_EQ(FechaEnLetra(2027, 1, 5, ""), "5 de enero de 2027");
  EXPECT_EQ(FechaEnLetra(2027, 9, 30, "A Coruña"), "A Coruña, 30 de septiembre de 2027");
}

// The filter between two descriptors, over more than one read.
TEST(Cartas, TheFilterReadsToTheEnd) {
  DirectorioTemporal dir;
  std::string entrada, esperado;
  // The form feed stands between letters only: 200 letters take 199 of them, none before the first
  // or after the last.
  for (int i = 0; i < 200; ++i) {
    entrada += kUna;
    esperado += (i > 0 ? "\f" : "") + kUna;
  }
  pruebas::Escribir(dir / "impreso", cp437::DesdeUtf8(entrada));
  const int de = ::open(dir.Ruta("impreso").c_str(), O_RDONLY | O_CLOEXEC);
  const int a = ::open(dir.Ruta("cartas").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(de, 0);
  ASSERT_GE(a, 0);
  std::ostringstream errores;
  // The empty date asks for no date line, so the output is the letters and form feeds alone.
  EXPECT_EQ(FiltrarCartas("", de, a, errores), 0);
  ::close(de);
  ::close(a);
  EXPECT_EQ(errores.str(), "");
  EXPECT_EQ(pruebas::Leer(dir / "cartas"), esperado);
}

}  // namespace
