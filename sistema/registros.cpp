#include "sistema/registros.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sistema/cerrojo.h"
#include "sistema/en_proceso.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "reglas/propios.h"
#include "sistema/sistema.h"

namespace {

// The lock of TomarCerrojoDeEjecucion: a descriptor of the lock file beside the
// stock file, held until the process ends (the system releases it then).
int cerrojo_tomado = -1;

// Only for another run in the same process. The run's own end does not
// release the lock: the process ending does, and a close of it there
// would be one more call for nothing.
void SoltarCerrojo() {
  if (cerrojo_tomado >= 0) sistema::CerrarDescriptor(cerrojo_tomado);
  cerrojo_tomado = -1;
}

void FallarErrno(Operacion op) { Fallar(CodigoDesdeErrno(errno, op)); }
void FallarCon(const reemplazo::Fallo& f) { Fallar(CodigoDesdeErrno(f.numero, f.operacion)); }

// The reading as at a new open; the block, once made, is kept for reuse.
void OlvidarLectura(FicheroDeRegistros& f) {
  f.lectura = FicheroDeRegistros::Lectura::PorSaber;
  f.desde = f.hasta = 0;
  f.bloque_fin = false;
  f.error_bloque = 0;
  f.posicion = 0;
}

// One block read: what is left of the block moves to its start and the
// read fills the rest. A failure is kept for the record that needs the
// bytes, which reports it.
void LlenarBloque(FicheroDeRegistros& f) {
  constexpr std::size_t kBloque = FicheroDeRegistros::kBloque;
  if (!f.bloque) f.bloque = std::make_unique<char[]>(kBloque);
  const std::size_t resto = f.hasta - f.desde;
  if (resto > 0 && f.desde > 0) std::memmove(f.bloque.get(), f.bloque.get() + f.desde, resto);
  f.desde = 0;
  f.hasta = resto;
  const ssize_t n = sistema::Leer(f.fd, f.bloque.get() + resto, kBloque - resto);
  if (n < 0)
    f.error_bloque = errno;
  else if (n == 0)
    f.bloque_fin = true;
  else
    f.hasta += static_cast<std::size_t>(n);
}

void CerrarEnSilencio(FicheroDeRegistros& f) {
  if (f.nuevo.activo()) {
    reemplazo::Abandonar(f.nuevo);
  } else if (f.abierto) {
    sistema::CerrarDescriptor(f.fd);
  }
  f.fd = -1;
  f.abierto = false;
  f.posicion_negativa = false;
  f.colocado = false;
  OlvidarLectura(f);
}

// The directory's absolute path where it can be had, for a report.
std::string Absoluto(const std::string& dir) {
  char buf[PATH_MAX];
  return sistema::RutaReal(dir.c_str(), buf) ? std::string(buf) : dir;
}

}  // namespace

FicheroDeRegistros::~FicheroDeRegistros() {
  if (nuevo.activo())
    reemplazo::Abandonar(nuevo);
  else if (abierto)
    sistema::CerrarDescriptor(fd);
}

// Opening, creating and closing do not bring the terminal in line: they
// keep nobody waiting. Only the flush to disk of a new file does (Cerrar).
void AbrirLectura(FicheroDeRegistros& f, std::string_view nombre, std::uint16_t tamano) {
  CerrarEnSilencio(f);
  f.nombre = nombre;
  f.tamano = tamano;
  // Read and write access, although the file is only read.
  const int fd = sistema::Abrir(f.nombre.c_str(), O_RDWR);
  if (fd < 0) {
    FallarErrno(Operacion::Abrir);
    return;
  }
  f.fd = fd;
  f.abierto = true;
}

void CrearNuevo(FicheroDeRegistros& f, std::string_view nombre, std::uint16_t tamano) {
  CerrarEnSilencio(f);
  f.nombre = nombre;
  f.tamano = tamano;
  if (const reemplazo::Fallo fallo = reemplazo::Empezar(f.nuevo, f.nombre)) {
    FallarCon(fallo);
    return;
  }
  f.fd = f.nuevo.fd;
  f.abierto = true;
}

