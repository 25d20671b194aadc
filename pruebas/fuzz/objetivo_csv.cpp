// almacen-datos importar from arbitrary bytes: the first byte picks the
// kind of record file, the rest is the CSV (either separator, either
// encoding, as its bytes make it). The import either refuses with its
// faults and writes nothing, or writes records whose export, in each of
// the three CSV forms, holds the same values as the input and imports
// back to the same bytes.
#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/csv.h"
#include "pruebas/fuzz/entorno.h"
#include "pruebas/fuzz/objetivos.h"

namespace fuzz {
namespace {

// Which columns of a kind hold texts (the others integers).
std::vector<bool> ColumnasDeTexto(Tipo tipo) {
  return SegunTipo(tipo, []<typename R>() {
    std::vector<bool> r;
    if constexpr (Rasgos<R>::kNumerado) r.push_back(false);
    const R registro{};
    Campos(registro, [&](std::string_view, const auto& campo) {
      r.push_back(kEsCadena<std::remove_cvref_t<decltype(campo)>>);
    });
    return r;
  });
}

long Entero(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.size() > 1 && s.front() == '+') s.remove_prefix(1);
  long v = 0;
  const auto [fin, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  Exigir(error == std::errc() && fin == s.data() + s.size(),
         "an accepted integer field reads as an integer");
  return v;
}

bool PideComilla(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\''; }

// A text cell as the export writes it back: the import drops one "'"
// before = + - @ ', and the capitals code page 437 lacks lose their
// accent; the export puts the "'" back before those characters.
std::string ComoSeExporta(std::string s) {
  if (s.size() >= 2 && s[0] == '\'' && PideComilla(s[1])) s.erase(0, 1);
  for (const auto& [con, sin] : {std::pair{"Á", "A"}, {"Í", "I"}, {"Ó", "O"}, {"Ú", "U"}})
    for (std::size_t i; (i = s.find(con)) != std::string::npos;) s.replace(i, 2, sin);
  if (!s.empty() && PideComilla(s[0])) s.insert(0, 1, '\'');
  return s;
}

// The data rows of a CSV that carry records, as UTF-8.
std::vector<std::vector<std::string>> Filas(std::string_view csv) {
  const bool windows = !csv.starts_with(kMarcaUtf8) && !EsUtf8(csv);
  std::vector<std::vector<std::string>> r;
  const std::vector<FilaCsv> filas = LeerCsv(csv, SeparadorDe(csv));
  for (std::size_t f = 1; f < filas.size(); ++f) {
    std::vector<std::string> campos = filas[f].campos;
    if (std::ranges::all_of(campos, &std::string::empty)) continue;
    if (windows)
      for (std::string& c : campos) {
        std::string utf8;
        Exigir(DesdeWindows1252(c, utf8).empty(), "an accepted field has a character");
        c = std::move(utf8);
      }
    r.push_back(std::move(campos));
  }
  return r;
}

}  // namespace

void ProbarCsv(const std::uint8_t* datos, std::size_t tamano) {
  if (tamano == 0) return;
  const Tipo tipo = static_cast<Tipo>(datos[0] % 3);
  const std::string_view csv(reinterpret_cast<const char*>(datos) + 1, tamano - 1);
  const std::size_t largo = SegunTipo(tipo, []<typename R>() { return sizeof(R); });

  // The command itself, on files: a refusal leaves the target as it was.
  Preparar();
  const std::string entrada = Directorio() + "/entrada.csv";
  const std::string destino = Directorio() + "/destino.dat";
  EscribirFichero("entrada.csv", csv);
  EscribirFichero("destino.dat", "antes");
  std::ostringstream errores;
  const int salida = Importar(entrada, destino, tipo, errores);
  const Importacion r = CsvARegistros(tipo, csv, entrada);
  // A stock file is replaced under the run's lock, whose file stays.
  std::vector<std::string> nombres = {"destino.dat", "entrada.csv"};
  if (tipo == Tipo::Productos && salida == kSalidaBien)
    nombres.insert(nombres.begin(), ".destino.dat.cerrojo");
  Exigir(Nombres() == nombres, "importar leaves no other file than the lock file");
  if (salida != kSalidaBien) {
    Exigir(salida == kSalidaFallos, "a refusal ends with 1");
    Exigir(!r.fallos.empty() && r.bytes.empty(), "a refusal has its faults and no records");
    Exigir(LeerFichero("destino.dat") == "antes", "a refusal writes nothing");
    for (const std::string& f : r.fallos)
      Exigir(f.starts_with(entrada + ", row ") && f.find('\n') == std::string::npos,
             "each fault is one line that names the file");
    return;
  }
  Exigir(r.fallos.empty(), "an import that writes has no faults");
  Exigir(CsvARegistros(tipo, csv, entrada, true).bytes == r.bytes,
         "what imports without --exacto imports the same with it");
  Exigir(LeerFichero("destino.dat") == r.bytes, "importar writes the records");
  Exigir(r.bytes.size() % largo == 0, "whole records only");

  // The export holds the input's values: integers by value, texts as
  // written (but for the accents), one record per row that has a cell.
  const std::vector<bool> texto = ColumnasDeTexto(tipo);
  const auto filas = Filas(csv);
  Exigir(filas.size() == r.bytes.size() / largo, "one record per data row");
  for (const FormatoCsv& formato : {FormatoCsv{}, FormatoCsv{';', "\n", false}, kFormatoExcel}) {
    const std::string exportado = RegistrosACsv(tipo, r.bytes, formato);
    const Importacion vuelta = CsvARegistros(tipo, exportado, "vuelta.csv");
    Exigir(vuelta.fallos.empty() && vuelta.avisos.empty(), "the export imports cleanly");
    Exigir(vuelta.bytes == r.bytes, "the export imports back to the same records");
    const auto otras = Filas(exportado);
    Exigir(otras.size() == filas.size(), "the export has a row per record");
    for (std::size_t f = 0; f < filas.size(); ++f) {
      Exigir(otras[f].size() == texto.size() && filas[f].size() == texto.size(),
             "every row has every column");
      for (std::size_t c = 0; c < texto.size(); ++c) {
        if (texto[c])
          Exigir(otras[f][c] == ComoSeExporta(filas[f][c]), "a text exports as it was read");
        else
          Exigir(Entero(otras[f][c]) == Entero(filas[f][c]), "an integer exports with its value");
      }
    }
  }
}

}  // namespace fuzz
