// What a run changed and the way back: the difference between the stock a
// run started from ("Almacen.bak") and the one it left ("Almacen.dat"), and
// the swap of the two.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "cp437/cp437.h"
#include "datos/comandos.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "sistema/huella.h"
#include "sistema/propios.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

// The records of a stock file by code, each code's in file order.
using PorCodigo = std::map<int, std::vector<Producto>>;

PorCodigo Agrupar(std::string_view bytes) {
  PorCodigo r;
  for (std::size_t i = 0; i + sizeof(Producto) <= bytes.size(); i += sizeof(Producto)) {
    Producto p;
    std::memcpy(&p, bytes.data() + i, sizeof p);
    r[p.Codigo].push_back(p);
  }
  return r;
}

bool Iguales(const std::vector<Producto>& a, const std::vector<Producto>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Producto)) == 0;
}

// Reads a whole stock file; "" or the reason it cannot be compared.
std::string LeerStock(const fs::path& ruta, std::string& bytes) {
  if (std::string motivo = LeerFichero(ruta, bytes); !motivo.empty()) return motivo;
  if (bytes.size() % sizeof(Producto) != 0)
    return Formato(Tr("{1} bytes are not a whole number of {2}-byte records"),
                   {std::to_string(bytes.size()), std::to_string(sizeof(Producto))});
  return {};
}

std::string Nombre(const Producto& p) { return cp437::AUtf8(p.Nombre.Texto()); }

}  // namespace

std::string HoraLocal(std::int64_t segundos) {
  const std::time_t t = static_cast<std::time_t>(segundos);
  std::tm tm{};
  char texto[32];
  if (::localtime_r(&t, &tm) == nullptr ||
      std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &tm) == 0)
    return std::to_string(segundos);
  return texto;
}

std::optional<huella::Etiqueta> EtiquetaDe(const fs::path& ruta) {
  char valor[256];
  const ssize_t n =
      sistema::LeerAtributo(ruta.c_str(), huella::kAtributoPedidos, valor, sizeof valor);
  if (n <= 0) return std::nullopt;
  return huella::DeTexto(std::string_view(valor, static_cast<std::size_t>(n)));
}

std::string DescribirEtiqueta(const std::optional<huella::Etiqueta>& e) {
  if (!e) return Tr("no tag of the orders that built it");
  return Formato(Tr("built by the run of {1} from a Pedidos.dat of {2} bytes, SHA-256 {3}"),
                 {HoraLocal(e->hora), std::to_string(e->tamano), e->sha256});
}

int Diferencias(const fs::path& antes, const fs::path& despues, bool csv, std::ostream& salida,
                std::ostream& errores) {
  std::string a, b;
  bool fallo = false;
  for (auto [ruta, bytes] : {std::pair{&antes, &a}, std::pair{&despues, &b}})
    if (const std::string motivo = LeerStock(*ruta, *bytes); !motivo.empty()) {
      errores << "almacen-datos: " << ruta->string() << ": " << motivo << '\n';
      fallo = true;
    }
  if (fallo) return kSalidaUso;

  const PorCodigo va = Agrupar(a), vb = Agrupar(b);
  struct Linea {
    int codigo;
    std::string nombre;
    std::optional<int> antes, despues;
  };
  std::vector<Linea> cambiados, nuevos, quitados;
  for (const auto& [codigo, registros] : va) {
    const auto otro = vb.find(codigo);
    const int de = registros.back().Existencias.Valor();
    if (otro == vb.end())
      quitados.push_back({codigo, Nombre(registros.back()), de, std::nullopt});
    else if (!Iguales(registros, otro->second))
      cambiados.push_back(
          {codigo, Nombre(otro->second.back()), de, otro->second.back().Existencias.Valor()});
  }
  for (const auto& [codigo, registros] : vb)
    if (!va.contains(codigo))
      nuevos.push_back(
          {codigo, Nombre(registros.back()), std::nullopt, registros.back().Existencias.Valor()});
  long long salidas = 0;
  for (const Linea& l : cambiados)
    if (*l.despues < *l.antes) salidas += *l.antes - *l.despues;

  if (csv) {
    // Column names and states are fixed words, as the columns of exportar.
    salida << FilaACsv({"Codigo", "Nombre", "Antes", "Despues", "Cambio", "Estado"});
    auto fila = [&](const Linea& l, const char* estado) {
      const auto numero = [](std::optional<int> v) {
        return v ? std::to_string(*v) : std::string();
      };
      const std::string cambio = std::to_string(l.despues.value_or(0) - l.antes.value_or(0));
      salida << FilaACsv(
          {std::to_string(l.codigo), l.nombre, numero(l.antes), numero(l.despues), cambio, estado});
    };
    for (const Linea& l : cambiados) fila(l, "cambiado");
    for (const Linea& l : nuevos) fila(l, "nuevo");
    for (const Linea& l : quitados) fila(l, "quitado");
  } else {
    salida << antes.string() << ": " << DescribirEtiqueta(EtiquetaDe(antes)) << '\n'
           << despues.string() << ": " << DescribirEtiqueta(EtiquetaDe(despues)) << '\n';
    for (const Linea& l : cambiados) {
      const int cambio = *l.despues - *l.antes;
      salida << Codigo3(l.codigo) << ' ' << l.nombre << ": "
             << Formato(Tr("stock {1} -> {2} ({3})"),
                        {std::to_string(*l.antes), std::to_string(*l.despues),
                         (cambio > 0 ? "+" : "") + std::to_string(cambio)})
             << '\n';
    }
    for (const Linea& l : nuevos)
      salida << Formato(Tr("added: {1} {2}: stock {3}"),
                        {Codigo3(l.codigo), l.nombre, std::to_string(*l.despues)})
             << '\n';
    for (const Linea& l : quitados)
      salida << Formato(Tr("removed: {1} {2}: stock {3}"),
                        {Codigo3(l.codigo), l.nombre, std::to_string(*l.antes)})
             << '\n';
    salida << Formato(Tr("units out: {1}"), {std::to_string(salidas)}) << '\n';
  }
  salida.flush();
  const bool iguales = cambiados.empty() && nuevos.empty() && quitados.empty();
  return iguales ? kSalidaBien : kSalidaFallos;
}