bool FinDeFichero(FicheroDeRegistros& f) {
  using Lectura = FicheroDeRegistros::Lectura;
  if (f.posicion_negativa) return false;
  if (f.lectura == Lectura::PorSaber) {
    // Asked once: only a regular file has an end that a read can find; a
    // device or a FIFO ends where its size says, as it always has.
    struct stat st {};
    if (sistema::DatosDe(f.fd, &st) < 0) {
      FallarErrno(Operacion::Leer);
      return false;
    }
    f.lectura = S_ISREG(st.st_mode) ? Lectura::Bloques : Lectura::Directa;
  }
  if (f.lectura == Lectura::Bloques) {
    if (f.desde < f.hasta || f.error_bloque != 0) return false;
    if (!f.bloque_fin) LlenarBloque(f);
    return f.desde == f.hasta && f.bloque_fin;
  }
  off_t p = static_cast<off_t>(f.posicion);
  if (f.lectura == Lectura::Directa) p = sistema::Posicionar(f.fd, 0, SEEK_CUR);
  struct stat st {};
  if (p < 0 || sistema::DatosDe(f.fd, &st) < 0) {
    FallarErrno(Operacion::Leer);
    return false;
  }
  return p >= st.st_size;
}

// Reads and writes of records do not bring the terminal in line first:
// they do not wait on anyone, and a failure's report does it itself.
void LeerRegistro(FicheroDeRegistros& f, void* registro) {
  using Lectura = FicheroDeRegistros::Lectura;
  if (f.posicion_negativa) {
    Fallar(codigo::FaltanDatos);
    return;
  }
  if (f.lectura == Lectura::Bloques) {
    while (f.hasta - f.desde < f.tamano && !f.bloque_fin && f.error_bloque == 0) LlenarBloque(f);
    if (f.error_bloque != 0) {
      Fallar(CodigoDesdeErrno(f.error_bloque, Operacion::Leer));
      return;
    }
    const std::size_t hay = std::min<std::size_t>(f.hasta - f.desde, f.tamano);
    std::memcpy(registro, f.bloque.get() + f.desde, hay);
    f.desde += hay;
    if (hay < f.tamano) Fallar(codigo::FaltanDatos);
    return;
  }
  ssize_t n;
  if (f.lectura == Lectura::Posicionada) {
    n = sistema::LeerEn(f.fd, registro, f.tamano, static_cast<off_t>(f.posicion));
    if (n > 0) f.posicion += n;
  } else {
    n = sistema::Leer(f.fd, registro, f.tamano);
  }
  if (n < 0)
    FallarErrno(Operacion::Leer);
  else if (n < f.tamano)
    Fallar(codigo::FaltanDatos);
}

void EscribirRegistro(FicheroDeRegistros& f, const void* registro) {
  EscribirRegistros(f, registro, 1);
}

void EscribirRegistros(FicheroDeRegistros& f, const void* registros, std::size_t cuantos) {
  const std::size_t bytes = cuantos * f.tamano;
  const ssize_t n = sistema::EscribirUnaVez(f.fd, registros, bytes);
  if (n < 0)
    FallarErrno(Operacion::Escribir);
  else if (static_cast<std::size_t>(n) < bytes)
    Fallar(codigo::DiscoLleno);
}

// A file only read is not moved: the next read is a pread at the record's
// place, one call for the lookup. A file being written is moved.
void Posicionar(FicheroDeRegistros& f, std::int64_t numero) {
  const std::int64_t p = numero * f.tamano;
  f.posicion_negativa = p < 0;
  if (p < 0) return;  // accepted; the next read fails
  if (!f.nuevo.activo()) {
    f.lectura = FicheroDeRegistros::Lectura::Posicionada;
    f.posicion = p;
    f.desde = f.hasta = 0;
    f.bloque_fin = false;
    f.error_bloque = 0;
    return;
  }
  if (sistema::Posicionar(f.fd, static_cast<off_t>(p), SEEK_SET) < 0) FallarErrno(Operacion::Leer);
}

