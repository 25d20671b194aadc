// What a run changed and the way back: the difference between two stocks
// (two files, or two changes of the history), the history's list of
// changes, and the undo of any change from the stock the history kept.
#include "historia/historia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "cp437/cp437.h"
#include "datos/comandos.h"
#include "datos/conversion.h"
#include "datos/csv.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "reglas/propios.h"
#include "sistema/huella.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

// The records of a stock file by code, each code's in file order.
using PorCodigo = std::map<int, std::vector<Producto>>;

// Groups the records by code. A code that occurs twice keeps both records in file order, and a
// partial record at the end is left out by the loop's bound. Each vector in the map holds at least
// one record, which is why Comparar may call back() on it unchecked.
PorCodigo Agrupar(std::string_view bytes) {
  PorCodigo r;
  for (std::size_t i = 0; i + sizeof(Producto) <= bytes.size(); i += sizeof(Producto)) {
    Producto p;
    std::memcpy(&p, bytes.data() + i, sizeof p);
    r[p.Codigo].push_back(p);
  }
  return r;
}

// Compares the records byte for byte, so a change in any field counts, not just in the stock or
// the name; the same records in another order differ too. The sizes are compared first, so memcmp
// does not read past the shorter vector.
bool Iguales(const std::vector<Producto>& a, const std::vector<Producto>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Producto)) == 0;
}

// Reads a whole stock file; "" or the reason it cannot be compared.
std::string LeerStock(const fs::path& ruta, std::string& bytes) {
  if (std::string motivo = LeerFichero(ruta, bytes); !motivo.empty()) return motivo;
  // An empty file passes, 0 being a multiple of the record size, and counts as a stock with no
  // products.
  if (bytes.size() % sizeof(Producto) != 0)
    return Formato(Tr("{1} bytes are not a whole number of {2}-byte records"),
                   {std::to_string(bytes.size()), std::to_string(sizeof(Producto))});
  return {};
}

// A product's name as a line shows it.
std::string Nombre(std::string_view bytes) { return cp437::AUtf8(bytes); }

}  // namespace

// Falls back to the plain number of seconds when the time cannot be broken down or formatted, so
// that a line still has something to show. The buffer's content is unspecified when strftime
// returns 0 and is not used then.
std::string HoraLocal(std::int64_t segundos) {
  const std::time_t t = static_cast<std::time_t>(segundos);
  std::tm tm{};
  char texto[32];
  if (sistema::HoraDesglosada(t, &tm) == nullptr ||
      std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &tm) == 0)
    return std::to_string(segundos);
  return texto;
}

std::optional<huella::Etiqueta> EtiquetaDe(const fs::path& ruta) {
  char valor[256];
  const ssize_t n =
      sistema::LeerAtributo(ruta.string().c_str(), huella::kAtributoPedidos, valor, sizeof valor);
  // A failure to read the attribute and an empty one both mean no tag. The value need not end in a
  // zero byte, hence the explicit length.
  if (n <= 0) return std::nullopt;
  return huella::DeTexto(std::string_view(valor, static_cast<std::size_t>(n)));
}

std::string DescribirEtiqueta(const std::optional<huella::Etiqueta>& e) {
  if (!e) return Tr("no tag of the orders that built it");
  return Formato(Tr("built by the run of {1} from a Pedidos.dat of {2} bytes, SHA-256 {3}"),
                 {HoraLocal(e->hora), std::to_string(e->tamano), e->sha256});
}

