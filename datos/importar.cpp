#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/csv.h"
#include "datos/ficheros.h"

namespace {

std::string_view SinEspacios(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Unir(const std::vector<std::string>& nombres) {
  std::string r;
  for (const auto& n : nombres) r += (r.empty() ? "" : ",") + n;
  return r;
}

// Reads a decimal integer in minimo..maximo, blanks around it allowed.
// Returns an empty string, or the reason it is not one.
std::string LeerEntero(std::string_view texto, long minimo, long maximo,
                       long& valor) {
  const std::string rango =
      std::to_string(minimo) + ".." + std::to_string(maximo);
  std::string_view s = SinEspacios(texto);
  if (s.empty()) return "empty, expected an integer in " + rango;
  std::string_view cifras = s;
  if (cifras.size() > 1 && cifras.front() == '+') cifras.remove_prefix(1);
  long long v = 0;
  const auto [fin, error] =
      std::from_chars(cifras.data(), cifras.data() + cifras.size(), v);
  if (error == std::errc::invalid_argument || fin != cifras.data() + cifras.size())
    return "\"" + std::string(texto) + "\" is not an integer";
  if (error == std::errc::result_out_of_range || v < minimo || v > maximo)
    return std::string(s) + " is outside " + rango;
  valor = static_cast<long>(v);
  return {};
}

template <typename R>
Importacion DesdeCsv(std::string_view csv, std::string_view nombre) {
  Importacion r;
  const std::vector<FilaCsv> filas = LeerCsv(csv);
  const std::vector<std::string> cabecera = Cabecera<R>();
  auto fallo = [&](std::size_t linea, std::string_view campo,
                   const std::string& motivo) {
    r.fallos.push_back(std::string(nombre) + ":" + std::to_string(linea) +
                       ": " + std::string(campo) + ": " + motivo);
  };

  // Without the right header the columns cannot be trusted (most likely
  // the wrong file), so nothing else is checked.
  const bool cabecera_bien =
      !filas.empty() && filas[0].campos.size() == cabecera.size() &&
      std::ranges::equal(filas[0].campos, cabecera,
                         [](const std::string& a, const std::string& b) {
                           return MismoNombre(SinEspacios(a), b);
                         });
  if (!cabecera_bien) {
    fallo(filas.empty() ? 1 : filas[0].linea, "header",
          "expected " + Unir(cabecera));
    return r;
  }

  auto nombre_columna = [&](std::size_t columna) {
    return columna < cabecera.size() ? cabecera[columna]
                                     : "field " + std::to_string(columna + 1);
  };

  for (std::size_t posicion = 1; posicion < filas.size(); ++posicion) {
    const FilaCsv& fila = filas[posicion];
    const std::size_t linea = fila.linea;
    if (!fila.fallos.empty()) {
      for (const FalloCsv& f : fila.fallos)
        fallo(linea, nombre_columna(f.columna), f.motivo);
      continue;
    }
    const std::size_t n = fila.campos.size();
    if (n != cabecera.size()) {
      const std::string cuenta = "the row has " + std::to_string(n) +
                                 " fields, expected " +
                                 std::to_string(cabecera.size());
      if (n < cabecera.size())
        fallo(linea, cabecera[n], "missing: " + cuenta);
      else
        fallo(linea, nombre_columna(cabecera.size()), "not expected: " + cuenta);
      continue;
    }

    std::size_t columna = 0;
    if constexpr (Rasgos<R>::kNumerado) {
      long numero = 0;
      const std::string motivo =
          LeerEntero(fila.campos[0], std::numeric_limits<std::int16_t>::min(),
                     std::numeric_limits<std::int16_t>::max(), numero);
      if (!motivo.empty())
        fallo(linea, kColumnaNumero, motivo);
      else if (numero != static_cast<long>(posicion))
        fallo(linea, kColumnaNumero,
              std::to_string(numero) + ", expected " + std::to_string(posicion) +
                  " (clients are numbered 1, 2, 3, ... in row order)");
      columna = 1;
    }

    R registro{};
    Campos(registro, [&](std::string_view campo_nombre, auto& campo) {
      const std::string& valor = fila.campos[columna++];
      using T = std::remove_cvref_t<decltype(campo)>;
      if constexpr (std::is_same_v<T, std::int8_t> || std::is_same_v<T, Entero16>) {
        using Limites = std::conditional_t<std::is_same_v<T, Entero16>,
                                           std::int16_t, std::int8_t>;
        long v = 0;
        const std::string motivo =
            LeerEntero(valor, std::numeric_limits<Limites>::min(),
                       std::numeric_limits<Limites>::max(), v);
        if (!motivo.empty())
          fallo(linea, campo_nombre, motivo);
        else if constexpr (std::is_same_v<T, Entero16>)
          campo.Poner(static_cast<std::int16_t>(v));
        else
          campo = static_cast<std::int8_t>(v);
      } else {
        std::string bytes;
        const std::string motivo = CsvATexto(valor, bytes);
        if (!motivo.empty()) fallo(linea, campo_nombre, motivo);
        const std::size_t largo = ContarCaracteres(valor);
        if (largo > T::kCapacidad)
          fallo(linea, campo_nombre,
                std::to_string(largo) + " characters, at most " +
                    std::to_string(T::kCapacidad));
        campo.Poner(bytes);
      }
    });
    r.bytes.append(reinterpret_cast<const char*>(&registro), sizeof registro);
  }
  if (!r.fallos.empty()) r.bytes.clear();
  return r;
}

}  // namespace

Importacion CsvARegistros(Tipo tipo, std::string_view csv,
                          std::string_view nombre) {
  return SegunTipo(tipo,
                   [&]<typename R>() { return DesdeCsv<R>(csv, nombre); });
}

int Importar(const std::filesystem::path& entrada,
             const std::filesystem::path& fichero, Tipo tipo,
             std::ostream& errores) {
  std::string csv;
  if (const std::string motivo = LeerFichero(entrada, csv); !motivo.empty()) {
    errores << "almacen-datos: " << entrada.string() << ": " << motivo << '\n';
    return kSalidaUso;
  }
  const Importacion r = CsvARegistros(tipo, csv, entrada.string());
  if (!r.fallos.empty()) {
    for (const std::string& f : r.fallos) errores << f << '\n';
    return kSalidaFallos;
  }
  if (const std::string motivo = EscribirSeguro(fichero, r.bytes);
      !motivo.empty()) {
    errores << "almacen-datos: " << fichero.string() << ": " << motivo << '\n';
    return kSalidaUso;
  }
  return kSalidaBien;
}
