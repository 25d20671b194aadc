/*
 * Turns a file of fixed-size binary records into CSV, on standard output or in a file. Exportar
 * refuses arguments that would overwrite a record file, reads the whole input, settles its kind
 * from the option, the name or the size, and hands the bytes to RegistrosACsv, which picks the
 * record type and lets ACsv build the text in memory. A Controles struct carries back what ACsv
 * saw in the texts, and DespuesDeExportar turns that and the leftover bytes into messages and the
 * exit status. No CSV is written until the full text is built.
 */
#include <sys/stat.h>

#include <cstring>

#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/csv.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

// Cuts `bytes` into records of sizeof(R) and writes the header and then one row for each, its
// cells in the order Campos visits the fields. `controles` may be null; the texts are then not
// counted.
template <typename R>
std::string ACsv(std::string_view bytes, const FormatoCsv& formato, Controles* controles) {
  std::string csv = formato.marca ? std::string(kMarcaUtf8) : std::string();
  csv += FilaACsv(Cabecera<R>(), formato);
  // Integer division drops a partial last record: with 40-byte records, 100 bytes give 2 rows, and
  // DespuesDeExportar reports the last 20 bytes.
  const std::size_t registros = bytes.size() / sizeof(R);
  for (std::size_t i = 0; i < registros; ++i) {
    R r;
    std::memcpy(&r, bytes.data() + i * sizeof(R), sizeof(R));
    std::vector<std::string> campos;
    if constexpr (Rasgos<R>::kNumerado) campos.push_back(std::to_string(i + 1));
    Campos(r, [&](std::string_view nombre, const auto& campo) {
      using T = std::remove_cvref_t<decltype(campo)>;
      // The branch is chosen at compile time by the field's type. An int8_t is a character type on
      // common platforms, but to_string promotes it to int, so 65 gives "65" and not "A".
      if constexpr (std::is_same_v<T, std::int8_t>) {
        campos.push_back(std::to_string(campo));
      } else if constexpr (std::is_same_v<T, Entero16>) {
        campos.push_back(std::to_string(campo.Valor()));
      } else {
        campos.push_back(CeldaDeTexto(campo.Texto()));
        // The post-increment counts each such text and is 0 just for the first, so registro and
        // campo keep naming the first one however many follow.
        if (controles && TieneControles(campo.Texto()) && controles->textos++ == 0) {
          controles->registro = i + 1;
          controles->campo = nombre;
        }
      }
    });
    csv += FilaACsv(campos, formato);
  }
  return csv;
}

// The name must be longer than the extension, so a file called just ".csv" does not count. For
// "a.csv", 5 > 4 and the last 4 characters are compared.
bool Termina(const fs::path& ruta, std::string_view extension) {
  const std::string nombre = ruta.filename().string();
  return nombre.size() > extension.size() &&
         MismoNombre(std::string_view(nombre).substr(nombre.size() - extension.size()), extension);
}

std::string Tipos(const std::vector<Tipo>& tipos) {
  std::string r;
  for (const Tipo t : tipos) r += (r.empty() ? "" : ", ") + std::string(NombreDeTipo(t));
  return r;
}

}  // namespace

// SegunTipo calls the lambda with the record type of `tipo` as its template argument, which turns
// the run-time kind into the compile-time R that ACsv needs.
std::string RegistrosACsv(Tipo tipo, std::string_view bytes, const FormatoCsv& formato,
                          Controles* controles) {
  return SegunTipo(tipo, [&]<typename R>() { return ACsv<R>(bytes, formato, controles); });
}

