// Record files: binary files of fixed-size records, read and written whole,
// every read and write one system call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "consola/binario.h"

struct FicheroDeRegistros {
  int fd = -1;
  bool abierto = false;
  std::uint16_t tamano = 0;       // record size in bytes
  bool posicion_negativa = false; // set by Posicionar before the start
  std::string nombre;             // the name it was opened under
  // Crash-safe replacement (CrearNuevo): the file written is a temporary
  // one beside the target, put in its place by Cerrar.
  std::string temporal;           // empty when writing the file itself
  std::string destino;            // the path the temporary one replaces
  bool en_sitio = false;          // rewriting the old file in place
  bool truncar_pendiente = false; // in place: empty it at the first write

  FicheroDeRegistros() = default;
  FicheroDeRegistros(const FicheroDeRegistros&) = delete;
  FicheroDeRegistros& operator=(const FicheroDeRegistros&) = delete;
  // A file still open when its object goes is released as it stands.
  ~FicheroDeRegistros();
};

void AbrirLectura(FicheroDeRegistros& f, std::string_view nombre,
                  std::uint16_t tamano);
// Creates the file anew. The new content goes to a temporary file that
// Cerrar flushes and renames over the old one; where the directory refuses
// a new file but the old one may be written, the old one is rewritten in
// place (en_sitio, not yet emptied until the first write).
void CrearNuevo(FicheroDeRegistros& f, std::string_view nombre,
                std::uint16_t tamano);
bool FinDeFichero(FicheroDeRegistros& f);
void LeerRegistro(FicheroDeRegistros& f, void* registro);
void EscribirRegistro(FicheroDeRegistros& f, const void* registro);
void Posicionar(FicheroDeRegistros& f, std::int64_t numero);
void Cerrar(FicheroDeRegistros& f);

// False only when no file of that name exists (any other doubt: true, so
// that the next operation reports it).
bool ExisteFichero(std::string_view nombre);

// Takes an exclusive lock on an open file for the rest of the run, so that
// two runs in one directory cannot lose each other's changes. When another
// run holds it, leaves code 5 pending and returns true; any other failure
// leaves its own code. When the file was replaced since it was opened, the
// new one is opened in its place and locked.
bool BloquearFichero(FicheroDeRegistros& f);

// Removes a temporary file left by an unfinished CrearNuevo; called by the
// failure stop and by the signal handlers (async-signal-safe).
void DescartarTemporal() noexcept;

template <Registro T>
void LeerRegistro(FicheroDeRegistros& f, T& registro) {
  LeerRegistro(f, static_cast<void*>(&registro));
}
template <Registro T>
void EscribirRegistro(FicheroDeRegistros& f, const T& registro) {
  EscribirRegistro(f, static_cast<const void*>(&registro));
}
