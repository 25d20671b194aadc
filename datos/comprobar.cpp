// What a run of the program would meet in a directory: its record files,
// the files and the directory it writes, its lock, its printer.
//
// Each finding is one line that says what the run would do and what to do
// about it. A fault would make the run fail (exit 1); a note is worth
// knowing and leaves the exit status alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cp437/cp437.h"
#include "datos/comandos.h"
#include "datos/ficheros.h"
#include "datos/idioma.h"
#include "historia/historia.h"
#include "reglas/ajustes_impresora.h"
#include "reglas/impresora.h"
#include "reglas/propios.h"
#include "sistema/cerrojo.h"
#include "sistema/errores.h"
#include "sistema/huella.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

std::string Num(long long n) { return std::to_string(n); }

struct Hallazgo {
  std::size_t orden;  // record it concerns, for listing in file order
  std::string texto;
};

struct Fichero {
  std::string mostrado;  // the name as the lines show it
  bool leido = false;    // present and read
  std::string bytes;
  struct stat st {};
  bool existe = false;
  std::vector<Hallazgo> hallazgos;
};

// The permission the effective user has, as the run would have it.
int Permiso(const fs::path& ruta, int modo) {
  return sistema::Acceso(AT_FDCWD, ruta.string().c_str(), modo, AT_EACCESS) == 0 ? 0 : errno;
}

class Comprobacion {
 public:
  Comprobacion(const fs::path& directorio, std::ostream& errores)
      : directorio_(directorio), errores_(errores) {}

  bool hay_fallo = false;  // the run would end with a failure
  bool sin_leer = false;   // a file that could not be read

  // A record file: the run opens it for reading and writing.
  void Cargar(std::string_view nombre, Fichero& f) {
    const fs::path ruta = directorio_ / nombre;
    f.mostrado = ruta.string();
    if (sistema::DatosDeRuta(ruta.string().c_str(), &f.st) != 0) {
      if (errno == ENOENT) {
        AnotarFallo(f, 0,
                    Formato(Tr("missing: the run ends with code {1}; put the file here "
                               "(almacen-datos importar makes it from CSV)"),
                            {Codigo3(codigo::FicheroNoEncontrado)}));
        return;
      }
      AnotarFallo(
          f, 0,
          Formato(Tr("cannot be reached ({1}): the run ends with code {2}; "
                     "mend the path"),
                  {std::strerror(errno), Codigo3(CodigoDesdeErrno(errno, Operacion::Abrir))}));
      return;
    }
    f.existe = true;
    if (S_ISDIR(f.st.st_mode)) {
      AnotarFallo(f, 0,
                  Formato(Tr("is a directory: the run ends with code {1}; move it away "
                             "and put the record file in its place"),
                          {Codigo3(codigo::AccesoDenegado)}));
      return;
    }
    if (S_ISFIFO(f.st.st_mode) && nombre == Rasgos<Producto>::kFichero) {
      AnotarFallo(f, 0,
                  Formato(Tr("is a named pipe: the run ends with code {1}; put the record "
                             "file in its place"),
                          {Codigo3(codigo::AccesoDenegado)}));
      return;
    }
    if (!S_ISREG(f.st.st_mode)) {
      // Reading a device or a pipe might never end.
      AnotarNota(f, 0,
                 Tr("is not a regular file: not checked; the run reads it and "
                    "writes it as it is"));
      return;
    }
    if (const int e = Permiso(ruta, R_OK); e != 0) {
      AnotarFallo(f, 0,
                  Formato(Tr("may not be read: the run ends with code {1}; let the "
                             "user who runs almacen read and write it"),
                          {Codigo3(CodigoDesdeErrno(e, Operacion::Abrir))}));
      return;
    }
    if (const std::string motivo = LeerFichero(ruta, f.bytes); !motivo.empty()) {
      errores_ << "almacen-datos: " << f.mostrado << ": " << motivo << '\n';
      sin_leer = true;
      return;
    }
    f.leido = true;
    if (const int e = Permiso(ruta, W_OK); e != 0)
      AnotarFallo(f, 0,
                  Formato(Tr("may not be written: the run ends with code {1}; let the "
                             "user who runs almacen write it"),
                          {Codigo3(CodigoDesdeErrno(e, Operacion::Abrir))}));
  }

