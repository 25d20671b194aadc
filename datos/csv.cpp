#include "datos/csv.h"

#include "datos/idioma.h"

namespace {

enum class Estado { InicioCampo, SinComillas, EntreComillas, TrasComillas };

bool EsFinDeLinea(char c) { return c == '\n' || c == '\r'; }

}  // namespace

char SeparadorDe(std::string_view texto) {
  if (texto.starts_with(kMarcaUtf8)) texto.remove_prefix(kMarcaUtf8.size());
  for (char c : texto) {
    if (c == ',' || c == ';') return c;
    if (EsFinDeLinea(c)) break;
  }
  return ',';
}

std::vector<FilaCsv> LeerCsv(std::string_view texto, char separador) {
  if (texto.starts_with(kMarcaUtf8)) texto.remove_prefix(kMarcaUtf8.size());

  std::vector<FilaCsv> filas;
  std::size_t linea = 1;
  FilaCsv fila{linea, {}, {}};
  std::string campo;
  Estado estado = Estado::InicioCampo;
  bool fila_vacia = true;  // no character on the row yet

  // One fault per field is enough to point at it.
  auto fallo = [&](std::string motivo) {
    if (fila.fallos.empty() || fila.fallos.back().columna != fila.campos.size())
      fila.fallos.push_back({fila.campos.size(), std::move(motivo)});
  };
  auto cerrar_campo = [&] {
    fila.campos.push_back(std::move(campo));
    campo.clear();
    estado = Estado::InicioCampo;
  };
  auto cerrar_fila = [&] {
    cerrar_campo();
    if (!fila_vacia) filas.push_back(std::move(fila));
    fila = FilaCsv{linea, {}, {}};
    fila_vacia = true;
  };

  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    // A line end is LF, CR LF, or CR alone; it ends one row.
    const bool fin = EsFinDeLinea(c);
    const bool crlf = c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n';
    if (fin && estado != Estado::EntreComillas) {
      if (crlf) ++i;
      ++linea;
      cerrar_fila();
      continue;
    }
    fila_vacia = false;
    switch (estado) {
      case Estado::InicioCampo:
        if (c == '"') {
          estado = Estado::EntreComillas;
        } else if (c == separador) {
          cerrar_campo();
        } else {
          campo += c;
          estado = Estado::SinComillas;
        }
        break;
      case Estado::SinComillas:
        if (c == separador) {
          cerrar_campo();
        } else {
          if (c == '"') fallo(Tr("a quote inside a field that does not begin with one"));
          campo += c;
        }
        break;
      case Estado::EntreComillas:
        if (c == '"') {
          if (i + 1 < texto.size() && texto[i + 1] == '"') {
            campo += '"';
            ++i;
          } else {
            estado = Estado::TrasComillas;
          }
        } else {
          campo += c;
        }
        break;
      case Estado::TrasComillas:
        if (c == separador) {
          cerrar_campo();
        } else {
          fallo(Tr("text after the closing quote"));
          campo += c;
          estado = Estado::SinComillas;
        }
        break;
    }
  }
  if (estado == Estado::EntreComillas) fallo(Tr("the quote is not closed"));
  cerrar_fila();
  return filas;
}

std::string CampoCsv(std::string_view valor, char separador) {
  const char especiales[] = {separador, '"', '\r', '\n', '\0'};
  if (valor.find_first_of(especiales) == std::string_view::npos) return std::string(valor);
  std::string r = "\"";
  for (char c : valor) {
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
