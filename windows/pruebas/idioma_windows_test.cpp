// The Spanish catalogue compiled into the Windows programs: the messages,
// their plural forms, and the language chosen from the locale variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "catalogo.h"
#include "datos/csv.h"
#include "sistema/idioma.h"

namespace {

// The chosen catalogue and the locale variables belong to the whole process, so each test here
// hands them back cleared for the next one.
class IdiomaWindows : public ::testing::Test {
 protected:
  // "LC_ALL=" with nothing after the sign removes the variable in Windows' C runtime. Elegir("")
  // then drops the Spanish catalogue.
  void TearDown() override {
    for (const char* v : {"LC_ALL=", "LC_MESSAGES=", "LANG="}) ::_putenv(v);
    catalogo::Elegir("");
  }
};

const char* const kProducto = "{1}: {2} product written";
const char* const kProductos = "{1}: {2} products written";

}  // namespace

TEST_F(IdiomaWindows, TheSpanishCatalogueGivesItsMessagesAndPluralForms) {
  ASSERT_TRUE(catalogo::Elegir("es"));
  EXPECT_STREQ(Tr("the quote is not closed"), "faltan las comillas de cierre");
  // Spanish takes the singular for 1 alone: 0 and 7 both get the plural. The placeholders stay as
  // they are, since TrN only picks the text.
  EXPECT_STREQ(TrN(kProducto, kProductos, 1), "{1}: {2} producto escrito");
  EXPECT_STREQ(TrN(kProducto, kProductos, 0), "{1}: {2} productos escritos");
  EXPECT_STREQ(TrN(kProducto, kProductos, 7), "{1}: {2} productos escritos");
  EXPECT_STREQ(Tr("a message no catalogue has"), "a message no catalogue has");
  // With no translation the count still chooses between the two texts given: 2 takes the second.
  EXPECT_STREQ(TrN("one unknown", "unknown ones", 2), "unknown ones");

  const auto filas = LeerCsv("a,\"b\n");
  ASSERT_EQ(filas.size(), 1u);
  ASSERT_EQ(filas[0].fallos.size(), 1u);
  EXPECT_EQ(filas[0].fallos[0].motivo, "faltan las comillas de cierre");

  // A language without a catalogue also drops the one chosen before, so the messages are the
  // English ones again.
  EXPECT_FALSE(catalogo::Elegir("fr_FR"));
  EXPECT_STREQ(Tr("the quote is not closed"), "the quote is not closed");
}

TEST_F(IdiomaWindows, LocaleNamesOfBothSystemsChooseTheCatalogue) {
  for (const char* nombre : {"es", "es_ES.UTF-8", "es-ES", "es_MX", "ES", "Spanish_Spain.1252"})
    EXPECT_TRUE(catalogo::Elegir(nombre)) << nombre;
  // "est" starts with "es" but is another language's code, so a bare prefix match would fail here.
  for (const char* nombre : {"", "C", "POSIX", "en_US.UTF-8", "est", "e"})
    EXPECT_FALSE(catalogo::Elegir(nombre)) << nombre;
}

TEST_F(IdiomaWindows, TheLocaleVariablesChooseInLinuxsOrder) {
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool espanol;
  } casos[] = {
      {"", "", "es_ES.UTF-8", true},
      {"", "es_ES.UTF-8", "C.UTF-8", true},
      {"C", "es_ES.UTF-8", "es_ES.UTF-8", false},
      {"es_ES", "", "en_GB.UTF-8", true},
      {"", "", "C.UTF-8", false},
  };
  for (const auto& c : casos) {
    ::_putenv(("LC_ALL=" + std::string(c.lc_all)).c_str());
    ::_putenv(("LC_MESSAGES=" + std::string(c.lc_messages)).c_str());
    ::_putenv(("LANG=" + std::string(c.lang)).c_str());
    // Forgets the previous row's choice, so that a row expecting English cannot find Spanish left
    // over.
    catalogo::Elegir("");
    PrepararIdioma("", LC_MESSAGES);
    EXPECT_EQ(std::string(Tr("the quote is not closed")) == "faltan las comillas de cierre",
              c.espanol)
        << c.lc_all << " / " << c.lc_messages << " / " << c.lang;
  }
}