namespace {

// A product that differs between two stocks. The names as code page 437
// bytes; each form turns them into UTF-8.
struct Linea {
  int codigo;
  std::string nombre, nombre_antes;  // nombre_antes only when it changed
  // `antes` is empty for a product that was added and `despues` for one removed; a changed one has
  // both, and MostrarDiferencias dereferences them on that ground.
  std::optional<int> antes, despues;
};

// What differs from the stock `a` to the stock `b`, product by product.
struct Comparacion {
  // A code lands in at most one of the lists, and each list is in ascending order of code, as
  // Comparar walks sorted maps.
  std::vector<Linea> cambiados, nuevos, quitados;
  bool Iguales() const { return cambiados.empty() && nuevos.empty() && quitados.empty(); }
};

// Walks the codes of `a` to find those changed or gone, then the codes of `b` to find those that
// are new. Where a code has several records, the last one stands for it in the line shown, while
// the test for a change looks at them all: if code 7 has stocks 5 and 3 in `a` and 4 and 3 in `b`,
// it is listed as changed from 3 to 3.
Comparacion Comparar(const std::string& a, const std::string& b) {
  Comparacion r;
  const PorCodigo va = Agrupar(a), vb = Agrupar(b);
  for (const auto& [codigo, registros] : va) {
    const auto otro = vb.find(codigo);
    const Producto& de = registros.back();
    if (otro == vb.end()) {
      r.quitados.push_back(
          {codigo, std::string(de.Nombre.Texto()), {}, de.Existencias.Valor(), std::nullopt});
    } else if (!Iguales(registros, otro->second)) {
      const Producto& nuevo = otro->second.back();
      const std::string ahora(nuevo.Nombre.Texto()), entonces(de.Nombre.Texto());
      // An unchanged name is left empty here, which the two Mostrar functions read as no former
      // name to show.
      r.cambiados.push_back({codigo, ahora, ahora == entonces ? "" : entonces,
                             de.Existencias.Valor(), nuevo.Existencias.Valor()});
    }
  }
  for (const auto& [codigo, registros] : vb)
    if (!va.contains(codigo))
      r.nuevos.push_back({codigo,
                          std::string(registros.back().Nombre.Texto()),
                          {},
                          std::nullopt,
                          registros.back().Existencias.Valor()});
  return r;
}

// The differences as CSV. Column names and states are fixed words, as
// the columns of exportar; names are cells as exportar writes them.
void MostrarDiferenciasEnCsv(const Comparacion& c, const FormatoCsv& csv, std::ostream& salida) {
  salida << (csv.marca ? kMarcaUtf8 : "")
         << FilaACsv({"Codigo", "Nombre", "Antes", "Despues", "Cambio", "Estado", "NombreAntes"},
                     csv);
  auto fila = [&](const Linea& l, const char* estado) {
    // A missing stock is an empty cell here but counts as 0 in the change below: a product added
    // with 8 gives "", 8 and 8; one removed with 5 gives 5, "" and -5.
    const auto numero = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string(); };
    const std::string cambio = std::to_string(l.despues.value_or(0) - l.antes.value_or(0));
    const std::string antes_era = l.nombre_antes.empty() ? "" : CeldaDeTexto(l.nombre_antes);
    salida << FilaACsv({std::to_string(l.codigo), CeldaDeTexto(l.nombre), numero(l.antes),
                        numero(l.despues), cambio, estado, antes_era},
                       csv);
  };
  for (const Linea& l : c.cambiados) fila(l, "cambiado");
  for (const Linea& l : c.nuevos) fila(l, "nuevo");
  for (const Linea& l : c.quitados) fila(l, "quitado");
}

// The differences for the user to read, after the tags of both stocks,
// and the units that went out.
void MostrarDiferencias(const Comparacion& c, const fs::path& antes, const fs::path& despues,
                        std::ostream& salida) {
  // Adds up the decreases alone; increases do not offset them and removed products do not count.
  // 10 -> 7 and 4 -> 9 give 3 units out.
  long long salidas = 0;
  for (const Linea& l : c.cambiados)
    if (*l.despues < *l.antes) salidas += *l.antes - *l.despues;
  salida << antes.string() << ": " << DescribirEtiqueta(EtiquetaDe(antes)) << '\n'
         << despues.string() << ": " << DescribirEtiqueta(EtiquetaDe(despues)) << '\n';
  for (const Linea& l : c.cambiados) {
    const int cambio = *l.despues - *l.antes;
    const std::string nombre =
        l.nombre_antes.empty()
            ? Nombre(l.nombre)
            : Formato(Tr("{1} (formerly {2})"), {Nombre(l.nombre), Nombre(l.nombre_antes)});
    salida << Codigo3(l.codigo) << ' ' << nombre << ": "
           << Formato(Tr("stock {1} -> {2} ({3})"),
                      {std::to_string(*l.antes), std::to_string(*l.despues),
                       (cambio > 0 ? "+" : "") + std::to_string(cambio)})
           << '\n';
  }
  for (const Linea& l : c.nuevos)
    salida << Formato(Tr("added: {1} {2}: stock {3}"),
                      {Codigo3(l.codigo), Nombre(l.nombre), std::to_string(*l.despues)})
           << '\n';
  for (const Linea& l : c.quitados)
    salida << Formato(Tr("removed: {1} {2}: stock {3}"),
                      {Codigo3(l.codigo), Nombre(l.nombre), std::to_string(*l.antes)})
           << '\n';
  salida << Formato(Tr("units out: {1}"), {std::to_string(salidas)}) << '\n';
}

}  // namespace

