#include "reglas/propios.h"

#include <limits.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "reglas/impresora.h"
#include "sistema/cerrojo.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace propios {

using reemplazo::Junto;

namespace {

std::string ResueltaDesde(std::string ruta, int saltos) {
  while (ruta.size() > 1 && ruta.back() == '/') ruta.pop_back();
  if (ruta.empty()) return ruta;
  char buf[PATH_MAX];
  if (sistema::RutaReal(ruta.c_str(), buf)) return buf;
  if (saltos > 40) return ruta;
  // A dangling link: where its chain of links ends.
  if (std::string destino = reemplazo::Resolver(ruta); destino != ruta)
    return ResueltaDesde(std::move(destino), saltos + 1);
  const std::string base = reemplazo::Base(ruta);
  const std::string padre = ResueltaDesde(reemplazo::Directorio(ruta), saltos + 1);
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
    if (abierto && p.existe && abierto->st_dev == p.dispositivo && abierto->st_ino == p.nodo)
      return p.nombre;
    if (p.resuelta == resuelta) return p.nombre;
  }
  return {};
}

// Every file that a run reads or writes joins the list here, by the name a
// report gives it and its path from the run's directory.
Propios DeLaEjecucion(const std::string& dir) {
  Propios p;
  const std::string almacen = Junto(dir, kFicheroAlmacen);
  for (const char* nombre : kFicherosDeRegistros) p.Anadir(nombre, Junto(dir, nombre));
  p.Anadir(kFicheroAprovisionamiento, Junto(dir, kFicheroAprovisionamiento));
  const std::string junto = reemplazo::Directorio(reemplazo::JuntoA(almacen));
  p.Anadir(kFicheroCopia, Junto(junto, kFicheroCopia));
  const std::string cerrojo = cerrojo::Ruta(almacen);
  p.Anadir(reemplazo::Base(cerrojo), cerrojo);
  for (const std::string sufijo : {"", "-wal", "-shm"}) {
    const std::string nombre = kFicheroHistoria + sufijo;
    p.Anadir(nombre, Junto(junto, nombre));
  }
  // Only looked at, never opened: a bad LPT1 matters when the printer is
  // chosen.
  if (const std::optional<std::string> lpt1 = ajustes::Lpt1(); lpt1 && !impresion::EsOrden(*lpt1))
    p.Anadir(kFicheroImpresora, impresion::RutaDeImpresora(*lpt1, dir));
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
  r.fichero = p.Cual(a->ruta, nullptr, kFicheroAprovisionamiento);
  if (!r.fichero.empty()) r.motivo = Rechazo::Motivo::Propio;
  return r;
}

}  // namespace propios
