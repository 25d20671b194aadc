// almacen-datos ejemplo: a data folder made from the sample data.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "datos/comandos.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "ejemplo_csv.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

struct Muestra {
  const char* fichero;
  Tipo tipo;
  std::string_view csv;
};

template <std::size_t N>
constexpr std::string_view Texto(const char (&bytes)[N]) {
  return {bytes, N - 1};
}

const Muestra kMuestras[] = {
    {kFicheroAlmacen, Tipo::Productos, Texto(kEjemploAlmacen)},
    {kFicheroPedidos, Tipo::Pedidos, Texto(kEjemploPedidos)},
    {kFicheroClientes, Tipo::Clientes, Texto(kEjemploClientes)},
};

}  // namespace

int Ejemplo(const fs::path& carpeta, std::ostream& errores) {
  const auto fallo = [&](const std::string& que, const std::string& motivo) {
    errores << "almacen-datos: " << que << ": " << motivo << '\n';
    return kSalidaUso;
  };
  struct stat st {};
  if (sistema::DatosDeRuta(carpeta.string().c_str(), &st) != 0) {
    if (errno != ENOENT) return fallo(carpeta.string(), std::strerror(errno));
    if (sistema::CrearDirectorio(carpeta.string().c_str(), 0777) != 0)
      return fallo(carpeta.string(), std::strerror(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    return fallo(carpeta.string(), std::strerror(ENOTDIR));
  }

  // A folder that holds any of the files, under any kind (a link that
  // leads nowhere too), keeps them all: nothing is written.
  std::vector<std::string> presentes;
  for (const Muestra& m : kMuestras) {
    struct stat f {};
    const fs::path ruta = carpeta / m.fichero;
    if (sistema::DatosEn(AT_FDCWD, ruta.string().c_str(), &f, AT_SYMLINK_NOFOLLOW) == 0)
      presentes.push_back(m.fichero);
    else if (errno != ENOENT)
      return fallo(ruta.string(), std::strerror(errno));
  }
  if (!presentes.empty()) {
    std::string lista;
    for (const std::string& p : presentes) lista += (lista.empty() ? "" : ", ") + p;
    return fallo(
        carpeta.string(),
        Formato(Tr("already holds {1}: nothing written; give a new or empty folder"), {lista}));
  }

  // On a failure the files already written are taken away again, so that
  // the folder can be given once more.
  std::vector<fs::path> escritos;
  for (const Muestra& m : kMuestras) {
    const Importacion r = CsvARegistros(m.tipo, m.csv, m.fichero);
    const fs::path ruta = carpeta / m.fichero;
    std::string motivo = r.fallos.empty() ? EscribirSeguro(ruta, r.bytes) : r.fallos.front();
    if (!motivo.empty()) {
      for (const fs::path& e : escritos) sistema::Borrar(e.string().c_str());
      return fallo(ruta.string(), motivo);
    }
    escritos.push_back(ruta);
  }
  errores << Formato(Tr("{1}: the sample's Almacen.dat, Pedidos.dat and Clientes.dat written; "
                        "run almacen in that folder"),
                     {carpeta.string()})
          << '\n';
  return kSalidaBien;
}