  void AnotarFallo(Fichero& f, std::size_t orden, std::string texto) {
    hay_fallo = true;
    AnotarNota(f, orden, std::move(texto));
  }
  static void AnotarNota(Fichero& f, std::size_t orden, std::string texto) {
    f.hallazgos.push_back({orden, std::move(texto)});
  }

 private:
  fs::path directorio_;
  std::ostream& errores_;
};

template <typename R>
R Registro(const Fichero& f, std::size_t i) {
  R r;
  std::memcpy(&r, f.bytes.data() + i * sizeof(R), sizeof(R));
  return r;
}

std::string Partido(const Fichero& f, std::size_t tamano) {
  return Formato(
      Tr("{1} bytes are not a whole number of {2}-byte records"),
      {Num(static_cast<long long>(f.bytes.size())), Num(static_cast<long long>(tamano))});
}

// Text fields whose length byte says more than the field holds.
template <typename R>
void Longitudes(Fichero& f, std::size_t orden, const std::string& cual, const R& r) {
  Campos(r, [&](std::string_view nombre, const auto& campo) {
    using T = std::remove_cvref_t<decltype(campo)>;
    if constexpr (kEsCadena<T>) {
      if (campo.longitud > T::kCapacidad)
        Comprobacion::AnotarNota(f, orden,
                                 cual + ": " + std::string(nombre) + ": " +
                                     Formato(Tr("length byte {1} beyond its capacity {2} (only {2} "
                                                "characters are used); import the record again to "
                                                "set it right"),
                                             {Num(campo.longitud), Num(T::kCapacidad)}));
    }
  });
}

// The write-back puts a new file beside the stock file (beside the file a
// symbolic link names): the directory must take one. The run's own probe,
// a temporary of the stock file's name pattern removed at once, tells.
reemplazo::Fallo SinFicheroNuevo(const fs::path& stock) {
  return reemplazo::ProbarDirectorio(stock.string());
}

// Temporary files that a stopped run or import leaves beside one of the
// files it replaces.
bool EsTemporal(std::string_view nombre) {
  for (std::string_view objetivo : propios::kFicherosReemplazados)
    if (reemplazo::EsTemporalDe(nombre, objetivo)) return true;
  return false;
}

