/*
 * Checks reading and writing of CSV text against tables of cases. Well-formed text goes through a
 * helper that expects no faults and reduces each row to its line and fields. Malformed text goes
 * straight to the reader, so that its faults can be looked at.
 */
#include "datos/csv.h"

#include <gtest/gtest.h>

namespace {

struct Fila {
  std::size_t linea;
  std::vector<std::string> campos;
  // Lets EXPECT_EQ compare whole vectors of rows.
  bool operator==(const Fila&) const = default;
};

std::vector<Fila> Filas(std::string_view texto) {
  std::vector<Fila> r;
  for (const FilaCsv& f : LeerCsv(texto)) {
    // Not fatal: a row with faults is still added, so the caller's comparison shows it too.
    EXPECT_TRUE(f.fallos.empty()) << texto;
    r.push_back({f.linea, f.campos});
  }
  return r;
}

TEST(LeerCsv, FieldsRowsAndLines) {
  const struct {
    std::string_view texto;
    std::vector<Fila> filas;
  } casos[] = {
      {"a,b,c\n", {{1, {"a", "b", "c"}}}},
      {"a,b", {{1, {"a", "b"}}}},
      {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"a\rb\r", {{1, {"a"}}, {2, {"b"}}}},
      {",,\n", {{1, {"", "", ""}}}},
      {"\"\"\n", {{1, {""}}}},
      {"\"x, \"\"y\"\"\",z\n", {{1, {"x, \"y\"", "z"}}}},
      // A line break inside quotes stays in its cell: rows are counted as a
      // spreadsheet shows them.
      {"\"l1\nl2\",b\nc,d\n", {{1, {"l1\nl2", "b"}}, {2, {"c", "d"}}}},
      {"\"a\r\nb\"\nc\n\"\n\n\"\n\nd\n", {{1, {"a\r\nb"}}, {2, {"c"}}, {3, {"\n\n"}}, {5, {"d"}}}},
      {"\"a\rb\",c\rd\r", {{1, {"a\rb", "c"}}, {2, {"d"}}}},
      // Empty lines are no rows, but they count.
      {"a\n\n\nb\n", {{1, {"a"}}, {4, {"b"}}}},
      {"\xEF\xBB\xBF"
       "a,b\n",
       {{1, {"a", "b"}}}},
      {"", {}},
  };
  // In the longest case the cell of two line breaks is row 3 and the empty line counts as 4, so
  // "d" is on 5.
  for (const auto& c : casos) EXPECT_EQ(Filas(c.texto), c.filas) << c.texto;
}

TEST(LeerCsv, MalformedQuotingIsReportedAndTheRowsGoOn) {
  const struct {
    std::string_view texto;
    std::size_t columna;
    std::string_view motivo;
  } casos[] = {
      {"ab\"c\"d,e\nf\n", 0, "a quote inside a field that does not begin with one"},
      {"x,\"ab\"c,d\nf\n", 1, "text after the closing quote"},
      {"f\nx,\"bc\nd\n", 1, "the quote is not closed"},
  };
  for (const auto& c : casos) {
    const auto filas = LeerCsv(c.texto);
    // Summed over both rows, since the bad row may be the first or the second.
    std::size_t fallos = 0;
    for (const auto& f : filas) {
      for (const auto& fallo : f.fallos) {
        ++fallos;
        EXPECT_EQ(fallo.columna, c.columna) << c.texto;
        EXPECT_EQ(fallo.motivo, c.motivo) << c.texto;
      }
    }
    EXPECT_EQ(fallos, 1u) << c.texto;  // one per field, however many quotes
    // The unclosed quote takes in the rest of the text: "f" and "x,..." make two rows, and "d" is
    // none.
    EXPECT_EQ(filas.size(), 2u) << c.texto;
  }
}

TEST(CampoCsv, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::string_view valor, campo;
  } casos[] = {
      {"abc", "abc"},
      {"", ""},
      {" con blancos ", " con blancos "},
      {"a,b", "\"a,b\""},
      {"di \"hola\"", "\"di \"\"hola\"\"\""},
      {"l1\nl2", "\"l1\nl2\""},
      {"a\rb", "\"a\rb\""},
  };
  for (const auto& c : casos) EXPECT_EQ(CampoCsv(c.valor), c.campo);
  // An empty last field still gets its comma before the line end.
  EXPECT_EQ(FilaACsv({"1", "a,b", ""}), "1,\"a,b\",\n");
}

}  // namespace