// Compares two stock files and tells the result by the exit status too: kSalidaBien when no
// product differs, kSalidaFallos when one does, kSalidaUso when a file cannot be read or holds a
// partial record.
int Diferencias(const fs::path& antes, const fs::path& despues,
                const std::optional<FormatoCsv>& csv, std::ostream& salida, std::ostream& errores) {
  std::string a, b;
  bool fallo = false;
  // The pairs hold pointers because a braced list gives copies of its elements: through them the
  // loop fills `a` and `b` themselves. It goes on after a fault so that both files are reported.
  for (auto [ruta, bytes] : {std::pair{&antes, &a}, std::pair{&despues, &b}})
    if (const std::string motivo = LeerStock(*ruta, *bytes); !motivo.empty()) {
      errores << "almacen-datos: " << ruta->string() << ": " << motivo << '\n';
      fallo = true;
    }
  if (fallo) return kSalidaUso;
  const Comparacion c = Comparar(a, b);
  if (csv)
    MostrarDiferenciasEnCsv(c, *csv, salida);
  else
    MostrarDiferencias(c, antes, despues, salida);
  salida.flush();
  return c.Iguales() ? kSalidaBien : kSalidaFallos;
}

namespace {

// Change numbers as a list: "3, 4 and 5".
std::string ListaDeNumeros(const std::vector<std::int64_t>& numeros) {
  std::string r;
  for (std::size_t i = 0; i < numeros.size(); ++i) {
    if (i > 0) r += i + 1 == numeros.size() ? Tr(" and ") : ", ";
    r += std::to_string(numeros[i]);
  }
  return r;
}

}  // namespace

std::string NombreDeClase(historia::Clase c) {
  switch (c) {
    case historia::Clase::Ejecucion:
      return Tr("run");
    case historia::Clase::Importacion:
      return Tr("import");
    case historia::Clase::Deshacer:
      return Tr("undo");
    case historia::Clase::Fuera:
      return Tr("outside");
    case historia::Clase::Primera:
      return Tr("first");
  }
  return {};
}

// Turns an error of the history into a sentence that, for the known problems, says what to do
// about it. `base` is the path it names: CambiarStock passes the place of the kept files when the
// fault arose there. A problem with no case of its own gives the path and the bare detail.
std::string MotivoDeHistoria(const historia::Error& e, const std::string& base) {
  switch (e.problema) {
    case historia::Problema::NoExiste:
      return Formato(Tr("{1}: no history yet; the next run of almacen starts it"), {base});
    case historia::Problema::Ajena:
      return Formato(Tr("{1} is not the history of almacen ({2}); move it away, or run "
                        "almacen-datos historial --nuevo, which sets it aside and starts an "
                        "empty one"),
                     {base, e.detalle});
    case historia::Problema::Danada:
      return Formato(Tr("{1} is damaged ({2}); almacen-datos historial --nuevo sets it aside "
                        "(renamed, never deleted) and starts an empty one"),
                     {base, e.detalle});
    case historia::Problema::Bloqueada:
      return Formato(Tr("{1} is locked by another program ({2}); wait until it ends"),
                     {base, e.detalle});
    case historia::Problema::Llena:
      return Formato(Tr("{1} cannot be written: the file system is full ({2}); make room"),
                     {base, e.detalle});
    case historia::Problema::Acceso:
      return Formato(Tr("{1} cannot be opened or written ({2}); let the user who runs almacen "
                        "write it, its folder and the folder of the stock"),
                     {base, e.detalle});
    default:
      return base + ": " + e.detalle;
  }
}

