// The history beside the stock: every change to the stock file, whoever
// made it (a run of almacen, importar, deshacer, or a change made outside
// the programs), with what a report needs later without the files of that
// day: the totals of a run, each product's and each seen client's rows.
//
// It lives in an SQLite database beside the resolved stock file
// (".Almacen.historia", with its "-wal" and "-shm"), and the stocks that
// changes started from and the orders files that runs applied are kept in a
// folder beside it (".Almacen.copias/"), named by their SHA-256.
//
// Every writing call is made while the caller holds the run's lock on the
// stock. A change is committed as pending before the stock file's rename
// and marked applied after the rename and the directory flush; the next
// start (under the lock) settles a pending change by the SHA-256 of the
// stock on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/producto.h"

struct sqlite3;

namespace historia {

// ---- The files ----------------------------------------------------------------

// The paths of the history's files for a stock path (links followed).
struct Rutas {
  std::string base;    // the database
  std::string wal;     // its write-ahead log
  std::string shm;     // its shared memory index
  std::string copias;  // the folder of kept stocks and orders files
};
Rutas RutasDe(const std::string& stock);
// The same as a list, for the check that the printer or the supply letters
// are none of the run's files.
std::vector<std::string> FicherosDeLaHistoria(const std::string& stock);

// ---- What it records ----------------------------------------------------------

enum class Clase : std::uint8_t { Ejecucion, Importacion, Deshacer, Fuera, Primera };
enum class Estado : std::uint8_t { Pendiente, Aplicado, NoAplicado };

// The words stored for them (and shown by historial's CSV).
const char* NombreDe(Clase c);
const char* NombreDe(Estado e);

// The totals of a run; zero for the other kinds.
struct Totales {
  std::int64_t atendidos = 0;  // orders for a product of the table
  std::int64_t aceptados = 0;
  std::int64_t rechazados = 0;
  std::int64_t pasados = 0;   // orders whose code is outside 1..100
  std::int64_t unidades = 0;  // units out with the accepted orders
  std::int64_t valor = 0;     // the accepted orders at their price, exact
  std::int64_t cartas = 0;    // supply letters written
};

struct Cambio {
  std::int64_t numero = 0;
  std::int64_t hora = 0;  // seconds since 1970
  Clase clase = Clase::Ejecucion;
  std::string usuario;
  int salida = 0;  // the exit status of the command that made it
  Estado estado = Estado::Pendiente;
  bool repeticion = false;         // applied again at the guard's warning
  std::int64_t deshecho_por = -1;  // the undo that undid it; -1 none
  std::int64_t deshace = -1;       // for an undo: the change it undid
  // The stock before and after (SHA-256 in lower-case hex, and size).
  std::string antes_sha;
  std::int64_t antes_tamano = -1;  // -1: there was no stock
  std::string despues_sha;
  std::int64_t despues_tamano = -1;
  // For a run: the orders file it applied.
  std::string pedidos_sha;
  std::int64_t pedidos_tamano = -1;  // -1: none
  Totales totales;
};

struct FilaProducto {
  std::int64_t cambio = 0;
  int codigo = 0;
  std::string nombre;  // code page 437 bytes
  int precio = 0;
  int minimo = 0;
  int antes = 0;
  int despues = 0;
  std::int64_t unidades = 0;
  std::int64_t aceptados = 0;
  std::int64_t rechazados = 0;
};

struct FilaCliente {
  std::int64_t cambio = 0;
  int numero = 0;
  std::string nombre;  // code page 437 bytes
  std::int64_t aceptados = 0;
  std::int64_t rechazados = 0;
  std::int64_t unidades = 0;
};

// ---- Failures -----------------------------------------------------------------

enum class Problema : std::uint8_t {
  Ninguno,
  NoExiste,   // no history yet (only when opened without creating)
  Acceso,     // cannot be opened or written (permissions, read-only)
  Ajena,      // a file of that name that is not this program's history
  Danada,     // fails its integrity check, or is not a database
  Bloqueada,  // another process holds the database's own lock
  Llena,      // the file system is full
  Otro,
};
struct Error {
  Problema problema = Problema::Ninguno;
  int numero = 0;       // errno where the system said why, else 0
  std::string detalle;  // SQLite's words, for a message
  explicit operator bool() const { return problema != Problema::Ninguno; }
};

// ---- The history --------------------------------------------------------------

class Historia {
 public:
  enum class Modo : std::uint8_t {
    Lectura,    // read only: comprobar, historial, diferencias, informe
    Escritura,  // under the run's lock; created when missing
  };
  // Opens the history of the stock `stock`. In Escritura, a missing one
  // is created (the database and the folder with the stock's mode and
  // group) and its integrity checked. Null with `error` set on failure.
  static std::unique_ptr<Historia> Abrir(const std::string& stock, Modo modo, Error& error);
  ~Historia();
  Historia(const Historia&) = delete;
  Historia& operator=(const Historia&) = delete;

  const Rutas& rutas() const { return rutas_; }
  // Whether Abrir found no history and made a new one.
  bool nueva() const { return nueva_; }

