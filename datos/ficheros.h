// Reading a whole file, and replacing one so that a crash leaves either the
// old content or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Reads the whole file into `contenido`. Returns an empty string on
// success, else the system's reason ("No such file or directory").
std::string LeerFichero(const std::filesystem::path& ruta,
                        std::string& contenido);

// Replaces the file with `datos`: writes a temporary file in the same
// directory, flushes it to disk, renames it over the file and flushes the
// directory. The file keeps its permission bits (and its owner where we may
// set it); a new one gets the usual ones. A symbolic link stays a link and
// its target is replaced. On failure the temporary file is removed and the
// file is left as it was. Returns an empty string, or the reason.
std::string EscribirSeguro(const std::filesystem::path& ruta,
                           std::string_view datos);
