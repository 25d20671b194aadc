// The run's own files: the names of the files a run reads and writes in
// its directory, defined here only, and the one list of them as the paths
// the run really reaches, against which a file that must be none of them
// (the printer, the supply letters) is checked by both commands. Also the
// one way a path is resolved for those comparisons.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kFicheroAlmacen = "Almacen.dat";
inline constexpr const char* kFicheroPedidos = "Pedidos.dat";
inline constexpr const char* kFicheroClientes = "Clientes.dat";
inline constexpr const char* kFicheroAprovisionamiento = "Aprovisi.dat";
// The stock a run started from, kept beside the stock file.
inline constexpr const char* kFicheroCopia = "Almacen.bak";
// The history beside the stock file (an SQLite database, with its log and
// its index) and the folder of the stocks and orders files it keeps.
inline constexpr const char* kFicheroHistoria = ".Almacen.historia";
inline constexpr const char* kCarpetaCopias = ".Almacen.copias";
// The printer, among the run's files when LPT1 names a path.
inline constexpr const char* kFicheroImpresora = "LPT1";

namespace propios {

// The three record files, in the order a run loads them.
inline constexpr const char* kFicherosDeRegistros[] = {kFicheroAlmacen, kFicheroPedidos,
                                                       kFicheroClientes};

// The files that a run or an import replaces through a temporary file
// beside each (reemplazo.h), and so the ones a stopped one may leave a
// temporary beside: the record files, the supply letters, the backup.
inline constexpr const char* kFicherosReemplazados[] = {
    kFicheroAlmacen, kFicheroPedidos, kFicheroClientes, kFicheroAprovisionamiento, kFicheroCopia};

// The absolute path with every link followed, also for a path that does
// not exist yet: its directory resolved, or the target of a dangling link
// (followed as the replace follows one, reemplazo::Resolver).
std::string Resuelta(std::string ruta);

// One of the run's files.
struct Propio {
  std::string nombre;    // as a report names it: "Almacen.bak"
  std::string ruta;      // the path the run reaches: links followed, relative where it was
  std::string resuelta;  // absolute, every link followed
  bool existe = false;
  dev_t dispositivo = 0;
  ino_t nodo = 0;
};

struct Propios {
  std::vector<Propio> ficheros;

  // Joins a file to the list; `ruta` is the path as the run names it.
  void Anadir(std::string nombre, const std::string& ruta);
  // The entry of that name; nullptr when there is none.
  const Propio* Buscar(std::string_view nombre) const;
  // The name of the run's file that `ruta` is, or "": the same file
  // (device and inode; those of `abierto` when given, a file already
  // open) or, for a file that does not exist yet, the same resolved path.
  // The entry named `salvo` is not looked at (a file is not refused for
  // being itself). A character device is none of them: it is written in
  // place, and several may share one (/dev/null).
  std::string Cual(const std::string& ruta, const struct stat* abierto = nullptr,
                   std::string_view salvo = {}) const;
};

// The run's files in the directory `dir` ("" or "." for the current one):
// the three record files, the supply letters, the backup, the lock file
// and the history's files beside the stock file, and the printer when LPT1 names a path (what it
// printed stays; the printer's own check passes over it). The one place
// where a file that the run writes or reads joins them.
Propios DeLaEjecucion(const std::string& dir = ".");

// Why "Aprovisi.dat" cannot take the supply letters, found before any
// order is handled: it is another of the run's files (the letters would
// be written over it), or neither a regular file nor a device (a FIFO
// would hold the run at its open; a directory cannot be replaced). A
// device is written in place. `fichero` names the run's file it is.
struct Rechazo {
  enum class Motivo { Ninguno, Propio, NoRegular } motivo = Motivo::Ninguno;
  std::string fichero;
  explicit operator bool() const { return motivo != Motivo::Ninguno; }
  // For a report: " (Almacen.dat)", " (not a regular file)".
  std::string Detalle() const;
};
Rechazo RechazoDeAprovisionamiento(const Propios& p);

}  // namespace propios
