#include "consola/registros.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "consola/consola.h"
#include "consola/errores.h"
#include "consola/fallo.h"
#include "consola/sistema.h"

namespace {

// The temporary file of an unfinished CrearNuevo, for removal from the
// failure stop and from signal handlers: a plain buffer, no allocation.
char temporal_pendiente[PATH_MAX + 1] = {};

#ifdef ALMACEN_EN_PROCESO
// The lock of BloquearFichero, released between runs in one process.
int cerrojo_en_proceso = -1;
#endif

void FallarErrno(Operacion op) { Fallar(CodigoDesdeErrno(errno, op)); }

void CerrarEnSilencio(FicheroDeRegistros& f) {
  if (f.abierto) sistema::Cerrar(f.fd);
  if (!f.temporal.empty()) {
    ::unlink(f.temporal.c_str());
    temporal_pendiente[0] = '\0';
  }
  f.fd = -1;
  f.abierto = false;
  f.posicion_negativa = false;
  f.temporal.clear();
  f.destino.clear();
  f.en_sitio = false;
  f.truncar_pendiente = false;
}

std::string Directorio(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string Base(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

// Follows symbolic links, so that a link stays a link and its target is
// what gets replaced.
std::string Destino(std::string ruta) {
  for (int vueltas = 0; vueltas < 40; ++vueltas) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(ruta.c_str(), buf, sizeof buf - 1);
    if (n < 0) break;
    std::string enlace(buf, static_cast<std::size_t>(n));
    ruta = enlace[0] == '/' ? enlace : Directorio(ruta) + "/" + enlace;
  }
  return ruta;
}

mode_t PermisosNormales() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return 0666 & ~m;
}

int SincronizarDirectorio(const std::string& dir) {
  const int fd = sistema::Abrir(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  const int r = ::fsync(fd);
  const int e = errno;
  sistema::Cerrar(fd);
  errno = e;
  // Some file systems cannot flush a directory; that is no failure.
  return (r < 0 && (errno == EINVAL || errno == ENOTSUP)) ? 0 : r;
}

}  // namespace

FicheroDeRegistros::~FicheroDeRegistros() {
  if (abierto) sistema::Cerrar(fd);
}

void AbrirLectura(FicheroDeRegistros& f, std::string_view nombre,
                  std::uint16_t tamano) {
  SincronizarConsola();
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

void CrearNuevo(FicheroDeRegistros& f, std::string_view nombre,
                std::uint16_t tamano) {
  SincronizarConsola();
  CerrarEnSilencio(f);
  f.nombre = nombre;
  f.tamano = tamano;
  f.destino = Destino(f.nombre);

  struct stat viejo {};
  const bool habia = ::stat(f.destino.c_str(), &viejo) == 0;
  if (habia && S_ISDIR(viejo.st_mode)) {
    Fallar(codigo::AccesoDenegado);
    return;
  }
  std::string plantilla =
      Directorio(f.destino) + "/." + Base(f.destino) + ".nuevo-XXXXXX";
  const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // The directory takes no new file: rewrite the old one in place, if it
    // may be written. It is emptied at the first write.
    if (habia && (e == EACCES || e == EPERM)) {
      const int fd2 = sistema::Abrir(f.destino.c_str(), O_RDWR);
      if (fd2 >= 0) {
        f.fd = fd2;
        f.abierto = true;
        f.en_sitio = true;
        f.truncar_pendiente = true;
        return;
      }
    }
    errno = e;
    FallarErrno(Operacion::Crear);
    return;
  }
  f.fd = fd;
  f.abierto = true;
  f.temporal = plantilla;
  if (plantilla.size() < sizeof temporal_pendiente)
    std::memcpy(temporal_pendiente, plantilla.c_str(), plantilla.size() + 1);
  // The new file keeps the old one's permissions and, where allowed, its
  // owner; a new one gets the normal permissions.
  ::fchmod(fd, habia ? (viejo.st_mode & 07777) : PermisosNormales());
  if (habia && (viejo.st_uid != ::geteuid() || viejo.st_gid != ::getegid())) {
    [[maybe_unused]] const int r = ::fchown(fd, viejo.st_uid, viejo.st_gid);
  }
}

bool FinDeFichero(FicheroDeRegistros& f) {
  if (f.posicion_negativa) return false;
  const off_t p = ::lseek(f.fd, 0, SEEK_CUR);
  struct stat st {};
  if (p < 0 || ::fstat(f.fd, &st) < 0) {
    FallarErrno(Operacion::Leer);
    return false;
  }
  return p >= st.st_size;
}

// Reads and writes of records do not bring the terminal in line first:
// they do not wait on anyone, and a failure's report does it itself.
void LeerRegistro(FicheroDeRegistros& f, void* registro) {
  if (f.posicion_negativa) {
    Fallar(codigo::FaltanDatos);
    return;
  }
  const ssize_t n = sistema::Leer(f.fd, registro, f.tamano);
  if (n < 0)
    FallarErrno(Operacion::Leer);
  else if (n < f.tamano)
    Fallar(codigo::FaltanDatos);
}

void EscribirRegistro(FicheroDeRegistros& f, const void* registro) {
  if (f.truncar_pendiente) {
    if (::ftruncate(f.fd, 0) < 0 || ::lseek(f.fd, 0, SEEK_SET) < 0) {
      FallarErrno(Operacion::Escribir);
      return;
    }
    f.truncar_pendiente = false;
  }
  const ssize_t n = sistema::Escribir(f.fd, registro, f.tamano);
  if (n < 0)
    FallarErrno(Operacion::Escribir);
  else if (n < f.tamano)
    Fallar(codigo::DiscoLleno);
}

void Posicionar(FicheroDeRegistros& f, std::int64_t numero) {
  const std::int64_t p = numero * f.tamano;
  f.posicion_negativa = p < 0;
  if (p < 0) return;  // accepted; the next read fails
  if (::lseek(f.fd, static_cast<off_t>(p), SEEK_SET) < 0) FallarErrno(Operacion::Leer);
}

void Cerrar(FicheroDeRegistros& f) {
  SincronizarConsola();
  if (!f.abierto) return;
  if (f.truncar_pendiente && ::ftruncate(f.fd, 0) < 0) FallarErrno(Operacion::Escribir);
  if (!f.temporal.empty() || f.en_sitio) {
    // The new content must be on disk before it takes the old one's place.
    if (CodigoPendiente() == 0 && ::fsync(f.fd) < 0) FallarErrno(Operacion::Escribir);
  }
  if (sistema::Cerrar(f.fd) < 0 && CodigoPendiente() == 0)
    FallarErrno(Operacion::Escribir);
  f.fd = -1;
  f.abierto = false;
  if (!f.temporal.empty()) {
    if (CodigoPendiente() == 0) {
      if (::rename(f.temporal.c_str(), f.destino.c_str()) < 0) {
        FallarErrno(Operacion::Escribir);
      } else {
        temporal_pendiente[0] = '\0';
        f.temporal.clear();
        if (SincronizarDirectorio(Directorio(f.destino)) < 0)
          FallarErrno(Operacion::Escribir);
      }
    }
    if (!f.temporal.empty()) {
      ::unlink(f.temporal.c_str());
      temporal_pendiente[0] = '\0';
      f.temporal.clear();
    }
  }
}

bool ExisteFichero(std::string_view nombre) {
  struct stat st {};
  return ::stat(std::string(nombre).c_str(), &st) == 0 || errno != ENOENT;
}

bool BloquearFichero(FicheroDeRegistros& f) {
#ifdef ALMACEN_EN_PROCESO
  int& cerrojo = cerrojo_en_proceso;
#else
  static int cerrojo = -1;
#endif
  if (cerrojo >= 0 || !f.abierto) return false;
  for (int intento = 0; intento < 100; ++intento) {
    // The lock is taken on the open file itself, through a second
    // descriptor that outlives the file's Cerrar.
    const int fd = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      FallarErrno(Operacion::Abrir);
      return false;
    }
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      const int e = errno;
      sistema::Cerrar(fd);
      if (e == EWOULDBLOCK) {
        Fallar(codigo::AccesoDenegado);
        return true;
      }
      Fallar(CodigoDesdeErrno(e, Operacion::Abrir));
      return false;
    }
    // Another run may have put a new file in place since this one was
    // opened: then the new one is opened and locked instead.
    struct stat abierto {}, actual {};
    if (::fstat(fd, &abierto) < 0 ||
        (::stat(f.nombre.c_str(), &actual) < 0 && errno != ENOENT)) {
      FallarErrno(Operacion::Leer);
      sistema::Cerrar(fd);
      return false;
    }
    if (actual.st_nlink > 0 && abierto.st_dev == actual.st_dev &&
        abierto.st_ino == actual.st_ino) {
      cerrojo = fd;  // held until the process ends
      return false;
    }
    sistema::Cerrar(fd);
    const std::string nombre = f.nombre;
    AbrirLectura(f, nombre, f.tamano);
    if (CodigoPendiente() != 0) return false;
  }
  Fallar(codigo::AccesoDenegado);
  return true;
}

#ifdef ALMACEN_EN_PROCESO
void SoltarCerrojo() {
  if (cerrojo_en_proceso >= 0) sistema::Cerrar(cerrojo_en_proceso);
  cerrojo_en_proceso = -1;
}
#endif

void DescartarTemporal() noexcept {
  if (temporal_pendiente[0] != '\0') {
    ::unlink(temporal_pendiente);
    temporal_pendiente[0] = '\0';
  }
}
