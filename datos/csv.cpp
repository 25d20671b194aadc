/*
 * Reads CSV text into rows of fields and writes fields back as CSV. Reading is a state machine
 * over single characters: line ends and doubled quotes are settled in the main loop, and
 * everything else goes to a step that depends on the quote state. Bad quoting does not stop it;
 * the fault is stored in the row with its column, and the text is kept. Writing quotes only the
 * values that need it.
 */
#include "datos/csv.h"

#include "datos/idioma.h"

namespace {

enum class Estado { InicioCampo, SinComillas, EntreComillas, TrasComillas };

bool EsFinDeLinea(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// The first comma or semicolon on the first line decides; a line with neither gives a comma.
char SeparadorDe(std::string_view texto) {
  if (texto.starts_with(kMarcaUtf8)) texto.remove_prefix(kMarcaUtf8.size());
  for (char c : texto) {
    if (c == ',' || c == ';') return c;
    if (EsFinDeLinea(c)) break;
  }
  return ',';
}

namespace {

// The reading of a CSV text, one character at a time: the field being
// read, the state of its quotes, the row so far and the rows done.
class LectorCsv {
 public:
  explicit LectorCsv(char separador) : separador_(separador) {}

  // Moves the finished rows out and does not reset the state, so one reader serves one text.
  std::vector<FilaCsv> Leer(std::string_view texto) {
    for (std::size_t i = 0; i < texto.size(); ++i) {
      const char c = texto[i];
      // A line end is LF, CR LF, or CR alone; it ends one row.
      if (EsFinDeLinea(c) && estado_ != Estado::EntreComillas) {
        if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        // Must come before CerrarFila, which stamps the following row with this number.
        ++linea_;
        CerrarFila();
        continue;
      }
      // Even a quote or a separator counts: a line holding just "" gives a row with one empty
      // field, while a blank line gives none.
      fila_vacia_ = false;
      // A doubled quote inside quotes is one quote: it takes both.
      const bool doble = c == '"' && estado_ == Estado::EntreComillas && i + 1 < texto.size() &&
                         texto[i + 1] == '"';
      // Skips the second quote, and doble makes Caracter store one: "a""b" reads as a"b.
      if (doble) ++i;
      Caracter(c, doble);
    }
    // Recorded before the field is closed, so that it gets that field's column.
    if (estado_ == Estado::EntreComillas) Fallo(Tr("the quote is not closed"));
    // Ends a last row that has no line end; after a final line end the row is still empty and is
    // dropped.
    CerrarFila();
    return std::move(filas_);
  }

 private:
  void Caracter(char c, bool doble) {
    switch (estado_) {
      case Estado::InicioCampo:
        if (c == '"') {
          estado_ = Estado::EntreComillas;
        } else if (c == separador_) {
          CerrarCampo();
        } else {
          campo_ += c;
          estado_ = Estado::SinComillas;
        }
        break;
      case Estado::SinComillas:
        if (c == separador_) {
          CerrarCampo();
        } else {
          if (c == '"') Fallo(Tr("a quote inside a field that does not begin with one"));
          campo_ += c;
        }
        break;
      case Estado::EntreComillas:
        if (c == '"' && !doble)
          estado_ = Estado::TrasComillas;
        else
          campo_ += c;
        break;
      case Estado::TrasComillas:
        if (c == separador_) {
          CerrarCampo();
        } else {
          // Reading goes on as unquoted text: "a"b,c gives the fields ab, with a fault, and c.
          Fallo(Tr("text after the closing quote"));
          campo_ += c;
          estado_ = Estado::SinComillas;
        }
        break;
    }
  }

  // One fault per field is enough to point at it.
  void Fallo(std::string motivo) {
    // The open field is not yet in campos, so its size is that field's index from 0. Columns only
    // grow, so comparing with the last fault is enough.
    if (fila_.fallos.empty() || fila_.fallos.back().columna != fila_.campos.size())
      fila_.fallos.push_back({fila_.campos.size(), std::move(motivo)});
  }
  void CerrarCampo() {
    fila_.campos.push_back(std::move(campo_));
    // A moved-from string has no guaranteed content, so it is emptied for the next field.
    campo_.clear();
    estado_ = Estado::InicioCampo;
  }
  void CerrarFila() {
    CerrarCampo();
    if (!fila_vacia_) filas_.push_back(std::move(fila_));
    fila_ = FilaCsv{linea_, {}, {}};
    fila_vacia_ = true;
  }

  char separador_;
  std::vector<FilaCsv> filas_;
  std::size_t linea_ = 1;
  FilaCsv fila_{1, {}, {}};
  std::string campo_;
  Estado estado_ = Estado::InicioCampo;
  bool fila_vacia_ = true;  // no character on the row yet
};

}  // namespace

std::vector<FilaCsv> LeerCsv(std::string_view texto, char separador) {
  // Left in place, the mark would join the first field, and a quote after it would no longer open
  // that field.
  if (texto.starts_with(kMarcaUtf8)) texto.remove_prefix(kMarcaUtf8.size());
  return LectorCsv(separador).Leer(texto);
}

std::string CampoCsv(std::string_view valor, char separador) {
  // The final '\0' only ends the list for find_first_of and is not searched for, so the separator
  // itself must not be '\0'.
  const char especiales[] = {separador, '"', '\r', '\n', '\0'};
  if (valor.find_first_of(especiales) == std::string_view::npos) return std::string(valor);
  std::string r = "\"";
  for (char c : valor) {
    // Inner quotes are doubled, as Leer expects: a"b is written "a""b".
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

std::string FilaACsv(const std::vector<std::string>& campos, const FormatoCsv& formato) {
  std::string r;
  for (std::size_t i = 0; i < campos.size(); ++i) {
    if (i > 0) r += formato.separador;
    r += CampoCsv(campos[i], formato.separador);
  }
  r += formato.fin_de_linea;
  return r;
}