namespace {

int Falla(std::ostream& errores, const fs::path& ruta, const std::string& motivo) {
  errores << "almacen-datos: " << ruta.string() << ": " << motivo << '\n';
  return kSalidaUso;
}

// The kind of the record file `fichero` of `bytes` bytes: from the name,
// else from its stem, else from the size when only one kind fits it;
// said, so that a wrong guess shows. nullopt, with the reason in
// `motivo`, when none can be told.
std::optional<Tipo> TipoAExportar(const fs::path& fichero, std::size_t bytes, std::ostream& errores,
                                  std::string& motivo) {
  if (std::optional<Tipo> tipo = TipoDeFichero(fichero)) return tipo;
  if (std::optional<Tipo> tipo = TipoPorRaiz(fichero)) {
    errores << Formato(Tr("{1}: read as {2} ({3}), from its name; give --tipo if that is "
                          "wrong"),
                       {fichero.string(), std::string(NombreDeTipo(*tipo)),
                        std::string(FicheroDeTipo(*tipo))})
            << '\n';
    return tipo;
  }
  const std::vector<Tipo> caben = TiposPorTamano(bytes);
  const std::string tamano = std::to_string(bytes);
  if (caben.empty()) {
    motivo = Formato(Tr("the kind cannot be told from the name, and {1} bytes are no whole "
                        "number of records of any kind; give --tipo productos, pedidos or "
                        "clientes"),
                     {tamano});
    return std::nullopt;
  }
  if (caben.size() > 1) {
    motivo = Formato(Tr("the kind cannot be told from the name, and {1} bytes fit "
                        "more than one kind ({2}); give one of them with --tipo"),
                     {tamano, Tipos(caben)});
    return std::nullopt;
  }
  errores << Formato(Tr("{1}: read as {2} ({3}): its {4} bytes fit no other kind; give --tipo "
                        "if that is wrong"),
                     {fichero.string(), std::string(NombreDeTipo(caben.front())),
                      std::string(FicheroDeTipo(caben.front())), tamano})
          << '\n';
  return caben.front();
}

// What an export says after it has written the CSV: the texts that held
// control bytes, and a partial last record left out (exit status 1).
int DespuesDeExportar(const fs::path& fichero, Tipo tipo, std::size_t bytes,
                      const Controles& controles, std::ostream& errores) {
  // Control bytes are told but leave the exit status alone; a partial record changes it.
  if (controles.textos > 0)
    errores << Formato(TrN("{1}: {2} text holds control bytes, written as their glyphs "
                           "(record {3}, {4}); importar takes them back only with --exacto",
                           "{1}: {2} texts hold control bytes, written as their glyphs (the "
                           "first: record {3}, {4}); importar takes them back only with --exacto",
                           static_cast<unsigned long>(controles.textos)),
                       {fichero.string(), std::to_string(controles.textos),
                        std::to_string(controles.registro), controles.campo})
            << '\n';
  const std::size_t tamano = SegunTipo(tipo, []<typename R>() { return sizeof(R); });
  if (const std::size_t resto = bytes % tamano; resto != 0) {
    errores << "almacen-datos: " << fichero.string() << ": "
            << Formato(Tr("the last record is partial ({1} of its {2} bytes) and is not exported"),
                       {std::to_string(resto), std::to_string(tamano)})
            << '\n';
    return kSalidaFallos;
  }
  return kSalidaBien;
}

}  // namespace

int Exportar(const fs::path& fichero, std::optional<Tipo> tipo, const FormatoCsv& formato,
             const fs::path& destino, std::ostream& salida, std::ostream& errores) {
  // Checked only when no kind was given: with --tipo, a record file whose name ends in .csv is
  // still read.
  if (!tipo && Termina(fichero, ".csv"))
    return Falla(errores, fichero,
                 Tr("a CSV file; exportar reads a record file (importar makes one "
                    "from a CSV)"));
  const bool a_fichero = !destino.empty() && destino != "-";
  // The CSV must not take the place of a record file: "exportar
  // Almacen.csv Almacen.dat", the arguments of importar, would lose the
  // stock.
  if (a_fichero && (Termina(destino, ".dat") || Termina(destino, ".bak")))
    return Falla(errores, destino,
                 Tr("the name of a record file; exportar writes CSV: give a name "
                    "such as Almacen.csv"));

  std::string bytes;
  if (const std::string motivo = LeerFichero(fichero, bytes); !motivo.empty())
    return Falla(errores, fichero, motivo);
  // Device and inode are compared, since two different paths can name one file, through a hard
  // link for instance. A destination that does not exist yet fails the second call and passes.
  if (a_fichero) {
    struct stat de {
    }, a{};
    if (sistema::DatosDeRuta(fichero.string().c_str(), &de) == 0 &&
        sistema::DatosDeRuta(destino.string().c_str(), &a) == 0 && de.st_dev == a.st_dev &&
        de.st_ino == a.st_ino)
      return Falla(errores, destino, Tr("the file being exported; give another name for the CSV"));
  }
  if (!tipo) {
    std::string motivo;
    if (!(tipo = TipoAExportar(fichero, bytes.size(), errores, motivo)))
      return Falla(errores, fichero, motivo);
  }

  Controles controles;
  const std::string csv = RegistrosACsv(*tipo, bytes, formato, &controles);
  if (a_fichero) {
    if (const std::string motivo = EscribirTexto(destino, csv); !motivo.empty())
      return Falla(errores, destino, motivo);
  } else {
    salida << csv;
    // Flushed before the test: a full disk may show up only when the buffer is written out.
    salida.flush();
    if (!salida) {
      errores << "almacen-datos: " << Tr("standard output: write failed") << '\n';
      return kSalidaUso;
    }
  }
  // Gets the full size, not the exported one, so that the remainder can be found.
  return DespuesDeExportar(fichero, *tipo, bytes.size(), controles, errores);
}
