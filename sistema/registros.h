// Record files: binary files of fixed-size records, read and written whole.
// A regular file read from the start is read ahead in blocks; a record read
// after Posicionar is one pread; every write is one system call, of one
// record or of several held one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sistema/binario.h"
#include "sistema/fallo.h"
#include "sistema/reemplazo.h"

struct FicheroDeRegistros {
  int fd = -1;
  bool abierto = false;
  std::uint16_t tamano = 0;        // record size in bytes
  bool posicion_negativa = false;  // set by Posicionar before the start
  std::string nombre;              // the name it was opened under
  // Reading. A regular file read in order comes in blocks of kBloque bytes
  // into `bloque`, of which [desde, hasta) is not yet handed out; the end
  // is the block used up and a read that returns 0. A file of another kind
  // is asked at every record, as is any file after Posicionar (`posicion`).
  enum class Lectura : std::uint8_t { PorSaber, Bloques, Directa, Posicionada };
  static constexpr std::size_t kBloque = 64 * 1024;
  Lectura lectura = Lectura::PorSaber;
  std::unique_ptr<char[]> bloque;
  std::size_t desde = 0, hasta = 0;
  bool bloque_fin = false;    // a block read returned 0
  int error_bloque = 0;       // a block read failed: errno, for the next read
  std::int64_t posicion = 0;  // Posicionada: the offset of the next read
  // From CrearNuevo to Cerrar: the replacement being written (a temporary
  // file beside the target, or a device written in place).
  reemplazo::Reemplazo nuevo;
  // Cerrar failed after the new file took the old one's name: the new
  // content is in place but may not be on the disk yet.
  bool colocado = false;

  FicheroDeRegistros() = default;
  FicheroDeRegistros(const FicheroDeRegistros&) = delete;
  FicheroDeRegistros& operator=(const FicheroDeRegistros&) = delete;
  // A file still open when its object goes is released as it stands.
  ~FicheroDeRegistros();
};

void AbrirLectura(FicheroDeRegistros& f, std::string_view nombre, std::uint16_t tamano);
// Creates the file anew. The new content goes to a temporary file that
// Cerrar flushes and renames over the old one, so that a crash leaves the
// old file or the whole new one. An existing device is written in place.
void CrearNuevo(FicheroDeRegistros& f, std::string_view nombre, std::uint16_t tamano);
bool FinDeFichero(FicheroDeRegistros& f);
void LeerRegistro(FicheroDeRegistros& f, void* registro);
void EscribirRegistro(FicheroDeRegistros& f, const void* registro);
// Writes `cuantos` records, held one after the other from `registros`, in
// one write: a file that takes fewer bytes is full.
void EscribirRegistros(FicheroDeRegistros& f, const void* registros, std::size_t cuantos);
void Posicionar(FicheroDeRegistros& f, std::int64_t numero);
void Cerrar(FicheroDeRegistros& f);

// False only when no file of that name exists (any other doubt: true, so
// that the next operation reports it).
bool ExisteFichero(std::string_view nombre);

// Run by the load with the stock file open: takes the run's lock (the
// lock file beside the stock file, see cerrojo.h) for the rest of the run,
// so that two runs in one directory cannot lose each other's changes.
// When the stock file was replaced since it was opened, the new one is
// opened in its place. When another run holds the lock (or a run of the
// earlier version holds the stock file itself), leaves code 5 pending and
// the place says so; any other failure leaves its own code. The result
// names the operation and the place for the report.
struct LugarDeFallo;
LugarDeFallo TomarCerrojoDeEjecucion(FicheroDeRegistros& f);

// Run by the load once it holds the lock, so that the write-back cannot
// fail for want of a new file in the directory after the orders were
// handled. A FIFO or a socket is refused (code 5: read and written it
// never reaches its end). For a regular file, the directory must take a
// new file (a probe, removed at once), and the temporary files that a
// killed run left beside it (and beside "Aprovisi.dat" there) are
// removed, and what it left of the pattern of the copy `copia` beside it
// is settled (reemplazo::AsentarCopia). A device needs none of it. On
// failure a code is left pending and the result names the operation and
// the place for the report.
struct LugarDeFallo {
  std::string operacion;
  std::string lugar;
};
LugarDeFallo PrepararReemplazo(FicheroDeRegistros& f, std::string_view copia = {});

// Whether the file of that name (links followed) is a device, which is
// written in place.
bool EsDispositivo(std::string_view nombre);

template <Registro T>
void LeerRegistro(FicheroDeRegistros& f, T& registro) {
  LeerRegistro(f, static_cast<void*>(&registro));
}
template <Registro T>
void EscribirRegistro(FicheroDeRegistros& f, const T& registro) {
  EscribirRegistro(f, static_cast<const void*>(&registro));
}
template <Registro T>
void EscribirRegistros(FicheroDeRegistros& f, std::span<const T> registros) {
  EscribirRegistros(f, static_cast<const void*>(registros.data()), registros.size());
}

// The read-ahead step over a record file: sets the end flag when the
// position has reached the size, else reads the next record. `fase` names
// the caller for a failure report.
template <Registro T>
void LeerSiguiente(FicheroDeRegistros& f, T& registro, bool& fin, std::string_view fase) {
  // A whole record left in the block: the end is not reached and the read
  // is a copy, as FinDeFichero and LeerRegistro would find and do, without
  // their calls.
  if (f.lectura == FicheroDeRegistros::Lectura::Bloques && !f.posicion_negativa &&
      f.error_bloque == 0 && f.hasta - f.desde >= f.tamano && f.tamano == sizeof registro) {
    Verificar(fase, "FinDeFichero", f.nombre);
    std::memcpy(&registro, f.bloque.get() + f.desde, sizeof registro);
    f.desde += sizeof registro;
    Verificar(fase, "LeerRegistro", f.nombre);
    return;
  }
  const bool al_final = FinDeFichero(f);
  Verificar(fase, "FinDeFichero", f.nombre);
  if (al_final) {
    fin = true;
    return;
  }
  LeerRegistro(f, registro);
  Verificar(fase, "LeerRegistro", f.nombre);
}
