#include "historia/historia.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>

#include "historia/biblioteca_sqlite.h"
#include "historia/llamadas_sqlite.h"
#include "reglas/propios.h"
#include "sistema/huella.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace historia {

namespace {

constexpr const char* kBase = kFicheroHistoria;
constexpr const char* kCopias = kCarpetaCopias;
// PRAGMA application_id: "Almh". A database without it is another
// program's.
constexpr int kAplicacion = 0x416c6d68;
constexpr int kVersion = 1;

constexpr const char* kEsquema = R"(
CREATE TABLE cambios(
  numero INTEGER PRIMARY KEY,
  hora INTEGER NOT NULL,
  clase TEXT NOT NULL,
  usuario TEXT NOT NULL,
  salida INTEGER NOT NULL,
  estado TEXT NOT NULL,
  repeticion INTEGER NOT NULL,
  deshecho_por INTEGER,
  deshace INTEGER,
  antes_sha TEXT NOT NULL,
  antes_tamano INTEGER NOT NULL,
  despues_sha TEXT NOT NULL,
  despues_tamano INTEGER NOT NULL,
  pedidos_sha TEXT NOT NULL,
  pedidos_tamano INTEGER NOT NULL,
  atendidos INTEGER NOT NULL,
  aceptados INTEGER NOT NULL,
  rechazados INTEGER NOT NULL,
  pasados INTEGER NOT NULL,
  unidades INTEGER NOT NULL,
  valor INTEGER NOT NULL,
  cartas INTEGER NOT NULL);
CREATE INDEX cambios_pedidos ON cambios(pedidos_sha);
CREATE TABLE productos(
  cambio INTEGER NOT NULL,
  codigo INTEGER NOT NULL,
  nombre BLOB NOT NULL,
  precio INTEGER NOT NULL,
  minimo INTEGER NOT NULL,
  antes INTEGER NOT NULL,
  despues INTEGER NOT NULL,
  unidades INTEGER NOT NULL,
  aceptados INTEGER NOT NULL,
  rechazados INTEGER NOT NULL,
  PRIMARY KEY(cambio, codigo)) WITHOUT ROWID;
CREATE TABLE clientes(
  cambio INTEGER NOT NULL,
  numero INTEGER NOT NULL,
  nombre BLOB NOT NULL,
  aceptados INTEGER NOT NULL,
  rechazados INTEGER NOT NULL,
  unidades INTEGER NOT NULL,
  PRIMARY KEY(cambio, numero)) WITHOUT ROWID;
)";

constexpr const char* kColumnas =
    "numero, hora, clase, usuario, salida, estado, repeticion, deshecho_por, deshace, "
    "antes_sha, antes_tamano, despues_sha, despues_tamano, pedidos_sha, pedidos_tamano, "
    "atendidos, aceptados, rechazados, pasados, unidades, valor, cartas";

Error ErrorDe(sqlite3* db, int rc) {
  Error e;
  const int base = rc & 0xff;
  e.detalle = db ? Sql().errmsg(db) : Sql().errstr(rc);
  e.numero = db ? Sql().system_errno(db) : 0;
  switch (base) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return {};
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      e.problema = Problema::Acceso;
      break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      e.problema = Problema::Danada;
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      e.problema = Problema::Bloqueada;
      break;
    case SQLITE_FULL:
      e.problema = Problema::Llena;
      break;
    case SQLITE_IOERR:
      e.problema = e.numero == ENOSPC ? Problema::Llena : Problema::Otro;
      break;
    default:
      e.problema = Problema::Otro;
  }
  return e;
}

// What the integrity check found: a page it could not read is the
// system's error (its code follows "error code="), not damage.
Error FalloDelControl(sqlite3* db, const std::string& visto) {
  constexpr std::string_view kLectura = "unable to get the page. error code=";
  if (const std::size_t p = visto.find(kLectura); p != std::string::npos) {
    Error e = ErrorDe(db, std::atoi(visto.c_str() + p + kLectura.size()));
    if (e) return e;
  }
  return {Problema::Danada, 0, visto};
}

Error ErrorDeSistema(int numero) {
  Error e;
  e.problema = numero == ENOSPC                                           ? Problema::Llena
               : (numero == EACCES || numero == EPERM || numero == EROFS) ? Problema::Acceso
                                                                          : Problema::Otro;
  e.numero = numero;
  e.detalle = std::strerror(numero);
  return e;
}

// A prepared statement, finalized when it goes.
class Sentencia {
 public:
  Sentencia(sqlite3* db, const std::string& sql) : db_(db) {
    rc_ = Sql().prepare_v2(db, sql.c_str(), -1, &s_, nullptr);
  }
  ~Sentencia() { Sql().finalize(s_); }
  Sentencia(const Sentencia&) = delete;
  Sentencia& operator=(const Sentencia&) = delete;

