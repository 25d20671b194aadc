#include <cstring>

#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/csv.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"

namespace {

template <typename R>
std::string ACsv(std::string_view bytes, const FormatoCsv& formato) {
  std::string csv = formato.marca ? std::string(kMarcaUtf8) : std::string();
  csv += FilaACsv(Cabecera<R>(), formato);
  const std::size_t registros = bytes.size() / sizeof(R);
  for (std::size_t i = 0; i < registros; ++i) {
    R r;
    std::memcpy(&r, bytes.data() + i * sizeof(R), sizeof(R));
    std::vector<std::string> campos;
    if constexpr (Rasgos<R>::kNumerado) campos.push_back(std::to_string(i + 1));
    Campos(r, [&](std::string_view, const auto& campo) {
      using T = std::remove_cvref_t<decltype(campo)>;
      if constexpr (std::is_same_v<T, std::int8_t>)
        campos.push_back(std::to_string(campo));
      else if constexpr (std::is_same_v<T, Entero16>)
        campos.push_back(std::to_string(campo.Valor()));
      else
        campos.push_back(TextoACsv(campo.Texto()));
    });
    csv += FilaACsv(campos, formato);
  }
  return csv;
}

}  // namespace

std::string RegistrosACsv(Tipo tipo, std::string_view bytes, const FormatoCsv& formato) {
  return SegunTipo(tipo, [&]<typename R>() { return ACsv<R>(bytes, formato); });
}

int Exportar(const std::filesystem::path& fichero, Tipo tipo, const FormatoCsv& formato,
             std::ostream& salida, std::ostream& errores) {
  std::string bytes;
  if (const std::string motivo = LeerFichero(fichero, bytes); !motivo.empty()) {
    errores << "almacen-datos: " << fichero.string() << ": " << motivo << '\n';
    return kSalidaUso;
  }
  salida << RegistrosACsv(tipo, bytes, formato);
  salida.flush();
  if (!salida) {
    errores << "almacen-datos: " << Tr("standard output: write failed") << '\n';
    return kSalidaUso;
  }
  const std::size_t tamano = SegunTipo(tipo, []<typename R>() { return sizeof(R); });
  if (const std::size_t resto = bytes.size() % tamano; resto != 0) {
    errores << "almacen-datos: " << fichero.string() << ": "
            << Tr("the last record is partial and is not exported; its bytes, "
                  "of a whole record's:")
            << ' ' << resto << '/' << tamano << '\n';
    return kSalidaFallos;
  }
  return kSalidaBien;
}
