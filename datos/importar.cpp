#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>

#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/csv.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "sistema/sistema.h"

namespace {

std::string_view SinEspacios(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Unir(const std::vector<std::string>& nombres, char separador) {
  std::string r;
  for (const auto& n : nombres) {
    if (!r.empty()) r += separador;
    r += n;
  }
  return r;
}

// A field's text as a message shows it: control characters (a line end,
// an escape) as their code page 437 glyphs, so that each message stays one
// line and sends the terminal nothing but text.
std::string Visible(std::string_view texto) {
  std::string r;
  for (char c : texto) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F)
      r += TextoACsv(std::string_view(&c, 1));
    else
      r += c;
  }
  return r;
}

// Reads a decimal integer in minimo..maximo, blanks around it allowed.
// Returns an empty string, or the reason it is not one.
std::string LeerEntero(std::string_view texto, long minimo, long maximo, long& valor) {
  const std::string de = std::to_string(minimo), a = std::to_string(maximo);
  std::string_view s = SinEspacios(texto);
  if (s.empty()) return Formato(Tr("empty; write a whole number from {1} to {2}"), {de, a});
  std::string_view cifras = s;
  if (cifras.size() > 1 && cifras.front() == '+') cifras.remove_prefix(1);
  long long v = 0;
  const auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), v);
  if (error == std::errc::invalid_argument || fin != cifras.data() + cifras.size())
    return Formato(Tr("\"{1}\" is not a whole number"), {Visible(texto)});
  if (error == std::errc::result_out_of_range || v < minimo || v > maximo)
    return Formato(Tr("{1} is not between {2} and {3}"), {std::string(s), de, a});
  valor = static_cast<long>(v);
  return {};
}