  // ---- Reading (the read API) ----
  // A read that fails returns what it read before (nothing, or no change)
  // and leaves its failure here, the first one since the history was
  // opened.
  const Error& FalloDeLectura() const { return lectura_; }
  // The changes whose time lies in [desde, hasta], oldest first.
  std::vector<Cambio> Cambios(std::int64_t desde = INT64_MIN, std::int64_t hasta = INT64_MAX);
  std::optional<Cambio> CambioNumero(std::int64_t numero);
  std::vector<FilaProducto> Productos(std::int64_t cambio);
  std::vector<FilaCliente> Clientes(std::int64_t cambio);
  // The last applied change: the one whose "after" is the stock now.
  std::optional<Cambio> Ultimo();
  // The last applied run (or first start) that applied this orders file
  // and was not undone.
  std::optional<Cambio> YaAplicados(std::int64_t tamano, const std::string& sha);
  // The whole database checked (PRAGMA integrity_check): "" when sound,
  // else what it found.
  std::string Integridad();
  // Where a kept file lies, by its SHA-256; "" when not kept (or pruned).
  std::string Conservado(const std::string& sha);
  std::string ConservadoPedidos(const std::string& sha);

  // ---- Writing (under the run's lock) ----
  // Keeps the file `ruta` (of SHA-256 `sha`) in the folder: a hard link,
  // a copy where the file system has none. Then flushes the folder.
  // `sincronizar` false: the folder is not flushed (a stock that is still
  // on disk under its own name).
  Error ConservarStock(const std::string& ruta, const std::string& sha, bool sincronizar = true);
  // The orders file is copied from the descriptor `fd`, open on it, from
  // its start (copy_file_range at explicit offsets: the descriptor's
  // position is left alone).
  Error ConservarPedidos(int fd, const std::string& sha);
  // Records a change with its rows, in one transaction, flushed to disk.
  // Its number is set. A pending change must be committed before the
  // stock file's rename.
  Error Registrar(Cambio& c, const std::vector<FilaProducto>& productos,
                  const std::vector<FilaCliente>& clientes);
  // Marks a pending change applied (not flushed: a mark lost in a crash
  // leaves the change pending, and the next start settles it).
  Error MarcarAplicado(std::int64_t numero);
  // Settles every pending change by the stock on disk (`sha` of what it
  // holds now; "" when there is none), then records a stock that matches
  // no recorded "after" as a change made outside. With no change at all,
  // records change 0 (the first start). `copia` is Almacen.bak's path.
  struct Estado0 {
    std::string stock;  // the stock file
    std::string sha;    // of the stock now
    std::int64_t tamano = -1;
    // The stock loaded, when the caller has it (else the file is read).
    const TablaAlmacen* tabla = nullptr;
    std::string copia;  // Almacen.bak, when there is one
    // Where Almacen.bak belongs: a pending change settled as applied puts
    // the stock it started from there (the run that made it stopped
    // before it could).
    std::string copia_destino;
    std::string pedidos_sha;  // from the stock's tag
    std::int64_t pedidos_tamano = -1;
    std::int64_t pedidos_hora = 0;
  };
  Error Asentar(const Estado0& ahora);
  // Sets the damaged history aside (renamed beside it with the time) and
  // returns the new name.
  static Error Apartar(const std::string& stock, std::string& apartado);
  // Removes the kept files that only changes older than `hora` need;
  // counts the files and bytes freed.
  Error Podar(std::int64_t hora, std::int64_t& ficheros, std::int64_t& bytes);

 private:
  Historia() = default;
  Error Ejecutar(const char* sql);
  // The steps of Abrir, in order.
  Error PrepararFichero(const std::string& stock, bool escribir);
  Error Conectar(bool escribir);
  Error Crear();
  Error Reconocer(bool escribir);
  Error PrepararEscritura();
  void Recordar(const Error& e) {
    if (e && !lectura_) lectura_ = e;
  }
  sqlite3* db_ = nullptr;
  Error lectura_;
  Rutas rutas_;
  bool nueva_ = false;
  bool red_ = false;  // on a network file system: a rollback journal
};

struct CuentasDeEjecucion;
// A run's rows from its counts and the table it writes back: every used
// slot, and every client seen.
void FilasDeLaEjecucion(const CuentasDeEjecucion& cuentas, const TablaAlmacen& despues,
                        std::vector<FilaProducto>& productos, std::vector<FilaCliente>& clientes);
// The product rows of a change between two stocks: every used slot of
// either (a code's last record, as the load takes it).
std::vector<FilaProducto> FilasEntre(const TablaAlmacen& antes, const TablaAlmacen& despues);
std::vector<FilaProducto> FilasEntre(std::string_view antes, std::string_view despues);
// A stock file loaded as the load does it, read in 64 KiB blocks; every
// slot free when it cannot be read.
TablaAlmacen CargarStock(const std::string& ruta);
// Reads a whole file; false with errno set when it cannot.
bool LeerTodo(const std::string& ruta, std::string& bytes);

// Puts a second name of `kept` in the place of `copia` (Almacen.bak),
// crash-safe.
Error PonerCopia(const std::string& kept, const std::string& copia);

// The user name of the effective user (its number when it has none).
std::string UsuarioActual();
// The SHA-256 and size of a file, read in 64 KiB blocks; false when it
// cannot be read (errno set).
bool HuellaDeFichero(const std::string& ruta, std::string& sha, std::int64_t& tamano);

}  // namespace historia