// Opens the history for writing and has it settled against the stock on disk before a new change
// goes in. CambiarStock and CambiarHistorial call it under the stock's locks, so that the bytes
// they pass are still those on disk. Returns nullptr with `motivo` set on failure.
std::unique_ptr<historia::Historia> AbrirYAsentar(const std::string& stock,
                                                  const std::string& bytes, bool hay_stock,
                                                  std::string& motivo) {
  historia::Error e;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, e);
  if (!h) {
    motivo = MotivoDeHistoria(e, historia::RutasDe(stock).base);
    return nullptr;
  }
  historia::Historia::Estado0 ahora;
  ahora.stock = stock;
  // Without a stock the hash and the size are left unset rather than computed from empty bytes,
  // which would describe an empty file.
  if (hay_stock) {
    ahora.sha = huella::Sha256Hex(bytes);
    ahora.tamano = static_cast<std::int64_t>(bytes.size());
  }
  const std::string copia = reemplazo::Directorio(stock) + "/" + std::string(kFicheroCopia);
  struct stat st {};
  if (sistema::DatosDeRuta(copia.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ahora.copia = copia;
  ahora.copia_destino = copia;
  if (const auto etiqueta = EtiquetaDe(stock)) {
    ahora.pedidos_sha = etiqueta->sha256;
    ahora.pedidos_tamano = static_cast<std::int64_t>(etiqueta->tamano);
    ahora.pedidos_hora = etiqueta->hora;
  }
  if (const historia::Error a = h->Asentar(ahora)) {
    motivo = MotivoDeHistoria(a, h->rutas().base);
    return nullptr;
  }
  return h;
}

// Replaces the stock and records the change in the history as one operation. EscribirSeguro drives
// it through three steps that share the locals below by reference: under the lock the history is
// opened and the change described; before the rename the old stock is kept and the change
// committed as pending; after it the change is marked as applied. A crash between the last two
// leaves a pending change, to be settled from the stock on disk.
std::string CambiarStock(const fs::path& ruta, std::string datos, const CambioDeStock& cambio,
                         historia::Cambio* hecho) {
  const std::string stock = reemplazo::Resolver(ruta.string());
  struct stat st {};
  const bool existe = sistema::DatosDeRuta(stock.c_str(), &st) == 0;
  // A device in the stock's place keeps no history: it is written in place.
  if (existe && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    if (cambio.preparar) return Tr("the stock file is a device: there is no history to undo");
    return EscribirSeguro(ruta, datos, true);
  }

  std::unique_ptr<historia::Historia> h;
  historia::Cambio c;
  c.clase = cambio.clase;
  c.usuario = historia::UsuarioActual();
  // Stays pending until `hecho` runs, so a caller that gets the change back can tell from it
  // whether the write got to its end.
  c.estado = historia::Estado::Pendiente;
  std::vector<historia::FilaProducto> filas;
  bool habia = false;
  PasosDeEscritura pasos;
  // The backup is the stock the last applied change started from, put in
  // place once the new stock is on disk.
  pasos.copia = std::string(kFicheroCopia);
  pasos.bajo_cerrojo = [&](std::string& d) -> std::string {
    std::string antes;
    // Looked at again, since the file may have come, gone or changed before the lock was held.
    habia = sistema::DatosDeRuta(stock.c_str(), &st) == 0;
    // Only a stock that is not there is none: any other failure to look
    // at it ends the command, before the history takes it for gone.
    if (!habia && errno != ENOENT) return std::strerror(errno);
    if (habia && !historia::LeerTodo(stock, antes)) return std::strerror(errno);
    std::string motivo;
    h = AbrirYAsentar(stock, antes, habia, motivo);
    if (!h) return motivo;
    // Runs after the history is open and before anything is hashed, as it may replace `d`, which
    // is both the content to be written and the source of despues_sha.
    if (cambio.preparar)
      if (std::string m = cambio.preparar(*h, c, d); !m.empty()) return m;
    c.hora = sistema::Ahora();
    // With no stock the two fields keep their defaults; Deshacer refuses a change whose
    // antes_tamano is negative, as it has nothing to put back.
    if (habia) {
      c.antes_sha = huella::Sha256Hex(antes);
      c.antes_tamano = static_cast<std::int64_t>(antes.size());
    }
    c.despues_sha = huella::Sha256Hex(d);
    c.despues_tamano = static_cast<std::int64_t>(d.size());
    filas = historia::FilasEntre(antes, d);
    return {};
  };
  pasos.antes_de_renombrar = [&]() -> std::string {
    // The stock this change starts from is kept before the change is
    // recorded; the change is committed pending before the rename.
    if (habia)
      if (const historia::Error e = h->ConservarStock(stock, c.antes_sha))
        return MotivoDeHistoria(e, h->rutas().copias);
    if (const historia::Error e = h->Registrar(c, filas, {}))
      return MotivoDeHistoria(e, h->rutas().base);
    return {};
  };
  pasos.hecho = [&] {
    // A mark that cannot be made leaves the change pending; the next start
    // settles it by the stock on disk.
    (void)h->MarcarAplicado(c.numero);
    c.estado = historia::Estado::Aplicado;
    (void)h->ConservarStock(stock, c.despues_sha, false);
  };
  std::string motivo = EscribirSeguro(ruta, std::move(datos), true, pasos);
  if (hecho) *hecho = c;
  return motivo;
}

// Puts back the stock from before a change: the one given, or without a number the one Ultimo
// gives. The checks run in `preparar`, so under the lock and on a settled history, and load the
// kept stock as the content CambiarStock writes. The undo is thus a change of its own and can be
// undone in turn.
int Deshacer(const fs::path& directorio, std::optional<std::int64_t> numero, std::ostream& salida,
             std::ostream& errores) {
  const fs::path dir = directorio.empty() ? fs::path(".") : directorio;
  const fs::path ruta = dir / Rasgos<Producto>::kFichero;
  historia::Cambio deshecho;
  std::vector<std::int64_t> tambien;
  bool rechazo = false;  // a number that names nothing to undo
  CambioDeStock cambio;
  cambio.clase = historia::Clase::Deshacer;
  cambio.preparar = [&](historia::Historia& h, historia::Cambio& c, std::string& d) -> std::string {
    // Assumed at the start, so the refusals below return as they are; it goes back to false where
    // a read fails and once the checks are passed, since what fails after that is a failure of the
    // command.
    rechazo = true;
    std::optional<historia::Cambio> objetivo = numero ? h.CambioNumero(*numero) : h.Ultimo();
    // Asked first: a lookup that failed to read must not be taken for a number that is not in the
    // history.
    if (const historia::Error& f = h.FalloDeLectura()) {
      rechazo = false;
      return MotivoDeHistoria(f, h.rutas().base);
    }
    if (!objetivo) {
      const auto ultimo = h.Cambios();
      const std::string hay = ultimo.empty() ? "" : std::to_string(ultimo.back().numero);
      return numero ? Formato(Tr("change {1} is not in the history (its changes are 0 to {2}); "
                                 "almacen-datos historial lists them"),
                              {std::to_string(*numero), hay})
                    : std::string(Tr("the history holds no applied change: nothing to undo"));
    }
    const std::string n = std::to_string(objetivo->numero);
    if (objetivo->estado != historia::Estado::Aplicado)
      return Formato(Tr("change {1} was not applied: nothing to undo"), {n});
    // 0 is a valid change number, so a negative value stands for not undone.
    if (objetivo->deshecho_por >= 0)
      return Formato(Tr("change {1} was already undone by change {2}; undo that one to bring "
                        "it back"),
                     {n, std::to_string(objetivo->deshecho_por)});
    if (objetivo->antes_tamano < 0)
      return Formato(Tr("change {1} started from no stock file: there is nothing to put back"),
                     {n});
    const std::string kept = h.Conservado(objetivo->antes_sha);
    if (kept.empty())
      return Formato(Tr("the stock before change {1} is no longer kept (removed by historial "
                        "--podar): it cannot be put back"),
                     {n});
    if (!historia::LeerTodo(kept, d)) {
      rechazo = false;  // a file that cannot be read: the command failed
      return kept + ": " + std::strerror(errno);
    }
    // The content is hashed again, so a kept file that was edited or cut short is not put back as
    // the stock.
    if (huella::Sha256Hex(d) != objetivo->antes_sha)
      return Formato(Tr("{1}, the kept stock before change {2}, was changed since: it is not "
                        "put back"),
                     {kept, n});
    // An example for the list below: to undo 2 when 3 is applied and 4 was undone by 5, it takes
    // 3, 4 and 5, as the stock from before 2 predates them all.
    rechazo = false;
    // Every later change still in effect goes too, and so does one that an
    // undo among them had undone (that undo goes with them).
    for (const historia::Cambio& x : h.Cambios())
      if (x.numero > objetivo->numero && x.estado == historia::Estado::Aplicado &&
          (x.deshecho_por < 0 || x.deshecho_por > objetivo->numero))
        tambien.push_back(x.numero);
    c.deshace = objetivo->numero;
    // Copied for the report, as the history is closed when CambiarStock returns.
    deshecho = *objetivo;
    return {};
  };
  if (const std::string motivo = CambiarStock(ruta, {}, cambio, nullptr); !motivo.empty()) {
    errores << "almacen-datos: " << ruta.string() << ": " << motivo << '\n';
    return rechazo ? kSalidaFallos : kSalidaUso;
  }
  salida << Formato(Tr("undone: change {1} of {2} ({3}, user {4}); Almacen.dat is again the "
                       "stock from before it (almacen-datos deshacer again undoes this undo)"),
                    {std::to_string(deshecho.numero), HoraLocal(deshecho.hora),
                     NombreDeClase(deshecho.clase), deshecho.usuario})
         << '\n';
  if (tambien.size() == 1)
    salida << Formato(Tr("also undoes change {1}"), {ListaDeNumeros(tambien)}) << '\n';
  else if (!tambien.empty())
    salida << Formato(Tr("also undoes changes {1}"), {ListaDeNumeros(tambien)}) << '\n';
  salida.flush();
  return kSalidaBien;
}

namespace {

std::string Corto(const std::string& sha) { return sha.substr(0, 12); }

std::string NombreDeEstado(historia::Estado e) {
  switch (e) {
    case historia::Estado::Pendiente:
      return Tr("pending");
    case historia::Estado::Aplicado:
      return Tr("applied");
    case historia::Estado::NoAplicado:
      return Tr("not applied");
  }
  return {};
}

int Falla(std::ostream& errores, const std::string& motivo) {
  errores << "almacen-datos: " << motivo << '\n';
  return kSalidaUso;
}

// Under the run's lock, as every change of the history's files (and the
// lock a run of the earlier version held): a new history in place of the
// old one (set aside), or the kept files of old changes removed.
int CambiarHistorial(const std::string& stock, const OpcionesDeHistorial& o, std::ostream& salida,
                     std::ostream& errores) {
  // Closes its descriptor on each way out of the function, which lets go of the lock. A negative
  // one, for no file to lock, is left alone.
  struct Cerrojo {
    int fd;
    ~Cerrojo() {
      if (fd >= 0) sistema::CerrarDescriptor(fd);
    }
  };
  std::string motivo;
  const Cerrojo del_almacen{TomarCerrojo(stock, motivo)};
  if (del_almacen.fd < 0) return Falla(errores, stock + ": " + motivo);
  const int cerrojo = BloquearDestino(stock, motivo);
  // -1 is no failure: there is no stock file, and the history can be handled without one.
  if (cerrojo == -2) return Falla(errores, stock + ": " + motivo);
  const Cerrojo suelta{cerrojo};
  std::string bytes;
  const bool hay = cerrojo >= 0 && historia::LeerTodo(stock, bytes);
  if (o.nuevo) {
    struct stat st {};
    const historia::Rutas r = historia::RutasDe(stock);
    if (sistema::DatosDeRuta(r.base.c_str(), &st) == 0) {
      std::string apartado;
      if (const historia::Error e = historia::Historia::Apartar(stock, apartado))
        return Falla(errores, r.base + ": " + e.detalle);
      salida << Formato(Tr("the history was set aside as {1}"), {apartado}) << '\n';
    }
    // The old one being out of the way, this starts a fresh history and settles it on the stock as
    // it is now.
    auto h = AbrirYAsentar(stock, bytes, hay, motivo);
    if (!h) return Falla(errores, motivo);
    salida << Formato(Tr("a new history was started in {1}"), {h->rutas().base}) << '\n';
    return kSalidaBien;
  }
  auto h = AbrirYAsentar(stock, bytes, hay, motivo);
  if (!h) return Falla(errores, motivo);
  std::int64_t ficheros = 0, liberados = 0;
  // podar is set here: Historial calls this with nuevo or podar, and nuevo has returned above. It
  // counts days of 86400 seconds, so 30 gives a limit 2592000 seconds back.
  const std::int64_t hora = sistema::Ahora() - *o.podar * 86400;
  if (const historia::Error e = h->Podar(hora, ficheros, liberados))
    return Falla(errores, h->rutas().copias + ": " + e.detalle);
  salida << Formato(Tr("removed {1} kept files of changes before {2}, {3} bytes freed; their "
                       "lines stay in the history"),
                    {std::to_string(ficheros), HoraLocal(hora), std::to_string(liberados)})
         << '\n';
  return kSalidaBien;
}

// One change as a CSV row; `actual`: its stock is the stock now.
std::string CambioEnCsv(const historia::Cambio& c, bool actual, const FormatoCsv& formato) {
  const historia::Totales& t = c.totales;
  // The cells must keep the order of the 18 column names that Historial writes. An unknown size of
  // Pedidos.dat and an absent undo, both negative, become empty cells, so that they are not read
  // as 0, which is a valid value of either.
  return FilaACsv(
      {std::to_string(c.numero), HoraLocal(c.hora), historia::NombreDe(c.clase),
       historia::NombreDe(c.estado), c.usuario,
       c.pedidos_tamano < 0 ? "" : std::to_string(c.pedidos_tamano), c.pedidos_sha,
       std::to_string(t.atendidos), std::to_string(t.aceptados), std::to_string(t.rechazados),
       std::to_string(t.pasados), std::to_string(t.unidades), std::to_string(t.valor),
       std::to_string(t.cartas), std::to_string(c.salida), c.repeticion ? "1" : "0",
       c.deshecho_por < 0 ? "" : std::to_string(c.deshecho_por), actual ? "1" : "0"},
      formato);
}

// One change as a line for the user to read.
void MostrarCambio(const historia::Cambio& c, bool actual, std::ostream& salida) {
  const historia::Totales& t = c.totales;
  salida << c.numero << "  " << HoraLocal(c.hora) << "  " << NombreDeClase(c.clase) << "  "
         << c.usuario;
  if (c.pedidos_tamano >= 0)
    salida << "  "
           << Formato(Tr("Pedidos.dat {1} bytes {2}"),
                      {std::to_string(c.pedidos_tamano), Corto(c.pedidos_sha)});
  if (c.clase == historia::Clase::Ejecucion)
    salida << "  "
           << Formato(
                  Tr("{1} handled, {2} accepted, {3} refused, {4} passed over, {5} units "
                     "out, value {6}, {7} supply letters"),
                  {std::to_string(t.atendidos), std::to_string(t.aceptados),
                   std::to_string(t.rechazados), std::to_string(t.pasados),
                   std::to_string(t.unidades), std::to_string(t.valor), std::to_string(t.cartas)});
  salida << "  " << Formato(Tr("exit {1}"), {std::to_string(c.salida)});
  if (c.estado != historia::Estado::Aplicado) salida << "  " << NombreDeEstado(c.estado);
  if (c.repeticion) salida << "  " << Tr("applied again");
  if (c.deshecho_por >= 0)
    salida << "  " << Formato(Tr("undone by {1}"), {std::to_string(c.deshecho_por)});
  if (actual) salida << "  " << Tr("<- the stock now");
  salida << '\n';
}

}  // namespace

// Either changes the history, under the locks, or lists it. The listing opens it for reading,
// takes neither of the stock's locks here and does not call Asentar, so a change left pending is
// listed as pending.
int Historial(const fs::path& directorio, const OpcionesDeHistorial& o, std::ostream& salida,
              std::ostream& errores) {
  const fs::path dir = directorio.empty() ? fs::path(".") : directorio;
  const std::string stock = reemplazo::Resolver((dir / kFicheroAlmacen).string());
  if (o.nuevo || o.podar) return CambiarHistorial(stock, o, salida, errores);

  historia::Error e;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Lectura, e);
  if (!h) return Falla(errores, MotivoDeHistoria(e, historia::RutasDe(stock).base));
  std::vector<historia::Cambio> cambios = h->Cambios();
  const std::optional<historia::Cambio> ultimo = h->Ultimo();
  // One check after both reads and before anything is printed, so that a failed read does not pass
  // for a short list.
  if (const historia::Error& f = h->FalloDeLectura())
    return Falla(errores, MotivoDeHistoria(f, h->rutas().base));
  FormatoCsv formato;
  formato.separador = o.separador;
  if (o.csv)
    // Column names and kinds are fixed words, as the columns of exportar.
    salida << FilaACsv(
        {"Numero", "Fecha", "Clase", "Estado", "Usuario", "PedidosTamano", "PedidosSha256",
         "Atendidos", "Aceptados", "Rechazados", "Pasados", "Unidades", "Valor", "Cartas", "Salida",
         "Repeticion", "DeshechoPor", "Actual"},
        formato);
  for (auto it = cambios.rbegin(); it != cambios.rend(); ++it) {
    // The change Ultimo gives is the one whose result is the stock now; when there is none, no row
    // is marked.
    const bool actual = ultimo && ultimo->numero == it->numero;
    if (o.csv)
      salida << CambioEnCsv(*it, actual, formato);
    else
      MostrarCambio(*it, actual, salida);
  }
  salida.flush();
  return kSalidaBien;
}