int Deshacer(const fs::path& directorio, std::ostream& salida, std::ostream& errores) {
  const propios::Propios ficheros = propios::DeLaEjecucion(directorio.string());
  const std::string stock = ficheros.Buscar(kFicheroAlmacen)->ruta;
  const std::string copia = ficheros.Buscar(kFicheroCopia)->ruta;
  auto falla = [&](const std::string& ruta, const std::string& motivo, int estado) {
    errores << "almacen-datos: " << ruta << ": " << motivo << '\n';
    return estado;
  };
  struct Cerrojo {
    int fd;
    ~Cerrojo() {
      if (fd >= 0) sistema::Cerrar(fd);
    }
  };

  // The run's lock, then the lock a run of the earlier version held.
  std::string motivo;
  const Cerrojo del_almacen{TomarCerrojo(stock, motivo)};
  if (del_almacen.fd < 0) return falla(stock, motivo, kSalidaUso);
  const int cerrojo = BloquearDestino(stock, motivo);
  if (cerrojo == -1) return falla(stock, std::strerror(ENOENT), kSalidaUso);
  if (cerrojo < 0) return falla(stock, motivo, kSalidaUso);
  const Cerrojo suelta{cerrojo};

  // Both must be whole stock files, and two of them.
  struct stat st_stock {
  }, st_copia{};
  for (auto [ruta, st] : {std::pair{&stock, &st_stock}, std::pair{&copia, &st_copia}}) {
    if (::lstat(ruta->c_str(), st) != 0) return falla(*ruta, std::strerror(errno), kSalidaUso);
    if (!S_ISREG(st->st_mode))
      return falla(*ruta, Tr("not a regular file; nothing changed"), kSalidaFallos);
    if (st->st_size % static_cast<off_t>(sizeof(Producto)) != 0)
      return falla(
          *ruta,
          Formato(Tr("{1} bytes are not a whole number of {2}-byte records; nothing changed"),
                  {std::to_string(st->st_size), std::to_string(sizeof(Producto))}),
          kSalidaFallos);
  }
  if (st_stock.st_dev == st_copia.st_dev && st_stock.st_ino == st_copia.st_ino)
    return falla(
        copia, Tr("is the same file as Almacen.dat (the last run saved nothing): nothing to undo"),
        kSalidaFallos);

  if (const reemplazo::Fallo f = reemplazo::Intercambiar(copia, stock))
    return falla(stock, std::strerror(f.numero), kSalidaUso);
  salida << Formato(Tr("undone: the run that saved the stock of {1}; Almacen.dat is again the "
                       "stock of {2}, and "
                       "Almacen.bak now holds the one undone (almacen-datos deshacer again brings "
                       "it back)"),
                    {HoraLocal(st_stock.st_mtim.tv_sec), HoraLocal(st_copia.st_mtim.tv_sec)})
         << '\n';
  salida.flush();
  return kSalidaBien;
}
