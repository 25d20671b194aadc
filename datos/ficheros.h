// Reading a whole file, and replacing one so that a crash leaves either the
// old content or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Reads the whole file into `contenido`. Returns an empty string on
// success, else the system's reason ("No such file or directory").
std::string LeerFichero(const std::filesystem::path& ruta, std::string& contenido);

// Replaces the file with `datos`: writes a temporary file in the same
// directory, flushes it to disk, renames it over the file and flushes the
// directory. The file keeps its permission bits, its group where the user
// may set it and its owner when run as root; a new one gets the usual
// ones. A symbolic link stays a link and its target is replaced; a device
// is written in place. It takes the lock that a run of the program holds
// on the file (on the old file and on the new one until it is in place),
// and stops, writing nothing, when a run holds it; under the lock it
// removes the temporary files that a killed run left beside the file. On
// a failure before the rename the temporary file is removed and the file
// is left as it was; after it (the directory's flush), the reason says
// that the new file is in place but may not be on disk yet. Returns an
// empty string, or the reason.
// Takes the lock that a run of the program holds on the stock file from its
// load to its end, on the file that `destino` names now (a file put in its
// place meanwhile is locked instead). Returns the locked descriptor, -1
// when there is no file, or -2 with `motivo` set.
int BloquearDestino(const std::string& destino, std::string& motivo);

std::string EscribirSeguro(const std::filesystem::path& ruta, std::string_view datos);