void Cerrar(FicheroDeRegistros& f) {
  if (!f.abierto) return;
  if (f.nuevo.activo()) {
    // A write that failed leaves the old file as it was.
    if (CodigoPendiente() != 0) {
      reemplazo::Abandonar(f.nuevo);
    } else {
      // The flush to disk may take a while: the screen is shown first.
      devolucion::Sincronizar();
      if (const reemplazo::Fallo fallo = reemplazo::Terminar(f.nuevo)) {
        f.colocado = fallo.colocado;
        FallarCon(fallo);
      }
    }
  } else if (sistema::CerrarDescriptor(f.fd) < 0 && CodigoPendiente() == 0) {
    FallarErrno(Operacion::Escribir);
  }
  f.fd = -1;
  f.abierto = false;
  OlvidarLectura(f);
}

bool ExisteFichero(std::string_view nombre) {
  struct stat st {};
  return sistema::DatosDeRuta(std::string(nombre).c_str(), &st) == 0 || errno != ENOENT;
}

LugarDeFallo TomarCerrojoDeEjecucion(FicheroDeRegistros& f) {
  LugarDeFallo l{"AbrirLectura", f.nombre};
  if (cerrojo_tomado >= 0 || !f.abierto) return l;
  const auto en_uso = [&] {
    Fallar(codigo::AccesoDenegado);
    l.lugar += " (in use by another run)";
    return l;
  };
  Operacion op = Operacion::Abrir;
  const int fd = cerrojo::Tomar(f.nombre, &op);
  if (fd < 0) {
    if (errno == EWOULDBLOCK) return en_uso();
    FallarErrno(op);
    l.lugar = cerrojo::Ruta(f.nombre);
    return l;
  }
  cerrojo_tomado = fd;  // held until the process ends
  en_proceso::AlReiniciar(en_proceso::Pieza::Cerrojo, SoltarCerrojo);
  // The run that held the lock may have put a new stock file in place
  // since this one was opened: then the new one is read.
  const int mismo = reemplazo::EsElDeLaRuta(f.fd, f.nombre.c_str());
  if (mismo < 0) {
    FallarErrno(Operacion::Leer);
    return l;
  }
  if (mismo == 0) {
    const std::string nombre = f.nombre;
    AbrirLectura(f, nombre, f.tamano);
    if (CodigoPendiente() != 0) return l;
  }
  // A run of the earlier version locks the stock file itself.
  if (const int e = cerrojo::ProbarVersionAnterior(f.fd); e == EWOULDBLOCK)
    return en_uso();
  else if (e != 0)
    Fallar(CodigoDesdeErrno(e, Operacion::Abrir));
  return l;
}

LugarDeFallo PrepararReemplazo(FicheroDeRegistros& f, std::string_view copia) {
  LugarDeFallo l{"AbrirLectura", f.nombre};
  struct stat st {};
  if (sistema::DatosDe(f.fd, &st) < 0) {
    FallarErrno(Operacion::Leer);
    return l;
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    Fallar(codigo::AccesoDenegado);
    l.lugar += " (not a regular file)";
    return l;
  }
  if (!S_ISREG(st.st_mode)) return l;
  const std::string destino = reemplazo::Resolver(f.nombre);
  l.operacion = "CrearNuevo";
  const std::string dir = Absoluto(reemplazo::Directorio(destino));
  reemplazo::Fallo fallo = reemplazo::ProbarDirectorio(destino);
  l.lugar += fallo.ajeno ? " (sticky directory " + dir + ", the file is another user's)"
                         : " (directory " + dir + ")";
  if (!fallo) fallo = reemplazo::BarrerTemporales(destino);
  if (!fallo && !copia.empty())
    fallo = reemplazo::AsentarCopia(reemplazo::Directorio(destino) + "/" + std::string(copia));
  // The supply letters are replaced beside the stock file too, under the
  // same lock: what a killed run left of them goes as well.
  const std::string aprovisi = reemplazo::Resolver(
      reemplazo::Junto(reemplazo::Directorio(f.nombre), kFicheroAprovisionamiento));
  if (!fallo && reemplazo::Directorio(aprovisi) == reemplazo::Directorio(destino))
    fallo = reemplazo::BarrerTemporales(aprovisi);
  if (fallo) FallarCon(fallo);
  return l;
}

bool EsDispositivo(std::string_view nombre) {
  struct stat st {};
  return sistema::DatosDeRuta(std::string(nombre).c_str(), &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}