// A column name as it may have been typed: no letter case, accents,
// blanks or underscores, so that "Código" or "Ref producto" is known.
std::string Aproximado(std::string_view nombre) {
  const std::string bytes = CsvATexto(nombre).bytes;
  std::string r;
  for (unsigned char b : bytes) {
    char c = cp437::AsciiDe(b);
    if (c == ' ' || c == '_' || c == '-') continue;
    r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return r;
}

// What is wrong with a header, one message per column that differs; empty
// when it is right.
std::vector<std::string> FallosDeCabecera(const std::vector<std::string>& leida,
                                          const std::vector<std::string>& cabecera, char separador,
                                          std::string_view fichero) {
  std::vector<std::string> r;
  const char otro = separador == ',' ? ';' : ',';
  std::vector<bool> usada(cabecera.size(), false);
  std::vector<std::size_t> sitio(leida.size(), cabecera.size());
  std::vector<std::size_t> sueltas;
  for (std::size_t i = 0; i < leida.size(); ++i) {
    const std::string_view nombre = SinEspacios(leida[i]);
    for (std::size_t j = 0; j < cabecera.size() && sitio[i] == cabecera.size(); ++j)
      if (MismoNombre(nombre, cabecera[j])) sitio[i] = j;
    if (sitio[i] == cabecera.size() || usada[sitio[i]]) {
      sueltas.push_back(i);
      continue;
    }
    usada[sitio[i]] = true;
  }
  if (std::ranges::none_of(usada, std::identity{}))
    return {Formato(Tr("none of its columns is a column of {1}"), {std::string(fichero)})};
  for (std::size_t i : sueltas) {
    const std::string columna = std::to_string(i + 1);
    const std::string nombre = Visible(SinEspacios(leida[i]));
    if (sitio[i] != cabecera.size()) {
      r.push_back(Formato(Tr("column {1}, \"{2}\", comes twice"), {columna, nombre}));
      continue;
    }
    if (nombre.find(otro) != std::string::npos) {
      r.push_back(Formato(Tr("column {1}, \"{2}\", holds a \"{3}\": the header separates its "
                             "columns with \"{4}\""),
                          {columna, nombre, std::string(1, otro), std::string(1, separador)}));
      continue;
    }
    std::size_t parecida = cabecera.size();
    for (std::size_t j = 0; j < cabecera.size() && parecida == cabecera.size(); ++j)
      if (!usada[j] && Aproximado(nombre) == Aproximado(cabecera[j])) parecida = j;
    if (parecida != cabecera.size()) {
      usada[parecida] = true;
      r.push_back(Formato(Tr("column {1} is \"{2}\"; write it \"{3}\""),
                          {columna, nombre, cabecera[parecida]}));
    } else {
      r.push_back(
          Formato(Tr("column {1}, \"{2}\", is not a column of this file"), {columna, nombre}));
    }
  }
  for (std::size_t j = 0; j < cabecera.size(); ++j)
    if (!usada[j]) r.push_back(Formato(Tr("column \"{1}\" is missing"), {cabecera[j]}));
  if (r.empty())
    for (std::size_t i = 0; i < leida.size(); ++i)
      if (sitio[i] != i) {
        r.push_back(Formato(Tr("the columns are in another order: column {1} is \"{2}\", "
                               "expected \"{3}\""),
                            {std::to_string(i + 1), cabecera[sitio[i]], cabecera[i]}));
        break;
      }
  return r;
}

// The import of one CSV text into records of type R, step by step: the
// text made UTF-8, the header, then each row into a record.
template <typename R>
class Lectura {
 public:
  Lectura(std::string_view csv, std::string_view nombre, bool exacto)
      : nombre_(nombre), exacto_(exacto), cabecera_(Cabecera<R>()) {
    // A byte order mark says UTF-8; without one, a text that is not UTF-8
    // is what Excel saves in a Western locale: Windows-1252.
    windows_ = !csv.starts_with(kMarcaUtf8) && !EsUtf8(csv);
    if (windows_)
      r_.avisos.push_back(std::string(nombre) + ": " +
                          Tr("not valid UTF-8, so read as Windows-1252"));
    separador_ = SeparadorDe(csv);
    filas_ = LeerCsv(csv, separador_);
  }

  Importacion Leer() && {
    PasarAUtf8();
    if (!CabeceraBuena()) return std::move(r_);
    std::size_t registros = 0;
    for (std::size_t posicion = 1; posicion < filas_.size(); ++posicion)
      LeerFila(posicion, registros);
    if (!r_.fallos.empty()) r_.bytes.clear();
    return std::move(r_);
  }

 private:
  std::string Mensaje(std::size_t linea, std::string_view campo, const std::string& motivo) const {
    return Formato(Tr("{1}, row {2}, {3}: {4}"),
                   {std::string(nombre_), std::to_string(linea), std::string(campo), motivo});
  }
  void Fallo(std::size_t linea, std::string_view campo, const std::string& motivo) {
    r_.fallos.push_back(Mensaje(linea, campo, motivo));
  }
  std::string NombreDeColumna(std::size_t columna) const {
    return columna < cabecera_.size() ? cabecera_[columna]
                                      : Formato(Tr("column {1}"), {std::to_string(columna + 1)});
  }

  // Every field as UTF-8; a field that cannot be read is reported here and
  // not looked at again.
  void PasarAUtf8() {
    ilegibles_.resize(filas_.size());
    for (std::size_t f = 0; f < filas_.size(); ++f) {
      ilegibles_[f].assign(filas_[f].campos.size(), false);
      if (!windows_) continue;
      for (std::size_t c = 0; c < filas_[f].campos.size(); ++c) {
        std::string utf8;
        const std::string motivo = DesdeWindows1252(filas_[f].campos[c], utf8);
        filas_[f].campos[c] = std::move(utf8);
        if (motivo.empty()) continue;
        ilegibles_[f][c] = true;
        if (f > 0) Fallo(filas_[f].linea, NombreDeColumna(c), motivo);
      }
    }
  }

  // Without the right header the columns cannot be trusted (most likely
  // the wrong file), so nothing else is checked.
  bool CabeceraBuena() {
    const std::vector<std::string> de_la_cabecera =
        filas_.empty()
            ? std::vector<std::string>{Tr("the file is empty")}
            : FallosDeCabecera(filas_[0].campos, cabecera_, separador_, Rasgos<R>::kFichero);
    if (de_la_cabecera.empty()) return true;
    r_.fallos.clear();
    const std::size_t linea = filas_.empty() ? 1 : filas_[0].linea;
    for (const std::string& f : de_la_cabecera) Fallo(linea, Tr("header"), f);
    Fallo(linea, Tr("header"),
          Formato(Tr("the header must be: {1}"), {Unir(cabecera_, separador_)}));
    return false;
  }

  // One row: its reading faults, a row left empty, the wrong number of
  // columns, or a record. `registros` counts the rows that are records.
  void LeerFila(std::size_t posicion, std::size_t& registros) {
    const FilaCsv& fila = filas_[posicion];
    const std::size_t linea = fila.linea;
    if (!fila.fallos.empty()) {
      for (const FalloCsv& f : fila.fallos) Fallo(linea, NombreDeColumna(f.columna), f.motivo);
      ++registros;
      return;
    }
    // A spreadsheet's rows below the data, every cell empty.
    if (std::ranges::all_of(fila.campos, &std::string::empty)) return;
    ++registros;
    const std::size_t n = fila.campos.size();
    if (n != cabecera_.size()) {
      const std::string de = std::to_string(n), en = std::to_string(cabecera_.size());
      if (n < cabecera_.size())
        Fallo(linea, cabecera_[n],
              Formato(Tr("missing: the row ends after column {1} of {2}"), {de, en}));
      else
        Fallo(linea, NombreDeColumna(cabecera_.size()),
              Formato(Tr("extra: the row has {1} columns, the header {2}"), {de, en}));
      return;
    }
    std::size_t columna = 0;
    if constexpr (Rasgos<R>::kNumerado) {
      LeerNumeroDeCliente(posicion, registros);
      columna = 1;
    }
    bool codigo_leido = false;
    const R registro = LeerCampos(posicion, columna, codigo_leido);
    if constexpr (std::is_same_v<R, Producto>)
      if (codigo_leido) RevisarCodigoRepetido(linea, registro.Codigo);
    r_.bytes.append(reinterpret_cast<const char*>(&registro), sizeof registro);
  }

  // The first column of a client: its number, which is its row's.
  void LeerNumeroDeCliente(std::size_t posicion, std::size_t registro) {
    const FilaCsv& fila = filas_[posicion];
    long numero = 0;
    const std::string motivo = LeerEntero(fila.campos[0], std::numeric_limits<std::int16_t>::min(),
                                          std::numeric_limits<std::int16_t>::max(), numero);
    if (ilegibles_[posicion][0]) {
      // reported with the encoding
    } else if (!motivo.empty()) {
      Fallo(fila.linea, kColumnaNumero, motivo);
    } else if (numero != static_cast<long>(registro)) {
      Fallo(fila.linea, kColumnaNumero,
            Formato(Tr("{1}, but this is client {2}: clients are numbered 1, 2, 3, ... in row "
                       "order"),
                    {std::to_string(numero), std::to_string(registro)}));
    }
  }

  // The record's fields from the row's columns, from `columna` on.
  // `codigo_leido`: a product's code was read.
  R LeerCampos(std::size_t posicion, std::size_t columna, bool& codigo_leido) {
    const FilaCsv& fila = filas_[posicion];
    R registro{};
    Campos(registro, [&](std::string_view campo_nombre, auto& campo) {
      const bool ilegible = ilegibles_[posicion][columna];
      const std::string& valor = fila.campos[columna++];
      if (ilegible) return;
      using T = std::remove_cvref_t<decltype(campo)>;
      if constexpr (std::is_same_v<T, std::int8_t> || std::is_same_v<T, Entero16>) {
        if (LeerNumero(fila.linea, campo_nombre, valor, campo) && std::is_same_v<T, std::int8_t>)
          codigo_leido = true;
      } else {
        LeerTexto(fila.linea, campo_nombre, valor, campo);
      }
    });
    return registro;
  }

  // A number field; false when it could not be read.
  template <typename T>
  bool LeerNumero(std::size_t linea, std::string_view campo_nombre, const std::string& valor,
                  T& campo) {
    using Limites = std::conditional_t<std::is_same_v<T, Entero16>, std::int16_t, std::int8_t>;
    long v = 0;
    const std::string motivo = LeerEntero(valor, std::numeric_limits<Limites>::min(),
                                          std::numeric_limits<Limites>::max(), v);
    if (!motivo.empty()) {
      Fallo(linea, campo_nombre, motivo);
      return false;
    }
    if constexpr (std::is_same_v<T, Entero16>)
      campo.Poner(static_cast<std::int16_t>(v));
    else
      campo = static_cast<std::int8_t>(v);
    return true;
  }

  // A text field, in code page 437, with what does not fit or was read
  // otherwise than written.
  template <typename T>
  void LeerTexto(std::size_t linea, std::string_view campo_nombre, const std::string& valor,
                 T& campo) {
    const TextoImportado texto = CsvATexto(valor, exacto_);
    if (!texto.fallo.empty()) Fallo(linea, campo_nombre, texto.fallo);
    if (!texto.sin_acento.empty())
      r_.avisos.push_back(
          Mensaje(linea, campo_nombre,
                  Formato(Tr("{1} written without the accent: the letters have no such capital"),
                          {texto.sin_acento})));
    const std::size_t largo = texto.caracteres;
    if (largo > T::kCapacidad)
      Fallo(linea, campo_nombre,
            Formato(Tr("{1} characters; {2} fit"),
                    {std::to_string(largo), std::to_string(T::kCapacidad)}));
    campo.Poner(texto.bytes);
  }

  // Two products of one code: the run would keep only the later one in
  // the table, so the office must say which it means.
  void RevisarCodigoRepetido(std::size_t linea, int codigo) {
    if (codigo < 1 || codigo > MaxProductos) return;
    std::size_t& primera = linea_del_codigo_[static_cast<std::size_t>(codigo)];
    if (primera != 0)
      Fallo(linea, "Codigo",
            Formato(Tr("{1} is also the code of row {2}"),
                    {std::to_string(codigo), std::to_string(primera)}));
    else
      primera = linea;
  }

  Importacion r_;
  std::string_view nombre_;
  bool exacto_;
  bool windows_ = false;
  char separador_ = ',';
  std::vector<FilaCsv> filas_;
  const std::vector<std::string> cabecera_;
  std::vector<std::vector<bool>> ilegibles_;
  std::vector<std::size_t> linea_del_codigo_ = std::vector<std::size_t>(MaxProductos + 1, 0);
};

template <typename R>
Importacion DesdeCsv(std::string_view csv, std::string_view nombre, bool exacto) {
  return Lectura<R>(csv, nombre, exacto).Leer();
}

}  // namespace