  Sentencia& Entero(int i, std::int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = Sql().bind_int64(s_, i, v);
    return *this;
  }
  Sentencia& Texto(int i, const std::string& v) {
    if (rc_ == SQLITE_OK)
      rc_ = Sql().bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Sentencia& Bytes(int i, const std::string& v) {
    if (rc_ == SQLITE_OK)
      rc_ = Sql().bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Sentencia& Nulo(int i) {
    if (rc_ == SQLITE_OK) rc_ = Sql().bind_null(s_, i);
    return *this;
  }
  // The next row: true while there is one.
  bool Paso() {
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return false;
    rc_ = Sql().step(s_);
    return rc_ == SQLITE_ROW;
  }
  // Runs it to the end.
  Error Hacer() {
    while (Paso()) {
    }
    return rc_ == SQLITE_DONE ? Error{} : ErrorDe(db_, rc_);
  }
  Error Resultado() const {
    return (rc_ == SQLITE_DONE || rc_ == SQLITE_ROW || rc_ == SQLITE_OK) ? Error{}
                                                                         : ErrorDe(db_, rc_);
  }
  void Reiniciar() {
    Sql().reset(s_);
    Sql().clear_bindings(s_);
    rc_ = SQLITE_OK;
  }
  std::int64_t Entero(int i) const { return Sql().column_int64(s_, i); }
  bool EsNulo(int i) const { return Sql().column_type(s_, i) == SQLITE_NULL; }
  std::string Texto(int i) const {
    const auto* t = Sql().column_blob(s_, i);
    const int n = Sql().column_bytes(s_, i);
    return t ? std::string(static_cast<const char*>(t), static_cast<std::size_t>(n)) : "";
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  int rc_;
};

Clase ClaseDeNombre(const std::string& n) {
  for (Clase c :
       {Clase::Ejecucion, Clase::Importacion, Clase::Deshacer, Clase::Fuera, Clase::Primera})
    if (n == NombreDe(c)) return c;
  return Clase::Fuera;
}

Estado EstadoDeNombre(const std::string& n) {
  for (Estado e : {Estado::Pendiente, Estado::Aplicado, Estado::NoAplicado})
    if (n == NombreDe(e)) return e;
  return Estado::NoAplicado;
}

Cambio LeerCambio(const Sentencia& s) {
  Cambio c;
  int i = 0;
  c.numero = s.Entero(i++);
  c.hora = s.Entero(i++);
  c.clase = ClaseDeNombre(s.Texto(i++));
  c.usuario = s.Texto(i++);
  c.salida = static_cast<int>(s.Entero(i++));
  c.estado = EstadoDeNombre(s.Texto(i++));
  c.repeticion = s.Entero(i++) != 0;
  c.deshecho_por = s.EsNulo(i) ? -1 : s.Entero(i);
  ++i;
  c.deshace = s.EsNulo(i) ? -1 : s.Entero(i);
  ++i;
  c.antes_sha = s.Texto(i++);
  c.antes_tamano = s.Entero(i++);
  c.despues_sha = s.Texto(i++);
  c.despues_tamano = s.Entero(i++);
  c.pedidos_sha = s.Texto(i++);
  c.pedidos_tamano = s.Entero(i++);
  c.totales.atendidos = s.Entero(i++);
  c.totales.aceptados = s.Entero(i++);
  c.totales.rechazados = s.Entero(i++);
  c.totales.pasados = s.Entero(i++);
  c.totales.unidades = s.Entero(i++);
  c.totales.valor = s.Entero(i++);
  c.totales.cartas = s.Entero(i++);
  return c;
}

bool EnRed(const std::string& dir) {
  struct statfs fs {};
  if (sistema::DatosDeSistemaDeFicheros(dir.c_str(), &fs) != 0) return false;
  constexpr long kCifs = static_cast<long>(0xFF534D42), kSmb2 = static_cast<long>(0xFE534D42);
  const long tipo = static_cast<long>(fs.f_type);
  return tipo == NFS_SUPER_MAGIC || tipo == SMB_SUPER_MAGIC || tipo == kCifs || tipo == kSmb2;
}

// The mode and group the history's files take: the stock's, so that a
// colleague who may write the stock may write its history too.
struct Propiedad {
  mode_t modo = 0666;
  gid_t grupo = static_cast<gid_t>(-1);
};
Propiedad PropiedadDe(const std::string& stock) {
  Propiedad p;
  struct stat st {};
  if (sistema::DatosDeRuta(stock.c_str(), &st) == 0) {
    p.modo = st.st_mode & 0666;
    p.grupo = st.st_gid;
  } else {
    const mode_t m = sistema::CambiarMascara(0);
    sistema::CambiarMascara(m);
    p.modo = 0666 & ~m;
  }
  return p;
}

void Apropiar(int fd, const Propiedad& p, mode_t modo) {
  [[maybe_unused]] const int r = sistema::CambiarDueno(fd, static_cast<uid_t>(-1), p.grupo);
  sistema::CambiarPermisos(fd, modo);
}

// The folder of kept files, made with the stock's bits (and search where
// they read) and group.
Error CrearCopias(const std::string& copias, const Propiedad& p) {
  const mode_t modo = p.modo | ((p.modo & 0444) >> 2);
  if (sistema::CrearDirectorio(copias.c_str(), modo) != 0) {
    if (errno == EEXIST) return {};
    return ErrorDeSistema(errno);
  }
  const int fd = sistema::Abrir(copias.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return ErrorDeSistema(errno);
  Apropiar(fd, p, modo);
  sistema::CerrarDescriptor(fd);
  return {};
}

// Copies `de` into the new file `fd` (copy_file_range, falling back to
// read and write where it cannot be used).
int CopiarContenido(int origen, int destino) {
  for (;;) {
    const ssize_t n = sistema::CopiarRango(origen, destino, 1 << 30);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
    break;
  }
  char bloque[65536];
  for (;;) {
    const ssize_t n = sistema::Leer(origen, bloque, sizeof bloque);
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (sistema::EscribirTodo(destino, bloque, static_cast<std::size_t>(n)) != 0) return -1;
  }
}

// Keeps `ruta` as `destino` in the folder: a hard link where it may be
// made, else a copy through a temporary that is renamed into place.
Error Conservar(const std::string& ruta, const std::string& destino, bool enlazar,
                const Propiedad& p) {
  struct stat st {};
  if (sistema::DatosDeRuta(destino.c_str(), &st) == 0) return {};
  if (enlazar && sistema::Enlazar(ruta.c_str(), destino.c_str()) == 0) return {};
  if (enlazar && errno == EEXIST) return {};
  std::string temporal = reemplazo::Plantilla(destino);
  const int fd = sistema::CrearTemporal(temporal.data());
  if (fd < 0) return ErrorDeSistema(errno);
  Apropiar(fd, p, p.modo);
  const int origen = sistema::Abrir(ruta.c_str(), O_RDONLY);
  int fallo = origen < 0 ? errno : 0;
  if (fallo == 0 && CopiarContenido(origen, fd) != 0) fallo = errno;
  if (origen >= 0) sistema::CerrarDescriptor(origen);
  if (fallo == 0 && sistema::Sincronizar(fd) != 0 && errno != EINVAL) fallo = errno;
  if (sistema::CerrarDescriptor(fd) != 0 && fallo == 0) fallo = errno;
  if (fallo == 0 && sistema::Renombrar(temporal.c_str(), destino.c_str()) != 0) fallo = errno;
  if (fallo != 0) {
    sistema::Borrar(temporal.c_str());
    return ErrorDeSistema(fallo);
  }
  return {};
}

// Removes the temporaries that a stopped copy left in the folder of kept
// files. None of them is ever the only copy of a stock: each is made while
// the file it copies still has its own name. A folder not made yet holds
// none.
Error BarrerCopias(const std::string& copias) {
  DIR* dir = sistema::AbrirDirectorio(copias.c_str());
  if (dir == nullptr) return errno == ENOENT ? Error{} : ErrorDeSistema(errno);
  const int dfd = ::dirfd(dir);
  int fallo = 0;
  while (const dirent* e = sistema::LeerDirectorio(dir))
    if (reemplazo::EsTemporal(e->d_name) && sistema::BorrarEn(dfd, e->d_name, 0) != 0 &&
        errno != ENOENT) {
      fallo = errno;
      break;
    }
  sistema::CerrarDirectorio(dir);
  return fallo != 0 ? ErrorDeSistema(fallo) : Error{};
}

}  // namespace

const char* NombreDe(Clase c) {
  switch (c) {
    case Clase::Ejecucion:
      return "ejecucion";
    case Clase::Importacion:
      return "importacion";
    case Clase::Deshacer:
      return "deshacer";
    case Clase::Fuera:
      return "fuera";
    case Clase::Primera:
      return "primera";
  }
  return "fuera";
}

const char* NombreDe(Estado e) {
  switch (e) {
    case Estado::Pendiente:
      return "pendiente";
    case Estado::Aplicado:
      return "aplicado";
    case Estado::NoAplicado:
      return "no_aplicado";
  }
  return "no_aplicado";
}

Rutas RutasDe(const std::string& stock) {
  // Beside the file the stock's links lead to, as the backup.
  const std::string dir = reemplazo::Directorio(reemplazo::JuntoA(stock));
  Rutas r;
  r.base = dir + "/" + kBase;
  r.wal = r.base + "-wal";
  r.shm = r.base + "-shm";
  r.copias = dir + "/" + kCopias;
  return r;
}

std::vector<std::string> FicherosDeLaHistoria(const std::string& stock) {
  const Rutas r = RutasDe(stock);
  return {r.base, r.wal, r.shm, r.copias};
}

std::string UsuarioActual() {
  const uid_t uid = sistema::UsuarioEfectivo();
  passwd pw{};
  passwd* hallado = nullptr;
  char buf[1024];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &hallado) == 0 && hallado != nullptr)
    return hallado->pw_name;
  return std::to_string(uid);
}

Historia::~Historia() {
  if (db_ != nullptr) Sql().close_v2(db_);
}

Error Historia::Ejecutar(const char* sql) {
  char* mensaje = nullptr;
  const int rc = Sql().exec(db_, sql, nullptr, nullptr, &mensaje);
  Sql().free(mensaje);
  return ErrorDe(db_, rc);
}

std::unique_ptr<Historia> Historia::Abrir(const std::string& stock, Modo modo, Error& error) {
  if (std::string motivo; !CargarSqlite(motivo)) {
    error = {Problema::Otro, 0, motivo};
    return nullptr;
  }
  std::unique_ptr<Historia> h(new Historia);
  h->rutas_ = RutasDe(stock);
  h->red_ = EnRed(reemplazo::Directorio(h->rutas_.base));
  const bool escribir = modo == Modo::Escritura;
  error = h->PrepararFichero(stock, escribir);
  if (!error) error = h->Conectar(escribir);
  if (!error) error = h->nueva_ ? h->Crear() : h->Reconocer(escribir);
  if (!error && escribir) error = h->PrepararEscritura();
  if (error) return nullptr;
  return h;
}

// The database file, made here when a writer finds none, so that it takes
// the stock's mode and group (SQLite gives its -wal and -shm files the
// database's); and the folder of kept files.
Error Historia::PrepararFichero(const std::string& stock, bool escribir) {
  const Rutas& r = rutas_;
  struct stat st {};
  if (sistema::DatosDeRuta(r.base.c_str(), &st) != 0) {
    if (errno != ENOENT) return ErrorDeSistema(errno);
    if (!escribir) return {Problema::NoExiste, ENOENT, std::strerror(ENOENT)};
    const Propiedad p = PropiedadDe(stock);
    const int fd = sistema::Abrir(r.base.c_str(), O_WRONLY | O_CREAT | O_EXCL, p.modo);
    if (fd < 0) return ErrorDeSistema(errno);
    Apropiar(fd, p, p.modo);
    sistema::CerrarDescriptor(fd);
    nueva_ = true;
  } else if (!S_ISREG(st.st_mode)) {
    return {Problema::Ajena, 0, "not a regular file"};
  }
  if (escribir) return CrearCopias(r.copias, PropiedadDe(stock));
  return {};
}

// The connection, its settings, and whether a database that exists is
// still one a killed run left before its first commit.
Error Historia::Conectar(bool escribir) {
  EncaminarLlamadasDeSqlite();
  const int banderas = (escribir ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = Sql().open_v2(rutas_.base.c_str(), &db_, banderas, nullptr);
  if (rc != SQLITE_OK) return ErrorDe(db_, rc);
  Sql().busy_timeout(db_, 2000);
  // The log is folded into the database by the automatic checkpoint, not
  // at every close: a close costs no flush.
  Sql().db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // A small page cache: the history is read a few rows at a time.
  if (Error e = Ejecutar("PRAGMA cache_size = -256")) return e;
  // A database that a killed run left before its first commit (no mark,
  // no table) is made again.
  if (!nueva_ && escribir) {
    Sentencia id(db_,
                 "SELECT (SELECT application_id FROM pragma_application_id) = 0 AND "
                 "(SELECT count(*) FROM sqlite_master) = 0");
    if (id.Paso() && id.Entero(0) == 1) nueva_ = true;
  }
  return {};
}

// The mark and the tables in one transaction: a crash leaves all or
// nothing of them.
Error Historia::Crear() {
  const std::string crear =
      std::string(red_ ? "PRAGMA journal_mode = DELETE;" : "PRAGMA journal_mode = WAL;") +
      "BEGIN; PRAGMA application_id = " + std::to_string(kAplicacion) +
      "; PRAGMA user_version = " + std::to_string(kVersion) + ";" + kEsquema + "COMMIT;";
  return Ejecutar(crear.c_str());
}

// An existing database: this program's mark and version; for a writer,
// its journal mode and a quick check of its pages.
Error Historia::Reconocer(bool escribir) {
  Sentencia id(db_, "PRAGMA application_id");
  if (!id.Paso()) {
    Error e = id.Resultado();
    return e ? e : Error{Problema::Danada, 0, "no application id"};
  }
  if (const std::int64_t aplicacion = id.Entero(0); aplicacion != kAplicacion)
    return {Problema::Ajena, 0, "application_id " + std::to_string(aplicacion)};
  Sentencia version(db_, "PRAGMA user_version");
  if (!version.Paso() || version.Entero(0) != kVersion) {
    Error e = version.Resultado();
    return e ? e : Error{Problema::Ajena, 0, "user_version"};
  }
  if (!escribir) return {};
  if (Error e = Ejecutar(red_ ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL"))
    return e;
  Sentencia control(db_, "PRAGMA quick_check");
  if (!control.Paso()) {
    Error e = control.Resultado();
    return e ? e : Error{Problema::Danada, 0, "quick_check"};
  }
  if (const std::string visto = control.Texto(0); visto != "ok")
    return FalloDelControl(db_, visto);
  return {};
}

// Full flushes, and the write lock taken and given back at once: a
// history that another program holds is found here, not at the end of a
// run.
Error Historia::PrepararEscritura() {
  if (Error e = Ejecutar("PRAGMA synchronous = FULL")) return e;
  if (Error e = Ejecutar("BEGIN IMMEDIATE; ROLLBACK")) {
    Ejecutar("ROLLBACK");
    return e;
  }
  return {};
}

std::vector<Cambio> Historia::Cambios(std::int64_t desde, std::int64_t hasta) {
  std::vector<Cambio> r;
  Sentencia s(db_, std::string("SELECT ") + kColumnas +
                       " FROM cambios WHERE hora BETWEEN ?1 AND ?2 ORDER BY numero");
  s.Entero(1, desde).Entero(2, hasta);
  while (s.Paso()) r.push_back(LeerCambio(s));
  Recordar(s.Resultado());
  return r;
}

std::optional<Cambio> Historia::CambioNumero(std::int64_t numero) {
  Sentencia s(db_, std::string("SELECT ") + kColumnas + " FROM cambios WHERE numero = ?1");
  s.Entero(1, numero);
  if (!s.Paso()) {
    Recordar(s.Resultado());
    return std::nullopt;
  }
  return LeerCambio(s);
}

std::vector<FilaProducto> Historia::Productos(std::int64_t cambio) {
  std::vector<FilaProducto> r;
  Sentencia s(db_,
              "SELECT cambio, codigo, nombre, precio, minimo, antes, despues, unidades, "
              "aceptados, rechazados FROM productos WHERE cambio = ?1 ORDER BY codigo");
  s.Entero(1, cambio);
  while (s.Paso()) {
    FilaProducto f;
    f.cambio = s.Entero(0);
    f.codigo = static_cast<int>(s.Entero(1));
    f.nombre = s.Texto(2);
    f.precio = static_cast<int>(s.Entero(3));
    f.minimo = static_cast<int>(s.Entero(4));
    f.antes = static_cast<int>(s.Entero(5));
    f.despues = static_cast<int>(s.Entero(6));
    f.unidades = s.Entero(7);
    f.aceptados = s.Entero(8);
    f.rechazados = s.Entero(9);
    r.push_back(f);
  }
  Recordar(s.Resultado());
  return r;
}

std::vector<FilaCliente> Historia::Clientes(std::int64_t cambio) {
  std::vector<FilaCliente> r;
  Sentencia s(db_,
              "SELECT cambio, numero, nombre, aceptados, rechazados, unidades FROM clientes "
              "WHERE cambio = ?1 ORDER BY numero");
  s.Entero(1, cambio);
  while (s.Paso()) {
    FilaCliente f;
    f.cambio = s.Entero(0);
    f.numero = static_cast<int>(s.Entero(1));
    f.nombre = s.Texto(2);
    f.aceptados = s.Entero(3);
    f.rechazados = s.Entero(4);
    f.unidades = s.Entero(5);
    r.push_back(f);
  }
  Recordar(s.Resultado());
  return r;
}

std::optional<Cambio> Historia::Ultimo() {
  Sentencia s(db_, std::string("SELECT ") + kColumnas +
                       " FROM cambios WHERE estado = 'aplicado' ORDER BY numero DESC LIMIT 1");
  if (!s.Paso()) {
    Recordar(s.Resultado());
    return std::nullopt;
  }
  return LeerCambio(s);
}

std::optional<Cambio> Historia::YaAplicados(std::int64_t tamano, const std::string& sha) {
  Sentencia s(db_, std::string("SELECT ") + kColumnas +
                       " FROM cambios WHERE estado = 'aplicado' AND clase IN ('ejecucion', "
                       "'primera') AND deshecho_por IS NULL AND pedidos_sha = ?1 AND "
                       "pedidos_tamano = ?2 ORDER BY numero DESC LIMIT 1");
  s.Texto(1, sha).Entero(2, tamano);
  if (!s.Paso()) {
    Recordar(s.Resultado());
    return std::nullopt;
  }
  return LeerCambio(s);
}

std::string Historia::Integridad() {
  Sentencia s(db_, "PRAGMA integrity_check");
  std::string r;
  while (s.Paso())
    if (s.Texto(0) != "ok") r += (r.empty() ? "" : "; ") + s.Texto(0);
  if (const Error e = s.Resultado()) r = e.detalle;
  return r;
}

namespace {

// A kept file's path when it is there. A file that cannot be looked at
// for another reason than its absence is taken as there: its read then
// says why.
std::string SiEsta(const std::string& ruta) {
  struct stat st {};
  return sistema::DatosDeRuta(ruta.c_str(), &st) == 0 || errno != ENOENT ? ruta : "";
}

}  // namespace

std::string Historia::Conservado(const std::string& sha) {
  return sha.empty() ? "" : SiEsta(rutas_.copias + "/almacen-" + sha + ".dat");
}

std::string Historia::ConservadoPedidos(const std::string& sha) {
  return sha.empty() ? "" : SiEsta(rutas_.copias + "/pedidos-" + sha + ".dat");
}

Error Historia::ConservarStock(const std::string& ruta, const std::string& sha, bool sincronizar) {
  if (Error e =
          Conservar(ruta, rutas_.copias + "/almacen-" + sha + ".dat", true, PropiedadDe(ruta)))
    return e;
  if (!sincronizar) return {};
  if (const reemplazo::Fallo f = reemplazo::SincronizarDirectorio(rutas_.copias))
    return ErrorDeSistema(f.numero);
  return {};
}

Error Historia::ConservarPedidos(int origen, const std::string& sha) {
  // A copy: the orders file is often rewritten in place.
  const std::string destino = rutas_.copias + "/pedidos-" + sha + ".dat";
  struct stat st {};
  if (sistema::DatosDeRuta(destino.c_str(), &st) == 0) return {};
  std::string temporal = reemplazo::Plantilla(destino);
  const int fd = sistema::CrearTemporal(temporal.data());
  if (fd < 0) return ErrorDeSistema(errno);
  const Propiedad p = PropiedadDe(rutas_.base);
  Apropiar(fd, p, p.modo);
  int fallo = 0;
  off_t desde = 0;
  for (;;) {
    const ssize_t n = sistema::CopiarRangoDesde(origen, &desde, fd, 1 << 30);
    if (n > 0) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // Where the kernel cannot copy between these files: by hand.
      char bloque[65536];
      for (;;) {
        const ssize_t leidos = sistema::LeerEn(origen, bloque, sizeof bloque, desde);
        if (leidos < 0) fallo = errno;
        if (leidos <= 0) break;
        desde += leidos;
        if (sistema::EscribirTodo(fd, bloque, static_cast<std::size_t>(leidos)) != 0) {
          fallo = errno;
          break;
        }
      }
    } else if (n < 0) {
      fallo = errno;
    }
    break;
  }
  // Flushed before it takes its name, so that a power cut never leaves
  // that name on a copy whose bytes did not reach the disk.
  if (fallo == 0 && sistema::Sincronizar(fd) != 0 && errno != EINVAL) fallo = errno;
  if (sistema::CerrarDescriptor(fd) != 0 && fallo == 0) fallo = errno;
  if (fallo == 0 && sistema::Renombrar(temporal.c_str(), destino.c_str()) != 0) fallo = errno;
  if (fallo != 0) {
    sistema::Borrar(temporal.c_str());
    return ErrorDeSistema(fallo);
  }
  return {};
}

Error Historia::Registrar(Cambio& c, const std::vector<FilaProducto>& productos,
                          const std::vector<FilaCliente>& clientes) {
  if (Error e = Ejecutar("BEGIN IMMEDIATE")) return e;
  auto deshacer = [this](Error e) {
    Ejecutar("ROLLBACK");
    return e;
  };
  {
    Sentencia n(db_, "SELECT coalesce(max(numero) + 1, 0) FROM cambios");
    if (!n.Paso()) return deshacer(n.Resultado());
    c.numero = n.Entero(0);
  }
  Sentencia s(db_, std::string("INSERT INTO cambios(") + kColumnas +
                       ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                       "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)");
  s.Entero(1, c.numero).Entero(2, c.hora).Texto(3, NombreDe(c.clase)).Texto(4, c.usuario);
  s.Entero(5, c.salida).Texto(6, NombreDe(c.estado)).Entero(7, c.repeticion ? 1 : 0);
  if (c.deshecho_por >= 0)
    s.Entero(8, c.deshecho_por);
  else
    s.Nulo(8);
  if (c.deshace >= 0)
    s.Entero(9, c.deshace);
  else
    s.Nulo(9);
  s.Texto(10, c.antes_sha).Entero(11, c.antes_tamano).Texto(12, c.despues_sha);
  s.Entero(13, c.despues_tamano).Texto(14, c.pedidos_sha).Entero(15, c.pedidos_tamano);
  const Totales& t = c.totales;
  s.Entero(16, t.atendidos).Entero(17, t.aceptados).Entero(18, t.rechazados);
  s.Entero(19, t.pasados).Entero(20, t.unidades).Entero(21, t.valor).Entero(22, t.cartas);
  if (Error e = s.Hacer()) return deshacer(e);

  Sentencia p(db_,
              "INSERT INTO productos(cambio, codigo, nombre, precio, minimo, antes, despues, "
              "unidades, aceptados, rechazados) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  for (const FilaProducto& f : productos) {
    p.Reiniciar();
    p.Entero(1, c.numero).Entero(2, f.codigo).Bytes(3, f.nombre).Entero(4, f.precio);
    p.Entero(5, f.minimo).Entero(6, f.antes).Entero(7, f.despues).Entero(8, f.unidades);
    p.Entero(9, f.aceptados).Entero(10, f.rechazados);
    if (Error e = p.Hacer()) return deshacer(e);
  }
  Sentencia k(db_,
              "INSERT INTO clientes(cambio, numero, nombre, aceptados, rechazados, unidades) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  for (const FilaCliente& f : clientes) {
    k.Reiniciar();
    k.Entero(1, c.numero).Entero(2, f.numero).Bytes(3, f.nombre).Entero(4, f.aceptados);
    k.Entero(5, f.rechazados).Entero(6, f.unidades);
    if (Error e = k.Hacer()) return deshacer(e);
  }
  if (Error e = Ejecutar("COMMIT")) return deshacer(e);
  return {};
}

namespace {

// The marks an applied undo sets: every change it undoes is undone by it,
// and the changes an undone undo had undone are back.
Error MarcarDeshechos(sqlite3* db, std::int64_t deshacer, std::int64_t desde) {
  Sentencia vuelven(db,
                    "UPDATE cambios SET deshecho_por = NULL WHERE deshecho_por IN (SELECT numero "
                    "FROM cambios WHERE clase = 'deshacer' AND estado = 'aplicado' AND "
                    "deshecho_por IS NULL AND numero >= ?1 AND numero < ?2)");
  vuelven.Entero(1, desde).Entero(2, deshacer);
  if (Error e = vuelven.Hacer()) return e;
  Sentencia s(db,
              "UPDATE cambios SET deshecho_por = ?2 WHERE numero >= ?1 AND numero < ?2 AND "
              "estado = 'aplicado' AND deshecho_por IS NULL");
  s.Entero(1, desde).Entero(2, deshacer);
  return s.Hacer();
}

}  // namespace

Error Historia::MarcarAplicado(std::int64_t numero) {
  // Not flushed in WAL: a lost mark leaves the change pending, which the
  // next start settles by the stock on disk.
  if (!red_)
    if (Error e = Ejecutar("PRAGMA synchronous = NORMAL")) return e;
  Error e = Ejecutar("BEGIN IMMEDIATE");
  if (!e) {
    Sentencia s(db_, "UPDATE cambios SET estado = 'aplicado' WHERE numero = ?1");
    s.Entero(1, numero);
    e = s.Hacer();
  }
  if (!e) {
    const std::optional<Cambio> c = CambioNumero(numero);
    if (c && c->clase == Clase::Deshacer && c->deshace >= 0)
      e = MarcarDeshechos(db_, numero, c->deshace);
  }
  if (!e) e = Ejecutar("COMMIT");
  if (e) Ejecutar("ROLLBACK");
  if (!red_) Ejecutar("PRAGMA synchronous = FULL");
  return e;
}

Error Historia::Asentar(const Estado0& ahora) {
  if (Error e = BarrerCopias(rutas_.copias)) return e;
  std::vector<Cambio> pendientes;
  {
    Sentencia s(db_, std::string("SELECT ") + kColumnas +
                         " FROM cambios WHERE estado = 'pendiente' ORDER BY numero");
    while (s.Paso()) pendientes.push_back(LeerCambio(s));
    if (Error e = s.Resultado()) return e;
  }
  for (const Cambio& p : pendientes) {
    const bool aplicado = p.antes_sha == p.despues_sha || ahora.sha == p.despues_sha;
    if (aplicado) {
      if (Error e = MarcarAplicado(p.numero)) return e;
      if (!ahora.copia_destino.empty() && !p.antes_sha.empty())
        if (const std::string kept = Conservado(p.antes_sha); !kept.empty())
          if (Error e = PonerCopia(kept, ahora.copia_destino)) return e;
    } else {
      Sentencia s(db_, "UPDATE cambios SET estado = 'no_aplicado' WHERE numero = ?1");
      s.Entero(1, p.numero);
      if (Error e = s.Hacer()) return e;
    }
  }

  Sentencia cuenta(db_, "SELECT count(*) FROM cambios");
  if (!cuenta.Paso()) return cuenta.Resultado();
  const bool vacia = cuenta.Entero(0) == 0;
  const std::optional<Cambio> ultimo = Ultimo();
  if (!vacia && ultimo && ultimo->despues_sha == ahora.sha) return {};

  Cambio c;
  c.hora = sistema::Ahora();
  c.usuario = UsuarioActual();
  c.estado = Estado::Aplicado;
  c.despues_sha = ahora.sha;
  c.despues_tamano = ahora.tamano;
  if (vacia) {
    // The first start: what it finds. The backup is kept, so that change
    // 0 can be undone; the orders named by the stock's tag are the last
    // run's, so that they are recognised at once.
    c.clase = Clase::Primera;
    std::string sha;
    std::int64_t tamano = -1;
    if (!ahora.copia.empty() && HuellaDeFichero(ahora.copia, sha, tamano)) {
      c.antes_sha = sha;
      c.antes_tamano = tamano;
      if (Error e = ConservarStock(ahora.copia, sha); e && e.numero != ENOENT) return e;
    }
    c.pedidos_sha = ahora.pedidos_sha;
    c.pedidos_tamano = ahora.pedidos_sha.empty() ? -1 : ahora.pedidos_tamano;
    if (ahora.pedidos_hora != 0) c.hora = ahora.pedidos_hora;
  } else {
    // A stock that matches no recorded "after": a change made outside.
    c.clase = Clase::Fuera;
    if (ultimo) {
      c.antes_sha = ultimo->despues_sha;
      c.antes_tamano = ultimo->despues_tamano;
    }
  }
  // (A stock removed since it was read is not kept.)
  if (!ahora.sha.empty())
    if (Error e = ConservarStock(ahora.stock, ahora.sha); e && e.numero != ENOENT) return e;
  // Each product's stock before and after, as for any change.
  const std::string ruta_antes =
      vacia ? (c.antes_sha.empty() ? "" : ahora.copia) : Conservado(c.antes_sha);
  const TablaAlmacen antes = CargarStock(ruta_antes);
  const TablaAlmacen despues =
      ahora.tabla != nullptr ? *ahora.tabla : CargarStock(ahora.sha.empty() ? "" : ahora.stock);
  return Registrar(c, FilasEntre(antes, despues), {});
}

Error PonerCopia(const std::string& kept, const std::string& copia) {
  // A second name of the kept file under the copy's pattern, renamed over
  // the copy: a crash leaves the earlier copy or this one; a leftover
  // name is not the only name of its file, so the next load removes it.
  struct stat a {
  }, b{};
  if (sistema::DatosDeRuta(kept.c_str(), &a) == 0 && sistema::DatosDeRuta(copia.c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return {};
  static const char kLetras[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t semilla = sistema::Nanosegundos() ^ static_cast<std::uint64_t>(sistema::Proceso());
  std::string enlace;
  for (int intento = 0;; ++intento) {
    enlace = reemplazo::Plantilla(copia);
    for (std::size_t i = enlace.size() - 6; i < enlace.size(); ++i) {
      semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
      enlace[i] = kLetras[(semilla >> 33) % (sizeof kLetras - 1)];
    }
    if (sistema::Enlazar(kept.c_str(), enlace.c_str()) == 0) break;
    if (errno != EEXIST || intento == 100) return ErrorDeSistema(errno);
  }
  const int e = sistema::Renombrar(enlace.c_str(), copia.c_str()) == 0 ? 0 : errno;
  // A rename between two names of one file (the copy is already the kept
  // stock) changes nothing and leaves both names: the link goes either way.
  sistema::Borrar(enlace.c_str());
  if (e != 0) return ErrorDeSistema(e);
  if (const reemplazo::Fallo f = reemplazo::SincronizarDirectorio(reemplazo::Directorio(copia)))
    return ErrorDeSistema(f.numero);
  return {};
}

Error Historia::Apartar(const std::string& stock, std::string& apartado) {
  const Rutas r = RutasDe(stock);
  const std::time_t t = static_cast<std::time_t>(sistema::Ahora());
  std::tm tm{};
  char sello[32] = "0";
  if (sistema::HoraDesglosada(t, &tm) != nullptr) std::strftime(sello, sizeof sello, "%Y%m%d-%H%M%S", &tm);
  apartado = r.base + ".danada-" + sello;
  if (sistema::Renombrar(r.base.c_str(), apartado.c_str()) != 0) return ErrorDeSistema(errno);
  for (const std::string* f : {&r.wal, &r.shm}) {
    const std::string nuevo = apartado + f->substr(r.base.size());
    if (sistema::Renombrar(f->c_str(), nuevo.c_str()) != 0 && errno != ENOENT)
      return ErrorDeSistema(errno);
  }
  if (const reemplazo::Fallo f = reemplazo::SincronizarDirectorio(reemplazo::Directorio(r.base)))
    return ErrorDeSistema(f.numero);
  return {};
}

Error Historia::Podar(std::int64_t hora, std::int64_t& ficheros, std::int64_t& bytes) {
  ficheros = bytes = 0;
  // What the changes since `hora` still need, and the stock now.
  std::set<std::string> necesarios;
  {
    Sentencia s(db_,
                "SELECT antes_sha, despues_sha, pedidos_sha FROM cambios WHERE hora >= ?1 OR "
                "numero = (SELECT max(numero) FROM cambios WHERE estado = 'aplicado')");
    s.Entero(1, hora);
    while (s.Paso())
      for (int i = 0; i < 3; ++i) necesarios.insert(s.Texto(i));
    if (Error e = s.Resultado()) return e;
  }
  std::set<std::string> viejos;
  {
    Sentencia s(db_, "SELECT antes_sha, despues_sha, pedidos_sha FROM cambios WHERE hora < ?1");
    s.Entero(1, hora);
    while (s.Paso())
      for (int i = 0; i < 3; ++i) viejos.insert(s.Texto(i));
    if (Error e = s.Resultado()) return e;
  }
  for (const std::string& sha : viejos) {
    if (sha.empty() || necesarios.count(sha)) continue;
    for (const std::string& ruta : {Conservado(sha), ConservadoPedidos(sha)}) {
      if (ruta.empty()) continue;
      struct stat st {};
      if (sistema::DatosDeRuta(ruta.c_str(), &st) != 0) continue;
      if (sistema::Borrar(ruta.c_str()) != 0) return ErrorDeSistema(errno);
      ++ficheros;
      // A hard link of a file that has other names frees nothing.
      if (st.st_nlink == 1) bytes += st.st_size;
    }
  }
  if (ficheros > 0)
    if (const reemplazo::Fallo f = reemplazo::SincronizarDirectorio(rutas_.copias))
      return ErrorDeSistema(f.numero);
  return {};
}

}  // namespace historia