// Finds the kept stock files of one or two changes and leaves the comparison, the output and the
// exit status to Diferencias. kSalidaUso comes back when a change is unknown or its stock is not
// kept.
int DiferenciasDeCambios(const fs::path& directorio, std::int64_t n, std::optional<std::int64_t> m,
                         const std::optional<FormatoCsv>& csv, std::ostream& salida,
                         std::ostream& errores) {
  const fs::path dir = directorio.empty() ? fs::path(".") : directorio;
  const std::string stock = reemplazo::Resolver((dir / Rasgos<Producto>::kFichero).string());
  auto falla = [&](const std::string& motivo) {
    errores << "almacen-datos: " << motivo << '\n';
    return kSalidaUso;
  };
  historia::Error e;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Lectura, e);
  if (!h) return falla(MotivoDeHistoria(e, historia::RutasDe(stock).base));
  // One change: its stock before and after. Two: the stock after each.
  auto buscar = [&](std::int64_t numero, bool antes, std::string& ruta) -> std::string {
    const auto c = h->CambioNumero(numero);
    if (!c)
      return Formato(Tr("change {1} is not in the history; almacen-datos historial lists them"),
                     {std::to_string(numero)});
    const std::string& sha = antes ? c->antes_sha : c->despues_sha;
    ruta = h->Conservado(sha);
    if (ruta.empty())
      return Formato(antes ? Tr("the stock before change {1} is not kept")
                           : Tr("the stock after change {1} is not kept"),
                     {std::to_string(numero)});
    return {};
  };
  std::string a, b;
  // For 4 alone, the stock before 4 against the one after it; for 4 and 7, the stock after 4
  // against the one after 7, so change 4 itself is not part of the difference.
  std::string motivo = m ? buscar(n, false, a) : buscar(n, true, a);
  if (motivo.empty()) motivo = m ? buscar(*m, false, b) : buscar(n, false, b);
  if (!motivo.empty()) return falla(motivo);
  return Diferencias(a, b, csv, salida, errores);
}