Importacion CsvARegistros(Tipo tipo, std::string_view csv, std::string_view nombre, bool exacto) {
  return SegunTipo(tipo, [&]<typename R>() { return DesdeCsv<R>(csv, nombre, exacto); });
}

int Importar(const std::filesystem::path& entrada, const std::filesystem::path& fichero, Tipo tipo,
             std::ostream& errores, bool exacto) {
  std::string csv;
  if (const std::string motivo = LeerFichero(entrada, csv); !motivo.empty()) {
    errores << "almacen-datos: " << entrada.string() << ": " << motivo << '\n';
    return kSalidaUso;
  }
  const Importacion r = CsvARegistros(tipo, csv, entrada.string(), exacto);
  for (const std::string& a : r.avisos) errores << a << '\n';
  if (!r.fallos.empty()) {
    for (const std::string& f : r.fallos) errores << f << '\n';
    struct stat st {};
    const bool habia = sistema::DatosDeRuta(fichero.string().c_str(), &st) == 0;
    errores << Formato(habia ? Tr("{1} has not been changed") : Tr("{1} has not been written"),
                       {fichero.string()})
            << '\n';
    return kSalidaFallos;
  }
  // The stock file's change is recorded in the history beside it.
  const bool stock = tipo == Tipo::Productos && fichero.filename() == Rasgos<Producto>::kFichero;
  const std::string motivo = stock ? CambiarStock(fichero, r.bytes, CambioDeStock{}, nullptr)
                                   : EscribirSeguro(fichero, r.bytes, tipo == Tipo::Productos);
  if (!motivo.empty()) {
    errores << "almacen-datos: " << fichero.string() << ": " << motivo << '\n';
    return kSalidaUso;
  }
  const std::size_t n = SegunTipo(tipo, [&]<typename R>() { return r.bytes.size() / sizeof(R); });
  const unsigned long cuantos = static_cast<unsigned long>(n);
  const char* hecho = nullptr;
  switch (tipo) {
    case Tipo::Productos:
      hecho = TrN("{1}: {2} product written", "{1}: {2} products written", cuantos);
      break;
    case Tipo::Pedidos:
      hecho = TrN("{1}: {2} order written", "{1}: {2} orders written", cuantos);
      break;
    case Tipo::Clientes:
      hecho = TrN("{1}: {2} client written", "{1}: {2} clients written", cuantos);
      break;
  }
  errores << Formato(hecho, {fichero.string(), std::to_string(n)}) << '\n';
  return kSalidaBien;
}
