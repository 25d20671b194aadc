/*
 * Builds the list of files that a run works with and tells whether another path lands on one of
 * them. DeLaEjecucion fills a Propios through Anadir, which records each file's name, its resolved
 * path and, if it exists, its device and inode. Cual compares a candidate with those entries, so
 * links and files not yet created can both be matched. RechazoDeAprovisionamiento runs that
 * comparison for one entry of the list against the others, and Detalle words the outcome.
 */
#include "sistema/propios.h"

#include <limits.h>

#include <cerrno>
#include <cstdlib>

#include "sistema/cerrojo.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace propios {

std::string Junto(const std::string& dir, std::string_view base) {
  if (dir.empty() || dir == ".") return std::string(base);
  return dir + (dir.back() == '/' ? "" : "/") + std::string(base);
}

// For a device reached through a link, the link's own path is kept: a store linked to /dev/null
// has its companion files beside the link, not in /dev.
std::string JuntoAlAlmacen(const std::string& almacen) {
  const std::string destino = reemplazo::Resolver(almacen);
  struct stat st {};
  if (sistema::DatosDeRuta(destino.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
    return almacen;
  return destino;
}

namespace {

// Where RutaReal fails, a dangling link is followed by hand; otherwise the parent is resolved and
// the last name put back. With /a/l linked to /b and no x there, /a/l/x gives /b/x. Link hops and
// parent steps share the count in saltos, which also ends link loops.
std::string ResueltaDesde(std::string ruta, int saltos) {
  while (ruta.size() > 1 && ruta.back() == '/') ruta.pop_back();
  if (ruta.empty()) return ruta;
  char buf[PATH_MAX];
  if (sistema::RutaReal(ruta.c_str(), buf)) return buf;
  const std::string dir = reemplazo::Directorio(ruta);
  const std::string base = reemplazo::Base(ruta);
  if (saltos > 40) return ruta;
  char destino[PATH_MAX];
  const ssize_t n = sistema::LeerEnlace(ruta.c_str(), destino, sizeof destino - 1);
  if (n > 0) {
    std::string d(destino, static_cast<std::size_t>(n));
    // A relative link target counts from the directory that holds the link.
    if (d[0] != '/') d = dir + "/" + d;
    return ResueltaDesde(d, saltos + 1);
  }
  const std::string padre = ResueltaDesde(dir, saltos + 1);
  return padre == "/" ? "/" + base : padre + "/" + base;
}

}  // namespace

std::string Resuelta(std::string ruta) { return ResueltaDesde(std::move(ruta), 0); }

void Propios::Anadir(std::string nombre, const std::string& ruta) {
  Propio p;
  p.nombre = std::move(nombre);
  p.ruta = reemplazo::Resolver(ruta);
  p.resuelta = Resuelta(ruta);
  struct stat st {};
  if (sistema::DatosDeRuta(p.ruta.c_str(), &st) == 0) {
    p.existe = true;
    p.dispositivo = st.st_dev;
    p.nodo = st.st_ino;
  }
  ficheros.push_back(std::move(p));
}

const Propio* Propios::Buscar(std::string_view nombre) const {
  for (const Propio& p : ficheros)
    if (p.nombre == nombre) return &p;
  return nullptr;
}

std::string Propios::Cual(const std::string& ruta, const struct stat* abierto,
                          std::string_view salvo) const {
  struct stat st {};
  if (abierto == nullptr && sistema::DatosDeRuta(ruta.c_str(), &st) == 0) abierto = &st;
  // A character device (/dev/null, a printer) is a stream written in place,
  // holding no file of the run: several of them may share it.
  if (abierto && S_ISCHR(abierto->st_mode)) return {};
  const std::string resuelta = Resuelta(ruta);
  for (const Propio& p : ficheros) {
    if (p.nombre == salvo) continue;
    // Device and inode also match hard links, whose resolved paths differ.
    if (abierto && p.existe && abierto->st_dev == p.dispositivo && abierto->st_ino == p.nodo)
      return p.nombre;
    // The path comparison covers files that do not exist yet and so have no inode to compare.
    if (p.resuelta == resuelta) return p.nombre;
  }
  return {};
}

// Every file that a run reads or writes joins the list here, by the name a
// report gives it and its path from the run's directory.
Propios DeLaEjecucion(const std::string& dir) {
  Propios p;
  const std::string almacen = Junto(dir, kFicheroAlmacen);
  for (const char* nombre :
       {kFicheroAlmacen, kFicheroPedidos, kFicheroClientes, kFicheroAprovisionamiento})
    p.Anadir(nombre, Junto(dir, nombre));
  // The copy and the history go beside the file the store resolves to, which may lie outside dir.
  const std::string junto = reemplazo::Directorio(JuntoAlAlmacen(almacen));
  p.Anadir(kFicheroCopia, Junto(junto, kFicheroCopia));
  const std::string cerrojo = cerrojo::Ruta(almacen);
  p.Anadir(reemplazo::Base(cerrojo), cerrojo);
  for (const std::string sufijo : {"", "-wal", "-shm"}) {
    const std::string nombre = kFicheroHistoria + sufijo;
    p.Anadir(nombre, Junto(junto, nombre));
  }
  // Only looked at, never opened: a bad LPT1 matters when the printer is
  // chosen.
  if (const char* lpt1 = std::getenv("LPT1"); lpt1 && *lpt1 && *lpt1 != '|')
    p.Anadir(kFicheroImpresora, lpt1[0] == '/' ? std::string(lpt1) : Junto(dir, lpt1));
  return p;
}

std::string Rechazo::Detalle() const {
  switch (motivo) {
    case Motivo::Propio:
      return " (" + fichero + ")";
    case Motivo::NoRegular:
      return " (not a regular file)";
    case Motivo::Ninguno:
      break;
  }
  return {};
}

Rechazo RechazoDeAprovisionamiento(const Propios& p) {
  Rechazo r;
  const Propio* a = p.Buscar(kFicheroAprovisionamiento);
  if (a == nullptr) return r;
  struct stat st {};
  if (sistema::DatosDeRuta(a->ruta.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
    r.motivo = Rechazo::Motivo::NoRegular;
    return r;
  }
  // The entry is left out by name, or it would match itself.
  r.fichero = p.Cual(a->ruta, nullptr, kFicheroAprovisionamiento);
  if (!r.fichero.empty()) r.motivo = Rechazo::Motivo::Propio;
  return r;
}

}  // namespace propios
