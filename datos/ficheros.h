// Reading a whole file, and replacing one so that a crash leaves either the
// old content or the new one, never a mix.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads the whole file into `contenido`. Returns an empty string on
// success, else the system's reason ("No such file or directory").
std::string LeerFichero(const std::filesystem::path& ruta, std::string& contenido);

// The names in the directory `carpeta`, "." and ".." left out, in the
// order the directory gives them; none when it cannot be listed.
std::vector<std::string> NombresEn(const std::filesystem::path& carpeta);

// Takes the run's lock of the stock file `almacen` (cerrojo.h). Returns the
// locked descriptor, to be closed when done, or -1 with `motivo` set.
int TomarCerrojo(const std::string& almacen, std::string& motivo);

// Takes the lock that a run of the program held on the stock file itself
// before it held a lock file, on the file that `destino` names now (a file
// put in its place meanwhile is locked instead), so that a run of that
// version is still respected. Returns the locked descriptor, -1 when there
// is no file, or -2 with `motivo` set.
int BloquearDestino(const std::string& destino, std::string& motivo);

// Replaces the file with `datos`: writes a temporary file in the same
// directory, flushes it to disk, renames it over the file and flushes the
// directory. The file keeps its permission bits, its group where the user
// may set it and its owner when run as root; a new one gets the usual
// ones. A symbolic link stays a link and its target is replaced; a device
// is written in place. A stock file (`almacen`) is replaced under the
// run's lock, the lock file beside it that a run holds from its load to
// its end (cerrojo.h); every file also under a lock on the old file and on
// the new one until it is in place, as a run of the earlier version locked
// it. It stops, writing nothing, while a run holds either; under the lock
// it removes the temporary files that a killed run left beside the file.
// On a failure before the rename the temporary file is removed and the
// file is left as it was; after it (the directory's flush), the reason
// says that the new file is in place but may not be on disk yet. Returns
// an empty string, or the reason.
std::string EscribirSeguro(const std::filesystem::path& ruta, std::string_view datos,
                           bool almacen = false);

// The same, with steps of the caller's at its points, each returning "" or
// the reason to stop with nothing written: `bajo_cerrojo` once the locks
// are held, before anything is written (it may set the content to write);
// `antes_de_renombrar` once the new content is written, before it takes
// the old one's place; `hecho` once it is in place and its directory
// flushed. With `copia` set, the replaced file is kept under that name
// beside it, as a run keeps "Almacen.bak" (reemplazo::ConservarCopia).
struct PasosDeEscritura {
  std::string copia;
  std::function<std::string(std::string& datos)> bajo_cerrojo;
  std::function<std::string()> antes_de_renombrar;
  std::function<void()> hecho;
};
std::string EscribirSeguro(const std::filesystem::path& ruta, std::string datos, bool almacen,
                           const PasosDeEscritura& pasos);

// Replaces a file that no run of the program uses (a CSV written by
// exportar) the same crash-safe way, with no lock. Returns an empty string,
// or the reason.
std::string EscribirTexto(const std::filesystem::path& ruta, std::string_view datos);