// Why the printer `elegida` would not take the letters, or "" when it
// would.
std::string ProblemaDeImpresora(const fs::path& directorio, const propios::Propios& propios,
                                const ajustes::Impresora& elegida) {
  const std::string& ruta = elegida.ruta;
  if (impresion::EsOrden(ruta)) {
    if (!impresion::NombraOrden(ruta)) return Tr("names no print command");
    return {};
  }
  const std::string completa = impresion::RutaDeImpresora(ruta, directorio.string());
  // Also a file that is not there yet, which the run would create.
  if (const std::string propio = propios.Cual(completa, nullptr, kFicheroImpresora);
      !propio.empty())
    return Formato(Tr("is the run's own file {1}, which is never printed into"), {propio});
  struct stat st {};
  if (sistema::DatosDeRuta(completa.c_str(), &st) != 0) {
    const int e = errno;
    if (e == ENOENT && impresion::SeCreaSiFalta(elegida, propios::Resuelta(completa)) &&
        Permiso(reemplazo::Directorio(completa), W_OK | X_OK) == 0)
      return {};
    return Formato(Tr("is absent ({1})"), {std::strerror(e)});
  }
  if (S_ISDIR(st.st_mode)) return Tr("is a directory");
  if (S_ISREG(st.st_mode)) {
    if (const int e = Permiso(completa, W_OK); e != 0)
      return Formato(Tr("is refused ({1})"), {std::strerror(e)});
    return {};
  }
  // A device or a pipe: opened as the run opens it, without waiting, and
  // closed at once. A pipe that nobody reads is not ready.
  const int fd = sistema::Abrir(completa.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Formato(Tr("is refused ({1})"), {std::strerror(errno)});
  sistema::CerrarDescriptor(fd);
  return {};
}

// Why `dir` is no directory to check, as an error number; 0 when it is one.
int NoEsCarpeta(const fs::path& dir) {
  struct stat st {};
  if (sistema::DatosDeRuta(dir.string().c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The stock as the load leaves it: the last record of a code wins.
struct Existencias {
  std::array<std::size_t, MaxProductos + 1> registro_de{};  // from 1; 0: none
  std::array<Producto, MaxProductos + 1> ranura{};
  // The code names no product: no record, or a free slot.
  bool SinProducto(int codigo) const {
    return registro_de[codigo] == 0 || EstaLibre(ranura[codigo]);
  }
};

// The stock file's records: a partial last one, text fields too long,
// codes outside the table or repeated.
Existencias LeerExistencias(Comprobacion& c, Fichero& almacen) {
  Existencias e;
  const std::size_t n = almacen.bytes.size() / sizeof(Producto);
  if (almacen.bytes.size() % sizeof(Producto) != 0)
    c.AnotarFallo(almacen, 0,
                  Partido(almacen, sizeof(Producto)) + ": " +
                      Formato(Tr("the run ends with code {2} after record {1}; "
                                 "exportar and importar drop the partial record "
                                 "(look at the last records first)"),
                              {Num(static_cast<long long>(n)), Codigo3(codigo::FaltanDatos)}));
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = Registro<Producto>(almacen, i);
    const std::string cual = Formato(Tr("record {1}"), {Num(static_cast<long long>(i + 1))});
    Longitudes(almacen, i + 1, cual, p);
    const int codigo = p.Codigo;
    if (codigo < 1 || codigo > MaxProductos) {
      c.AnotarNota(almacen, i + 1,
                   cual + ": " +
                       Formato(Tr("Codigo {1} outside 1..100: no order reaches it "
                                  "(kept aside and written back as it is); correct "
                                  "the code if it is a slip"),
                               {Num(codigo)}));
      continue;
    }
    if (e.registro_de[codigo] != 0)
      c.AnotarNota(almacen, i + 1,
                   cual + ": " +
                       Formato(Tr("Codigo {1} repeats record {2}: the run keeps "
                                  "both, but only this later one takes orders; "
                                  "remove the one that is not wanted"),
                               {Num(codigo), Num(static_cast<long long>(e.registro_de[codigo]))}));
    e.registro_de[codigo] = i + 1;
    e.ranura[codigo] = p;
  }
  return e;
}

// The products as the run holds them: free slots, stock already below
// its minimum.
void RevisarProductos(Comprobacion& c, Fichero& almacen, const Existencias& e) {
  for (int codigo = 1; codigo <= MaxProductos; ++codigo) {
    const std::size_t registro = e.registro_de[codigo];
    if (registro == 0) continue;
    const Producto& p = e.ranura[codigo];
    const std::string cual = Formato(
        Tr("record {1}: product {2} ({3})"),
        {Num(static_cast<long long>(registro)), Num(codigo), cp437::AUtf8(p.Nombre.Texto())});
    if (EstaLibre(p))
      c.AnotarNota(almacen, registro,
                   cual + ": " +
                       Tr("Precio -1 makes it a free slot, which the run leaves "
                          "out of Almacen.dat; give it a price if it is a "
                          "product"));
    else if (p.Existencias.Valor() < p.StockMinimo.Valor())
      c.AnotarNota(almacen, registro,
                   cual + ": " +
                       Formato(Tr("Existencias {1} already below its StockMinimo "
                                  "{2}: orders for it are refused and no supply "
                                  "letter is written; order it from the supplier"),
                               {Num(p.Existencias.Valor()), Num(p.StockMinimo.Valor())}));
  }
}

// The clients file: a partial last record, text fields too long. Returns
// how many clients it holds.
std::size_t RevisarClientes(Comprobacion& c, Fichero& clientes) {
  const std::size_t num_clientes = clientes.bytes.size() / sizeof(Cliente);
  if (const std::size_t resto = clientes.bytes.size() % sizeof(Cliente))
    c.AnotarFallo(clientes, 0,
                  Partido(clientes, sizeof(Cliente)) + ": " +
                      Formato(Tr("the last {1} bytes are no client, so the file is "
                                 "damaged; exportar and importar drop the partial "
                                 "record (look at the last clients first)"),
                              {Num(static_cast<long long>(resto))}));
  for (std::size_t i = 0; i < num_clientes; ++i)
    Longitudes(clientes, i + 1, Formato(Tr("client {1}"), {Num(static_cast<long long>(i + 1))}),
               Registro<Cliente>(clientes, i));
  return num_clientes;
}

// The orders against the stock (nullptr: not read) and the clients
// (nullopt: not read, else how many).
void RevisarPedidos(Comprobacion& c, Fichero& pedidos, const Existencias* stock,
                    std::optional<std::size_t> num_clientes) {
  const std::size_t n = pedidos.bytes.size() / sizeof(Pedido);
  if (pedidos.bytes.size() % sizeof(Pedido) != 0)
    c.AnotarFallo(pedidos, n + 1,
                  Partido(pedidos, sizeof(Pedido)) + ": " +
                      Formato(Tr("the run ends with code {2} after order {1}; "
                                 "exportar and importar drop the partial record "
                                 "(look at the last orders first)"),
                              {Num(static_cast<long long>(n)), Codigo3(codigo::FaltanDatos)}));
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = Registro<Pedido>(pedidos, i);
    const std::string cual = Formato(Tr("order {1}"), {Num(static_cast<long long>(i + 1))});
    const int codigo = p.CodProducto;
    if (codigo < 1 || codigo > MaxProductos) {
      c.AnotarNota(pedidos, i + 1,
                   cual + ": " +
                       Formato(Tr("CodProducto {1} outside 1..100: the run passes "
                                  "it over; correct the code if it is a slip"),
                               {Num(codigo)}));
      continue;
    }
    if (stock && stock->SinProducto(codigo))
      c.AnotarNota(pedidos, i + 1,
                   cual + ": " +
                       Formato(Tr("CodProducto {1} names no product of Almacen.dat "
                                  "(a free slot): the run refuses it unless its "
                                  "Cantidad is 0 or less; check the code"),
                               {Num(codigo)}));
    const int cantidad = p.Cantidad.Valor();
    if (cantidad < 0)
      c.AnotarNota(
          pedidos, i + 1,
          cual + ": " +
              Formato(Tr("Cantidad {1} is negative: it adds {2} to the "
                         "stock of product {3}; make sure a return is "
                         "meant"),
                      {Num(cantidad), Num(-static_cast<long long>(cantidad)), Num(codigo)}));
    const int numero = p.NumCliente.Valor();
    if (num_clientes && (numero < 1 || static_cast<std::size_t>(numero) > *num_clientes))
      c.AnotarFallo(pedidos, i + 1,
                    cual + ": " +
                        Formato(Tr("NumCliente {1} names no client of Clientes.dat "
                                   "(it has {2}): the run ends with code {3} at "
                                   "this order; correct the number or add the "
                                   "client"),
                                {Num(numero), Num(static_cast<long long>(*num_clientes)),
                                 Codigo3(codigo::FaltanDatos)}));
  }
}

// What a sound history holds: its changes, its size and its kept files',
// the last change, and every change left pending.
void ResumirHistoria(Fichero& historia_f, historia::Historia& hist) {
  const std::vector<historia::Cambio> cambios = hist.Cambios();
  std::uintmax_t tamano = 0;
  const historia::Rutas r = hist.rutas();
  for (const std::string* f : {&r.base, &r.wal, &r.shm}) {
    struct stat st {};
    if (sistema::DatosDeRuta(f->c_str(), &st) == 0)
      tamano += static_cast<std::uintmax_t>(st.st_size);
  }
  std::uintmax_t copias = 0;
  for (const std::string& nombre : NombresEn(r.copias)) {
    struct stat st {};
    if (sistema::DatosDeRuta((fs::path(r.copias) / nombre).string().c_str(), &st) == 0 && st.st_nlink == 1)
      copias += static_cast<std::uintmax_t>(st.st_size);
  }
  std::string ultimo = Tr("no change yet");
  if (!cambios.empty()) {
    const historia::Cambio& u = cambios.back();
    ultimo = Formato(Tr("the last is change {1} of {2} ({3}, user {4})"),
                     {Num(u.numero), HoraLocal(u.hora), NombreDeClase(u.clase), u.usuario});
  }
  Comprobacion::AnotarNota(
      historia_f, 0,
      Formato(Tr("{1} changes, {2} bytes, and {3} bytes of kept files; {4}"),
              {Num(static_cast<long long>(cambios.size())), Num(static_cast<long long>(tamano)),
               Num(static_cast<long long>(copias)), ultimo}));
  for (const historia::Cambio& p : cambios)
    if (p.estado == historia::Estado::Pendiente)
      Comprobacion::AnotarNota(
          historia_f, 0,
          Formato(Tr("change {1} ({2} of {3}) is pending: it was stopped around the "
                     "replace of the stock; the next run, import or undo settles it "
                     "by the stock on disk"),
                  {Num(p.numero), NombreDeClase(p.clase), HoraLocal(p.hora)}));
}

// The history beside the stock: the run opens it at the load and stops
// there when it cannot use it. Returns it open when it is sound.
std::unique_ptr<historia::Historia> RevisarHistoria(Comprobacion& c, const fs::path& dir,
                                                    Fichero& historia_f) {
  const std::string stock = reemplazo::Resolver((dir / kFicheroAlmacen).string());
  historia_f.mostrado = historia::RutasDe(stock).base;
  historia::Error e;
  std::unique_ptr<historia::Historia> hist =
      historia::Historia::Abrir(stock, historia::Historia::Modo::Lectura, e);
  // No history yet: the first run that changes the stock starts it.
  if (!hist && e.problema == historia::Problema::NoExiste) return nullptr;
  if (!hist) {
    c.AnotarFallo(historia_f, 0,
                  MotivoDeHistoria(e, historia_f.mostrado) + "; " +
                      Tr("a run here ends at the load, before any order, with nothing changed"));
    return nullptr;
  }
  if (const std::string mal = hist->Integridad(); !mal.empty()) {
    c.AnotarFallo(historia_f, 0,
                  Formato(Tr("is damaged ({1}): a run here ends at the load with code {2}; "
                             "almacen-datos historial --nuevo sets it aside (renamed, never "
                             "deleted) and starts an empty one"),
                          {mal, Codigo3(codigo::FalloGeneral)}));
    return nullptr;
  }
  ResumirHistoria(historia_f, *hist);
  return hist;
}

// The same orders twice: the history holds the orders every run applied,
// and the write-back tags the stock with them too. An empty orders file
// applies nothing.
void RevisarPedidosAplicados(Comprobacion& c, const fs::path& dir, const Fichero& almacen,
                             Fichero& pedidos, historia::Historia* hist) {
  if (!pedidos.leido || pedidos.bytes.empty()) return;
  const std::string sha = huella::Sha256Hex(pedidos.bytes);
  const auto tam = static_cast<std::int64_t>(pedidos.bytes.size());
  const auto etiqueta = almacen.leido ? EtiquetaDe(dir / kFicheroAlmacen) : std::nullopt;
  if (const auto previo = hist ? hist->YaAplicados(tam, sha) : std::nullopt)
    c.AnotarFallo(pedidos, 0,
                  Formato(Tr("these orders were applied by change {1} of {2} (user {3}): a run "
                             "stops at a warning before any order, and applies every one again "
                             "only if told so; put the new orders in place (almacen-datos "
                             "deshacer {1} undoes that run if it was wrong)"),
                          {Num(previo->numero), HoraLocal(previo->hora), previo->usuario}));
  else if (etiqueta && etiqueta->tamano == pedidos.bytes.size() && etiqueta->sha256 == sha)
    c.AnotarFallo(pedidos, 0,
                  Formato(Tr("these orders were applied by the run of {1}, which "
                             "built Almacen.dat: a run applies every one again; put "
                             "the new orders in place (almacen-datos deshacer undoes "
                             "that run if it was wrong)"),
                          {HoraLocal(etiqueta->hora)}));
}

// The run's lock, held by a run (or an import) under way, in the lock
// file that a run opens or creates at its load.
void RevisarCerrojo(Comprobacion& c, const fs::path& dir, Fichero& almacen, Fichero& cerrojo_f) {
  const std::string stock = (dir / kFicheroAlmacen).string();
  cerrojo_f.mostrado = cerrojo::Ruta(stock);
  if (!almacen.leido) return;
  if (const int e = cerrojo::Probar(stock); e == EWOULDBLOCK)
    c.AnotarFallo(almacen, 0,
                  Formato(Tr("a run or an import holds its lock now: a run started here "
                             "ends at the load with code {1}; wait until it ends"),
                          {Codigo3(codigo::AccesoDenegado)}));
  else if (e != 0)
    c.AnotarFallo(cerrojo_f, 0,
                  Formato(Tr("the run's lock file cannot be opened ({1}): the run ends at the "
                             "load with code {2}; let the user who runs almacen read it"),
                          {std::strerror(e), Codigo3(CodigoDesdeErrno(e, Operacion::Abrir))}));
}

bool EsDispositivo(const Fichero& f) {
  return f.existe && (S_ISCHR(f.st.st_mode) || S_ISBLK(f.st.st_mode));
}

// The write-back's new file, beside the file a link names. A device is
// written in place and needs none.
void RevisarDirectorio(Comprobacion& c, const fs::path& dir, const Fichero& almacen,
                       Fichero& directorio_f) {
  fs::path objetivo = dir / kFicheroAlmacen;
  struct stat enlace {};
  if (almacen.existe &&
      sistema::DatosEn(AT_FDCWD, objetivo.string().c_str(), &enlace, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(enlace.st_mode))
    objetivo = propios::Resuelta(objetivo.string());
  directorio_f.mostrado = reemplazo::Directorio(objetivo.string());
  const reemplazo::Fallo f =
      EsDispositivo(almacen) ? reemplazo::Fallo{} : SinFicheroNuevo(objetivo);
  const int e = f.numero;
  if (f.ajeno)
    c.AnotarFallo(
        directorio_f, 0,
        Formato(Tr("is sticky and {1} is another user's: the run ends at "
                   "the load with code {2}, as its new file may not take "
                   "that file's name; let the owner of the file or of the "
                   "directory run almacen"),
                {objetivo.filename().string(), Codigo3(CodigoDesdeErrno(e, Operacion::Crear))}));
  else if (e != 0)
    c.AnotarFallo(directorio_f, 0,
                  Formato(Tr("takes no new file ({1}): the run ends at the load "
                             "with code {2}, as it saves the stock through a new "
                             "file; let the user who runs almacen create files "
                             "here"),
                          {std::strerror(e), Codigo3(CodigoDesdeErrno(e, Operacion::Crear))}));
}

// The supply letters replace "Aprovisi.dat" after every order was
// handled: the run refuses at its load one that is another of its files
// or cannot be replaced, and a directory that takes no new file then
// loses the whole run.
void RevisarAprovisionamiento(Comprobacion& c, const fs::path& dir,
                              const propios::Propios& de_la_ejecucion, Fichero& aprovisi) {
  const fs::path ruta = dir / kFicheroAprovisionamiento;
  aprovisi.mostrado = ruta.string();
  aprovisi.existe = sistema::DatosDeRuta(ruta.string().c_str(), &aprovisi.st) == 0;
  const propios::Rechazo r = propios::RechazoDeAprovisionamiento(de_la_ejecucion);
  const std::string destino = de_la_ejecucion.Buscar(kFicheroAprovisionamiento)->ruta;
  const std::string ruta_almacen = de_la_ejecucion.Buscar(kFicheroAlmacen)->ruta;
  if (r.motivo == propios::Rechazo::Motivo::Propio) {
    c.AnotarFallo(aprovisi, 0,
                  Formato(Tr("is the run's own file {1}: the run ends at the load with code "
                             "{2}, as the supply letters would be written over it; make "
                             "Aprovisi.dat a file of its own"),
                          {r.fichero, Codigo3(codigo::AccesoDenegado)}));
  } else if (r) {
    c.AnotarFallo(aprovisi, 0,
                  Formato(Tr("is not a regular file: the run ends at the load with code {1}; "
                             "move it away (a device such as /dev/null is written in place)"),
                          {Codigo3(codigo::AccesoDenegado)}));
  } else if (!EsDispositivo(aprovisi) &&
             reemplazo::Directorio(destino) != reemplazo::Directorio(ruta_almacen)) {
    // The stock's directory is probed with the stock; another one here.
    if (const int e = SinFicheroNuevo(destino).numero; e != 0)
      c.AnotarFallo(aprovisi, 0,
                    Formato(Tr("its directory takes no new file ({1}): the run ends with code "
                               "{2} after every order was handled, and saves nothing; let the "
                               "user who runs almacen create files there"),
                            {std::strerror(e), Codigo3(CodigoDesdeErrno(e, Operacion::Crear))}));
  }
}

// Temporary files of a run or an import that was stopped, sorted.
std::vector<std::string> Temporales(const fs::path& dir) {
  std::vector<std::string> temporales;
  for (const std::string& nombre : NombresEn(dir))
    if (EsTemporal(nombre)) temporales.push_back((dir / nombre).string());
  std::ranges::sort(temporales);
  return temporales;
}

void MostrarTemporales(const std::vector<std::string>& temporales, std::ostream& salida) {
  for (const std::string& t : temporales) {
    struct stat st {};
    if (reemplazo::EsTemporalDe(fs::path(t).filename().string(), kFicheroCopia) &&
        sistema::DatosEn(AT_FDCWD, t.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        reemplazo::EsUnicaCopia(st))
      salida << t << ": "
             << Tr("the only copy of the stock that a stopped run started "
                   "from: the next run keeps it as Almacen.bak; do not remove it")
             << '\n';
    else
      salida << t << ": "
             << Tr("a temporary file left by a run or an import that was "
                   "stopped: the next run or import of that file removes it, "
                   "or remove it when none is under way")
             << '\n';
  }
}

// The printer as the run would find it when it is chosen: a settings
// file that gives none, a printer that would not take the letters, or
// where a settings file put it.
void MostrarImpresora(const fs::path& dir, const propios::Propios& de_la_ejecucion,
                      std::ostream& salida) {
  const ajustes::Impresora impresora = ajustes::ElegirImpresora();
  if (impresora.problema != ajustes::Problema::Ninguno) {
    salida << impresora.fichero << ": "
           << Formato(Tr("the printer's settings file {1}: if the printer is "
                         "chosen, the run ends with code {2}; choose the "
                         "screen, or leave one printer line in it: a device, a "
                         "file's absolute path or |command"),
                      {ajustes::ProblemaEnPalabras(impresora), Codigo3(codigo::NoPreparado)})
           << '\n';
  } else if (const std::string problema = ProblemaDeImpresora(dir, de_la_ejecucion, impresora);
             !problema.empty()) {
    salida << impresora.ruta << ": "
           << Formato(Tr("the printer ({1}) {2}: this matters only if the "
                         "printer is chosen, which then ends the run; choose "
                         "the screen, or set LPT1 to a printer, a file or "
                         "|command"),
                      {ajustes::OrigenEnPalabras(impresora), problema})
           << '\n';
  } else if (impresora.origen == ajustes::Origen::Fichero) {
    salida << impresora.ruta << ": "
           << Formato(Tr("the printer, set in {1} (LPT1 is not set)"), {impresora.fichero}) << '\n';
  }
}

}  // namespace

int Comprobar(const fs::path& directorio, std::ostream& salida, std::ostream& errores) {
  const fs::path dir = directorio.empty() ? fs::path(".") : directorio;
  if (const int mal = NoEsCarpeta(dir); mal != 0) {
    errores << "almacen-datos: " << dir.string() << ": " << std::strerror(mal) << '\n';
    return kSalidaUso;
  }

  Comprobacion c(directorio, errores);
  Fichero almacen, pedidos, clientes;
  c.Cargar(kFicheroAlmacen, almacen);
  c.Cargar(kFicheroPedidos, pedidos);
  c.Cargar(kFicheroClientes, clientes);

  std::optional<Existencias> stock;
  if (almacen.leido) {
    stock = LeerExistencias(c, almacen);
    RevisarProductos(c, almacen, *stock);
  }
  std::optional<std::size_t> num_clientes;
  if (clientes.leido) num_clientes = RevisarClientes(c, clientes);
  if (pedidos.leido) RevisarPedidos(c, pedidos, stock ? &*stock : nullptr, num_clientes);

  Fichero historia_f, cerrojo_f, directorio_f, aprovisi;
  const std::unique_ptr<historia::Historia> hist = RevisarHistoria(c, dir, historia_f);
  RevisarPedidosAplicados(c, dir, almacen, pedidos, hist.get());
  const propios::Propios de_la_ejecucion = propios::DeLaEjecucion(directorio.string());
  RevisarCerrojo(c, dir, almacen, cerrojo_f);
  RevisarDirectorio(c, dir, almacen, directorio_f);
  RevisarAprovisionamiento(c, dir, de_la_ejecucion, aprovisi);
  const std::vector<std::string> temporales = Temporales(dir);

  for (Fichero* f :
       {&almacen, &pedidos, &clientes, &aprovisi, &cerrojo_f, &directorio_f, &historia_f}) {
    std::ranges::stable_sort(f->hallazgos, {}, &Hallazgo::orden);
    for (const Hallazgo& h : f->hallazgos) salida << f->mostrado << ": " << h.texto << '\n';
  }
  MostrarTemporales(temporales, salida);
  MostrarImpresora(dir, de_la_ejecucion, salida);
  salida.flush();
  if (c.sin_leer) return kSalidaUso;
  return c.hay_fallo ? kSalidaFallos : kSalidaBien;
}
