#include "sistema/reemplazo.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sistema/final.h"
#include "sistema/sistema.h"

namespace reemplazo {

namespace {

constexpr std::string_view kMarca = ".nuevo-";
constexpr std::size_t kAzar = 6;  // the XXXXXX that mkostemp fills in

// The temporary file of an unfinished replacement or probe, for removal
// from signal handlers: a plain buffer, no allocation.
char pendiente[PATH_MAX + 1] = {};

void Apuntar(const std::string& ruta) {
  if (ruta.size() < sizeof pendiente) std::memcpy(pendiente, ruta.c_str(), ruta.size() + 1);
  // Removed by the failure stop and the signal handlers, through the list
  // of what the run must give back.
  final::Registrar(final::Pieza::Temporal, {.soltar = DescartarPendiente});
}

void Olvidar() { pendiente[0] = '\0'; }

Fallo FalloDe(Operacion op) { return {errno, op}; }

mode_t PermisosNormales() {
  const mode_t m = sistema::CambiarMascara(0);
  sistema::CambiarMascara(m);
  return 0666 & ~m;
}

// Some file systems and devices cannot be flushed; that is no failure.
bool NoSeSincroniza(int numero) { return numero == EINVAL || numero == ENOTSUP || numero == EROFS; }

// The new file takes the old one's group whenever the user may set it,
// and its owner only as root (a call for both would fail whole for anyone
// else). Then its permission bits, which a change of owner may clear.
void ConservarAtributos(int fd, const struct stat& viejo) {
  if (sistema::UsuarioEfectivo() == 0) {
    [[maybe_unused]] const int r = sistema::CambiarDueno(fd, viejo.st_uid, static_cast<gid_t>(-1));
  }
  [[maybe_unused]] const int r = sistema::CambiarDueno(fd, static_cast<uid_t>(-1), viejo.st_gid);
  sistema::CambiarPermisos(fd, viejo.st_mode & 07777);
}

}  // namespace

std::string Directorio(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string Base(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

std::string Resolver(std::string ruta) {
  for (int vueltas = 0; vueltas < 40; ++vueltas) {
    char buf[PATH_MAX];
    const ssize_t n = sistema::LeerEnlace(ruta.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string enlace(buf, static_cast<std::size_t>(n));
    ruta = enlace[0] == '/' ? enlace : Directorio(ruta) + "/" + enlace;
  }
  return ruta;
}

std::string Plantilla(const std::string& destino) {
  return Directorio(destino) + "/." + Base(destino) + std::string(kMarca) + std::string(kAzar, 'X');
}

bool EsTemporalDe(std::string_view entrada, std::string_view base) {
  const std::size_t largo = 1 + base.size() + kMarca.size() + kAzar;
  if (entrada.size() != largo || entrada[0] != '.' || entrada.substr(1, base.size()) != base ||
      entrada.substr(1 + base.size(), kMarca.size()) != kMarca)
    return false;
  for (char c : entrada.substr(largo - kAzar)) {
    const bool alfanumerico =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alfanumerico) return false;
  }
  return true;
}

Fallo Empezar(Reemplazo& r, const std::string& ruta) {
  Abandonar(r);
  r.destino = Resolver(ruta);
  struct stat viejo {};
  const bool habia = sistema::DatosDeRuta(r.destino.c_str(), &viejo) == 0;
  Fallo f;
  if (!habia && errno != ENOENT) {
    f = FalloDe(Operacion::Crear);
  } else if (habia && S_ISDIR(viejo.st_mode)) {
    f = {EISDIR, Operacion::Crear};
  } else if (habia && (S_ISCHR(viejo.st_mode) || S_ISBLK(viejo.st_mode))) {
    // A device is written in place: renaming over it would put a plain
    // file where the device node was.
    r.fd = sistema::Abrir(r.destino.c_str(), O_WRONLY | O_NOCTTY);
    if (r.fd < 0) f = FalloDe(Operacion::Crear);
  } else if (habia && !S_ISREG(viejo.st_mode)) {
    f = {EACCES, Operacion::Crear};
  } else {
    std::string plantilla = Plantilla(r.destino);
    r.fd = sistema::CrearTemporal(plantilla.data());
    if (r.fd < 0) {
      f = FalloDe(Operacion::Crear);
    } else {
      r.temporal = plantilla;
      Apuntar(r.temporal);
      if (habia)
        ConservarAtributos(r.fd, viejo);
      else
        sistema::CambiarPermisos(r.fd, PermisosNormales());
    }
  }
  if (f) {
    r.fd = -1;
    r.destino.clear();
  }
  return f;
}

Fallo Terminar(Reemplazo& r) {
  Fallo f;
  // The new content must be on disk before it takes the old one's place.
  if (sistema::Sincronizar(r.fd) < 0 && (!r.temporal.empty() || !NoSeSincroniza(errno)))
    f = FalloDe(Operacion::Escribir);
  const int cierre = sistema::Cerrar(r.fd);
  r.fd = -1;
  if (!f && cierre < 0) f = FalloDe(Operacion::Escribir);
  if (!f && !r.temporal.empty()) {
    // The old file is kept just before the new one takes its name; a
    // backup that cannot be made costs nothing but itself.
    if (!r.copia.empty()) {
      struct stat st {};
      if (sistema::DatosEn(AT_FDCWD, r.destino.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
        GuardarCopia(r.destino, Directorio(r.destino) + "/" + r.copia);
      }
    }
    if (sistema::Renombrar(r.temporal.c_str(), r.destino.c_str()) < 0) {
      f = FalloDe(Operacion::Escribir);
    } else {
      Olvidar();
      r.temporal.clear();
      f = SincronizarDirectorio(Directorio(r.destino));
    }
  }
  Abandonar(r);
  return f;
}

void Abandonar(Reemplazo& r) noexcept {
  if (r.fd >= 0) sistema::Cerrar(r.fd);
  if (!r.temporal.empty()) {
    sistema::Borrar(r.temporal.c_str());
    Olvidar();
  }
  r.fd = -1;
  r.temporal.clear();
  r.destino.clear();
  r.copia.clear();
}

void ConservarCopia(Reemplazo& r, std::string_view base) {
  if (!r.temporal.empty()) r.copia = base;
}

bool Etiquetar(Reemplazo& r, const char* nombre, std::string_view valor) {
  if (r.fd < 0 || r.temporal.empty()) return false;
  return sistema::PonerAtributo(r.fd, nombre, valor.data(), valor.size()) == 0;
}

namespace {

// A name of the temporary pattern of `destino` that does not exist yet,
// for a link (which mkostemp cannot make). Tried until one is free.
template <typename F>
int ConNombreLibre(const std::string& destino, std::string& nombre, F hacer) {
  static const char kLetras[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned long long semilla =
      sistema::Nanosegundos() ^ (static_cast<unsigned long long>(sistema::Proceso()) << 32);
  for (int intento = 0; intento < 100; ++intento) {
    nombre = Plantilla(destino);
    for (std::size_t i = nombre.size() - kAzar; i < nombre.size(); ++i) {
      semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
      nombre[i] = kLetras[(semilla >> 33) % (sizeof kLetras - 1)];
    }
    if (hacer(nombre.c_str()) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Fallo GuardarCopia(const std::string& destino, const std::string& copia) {
  if (const Fallo f = BarrerTemporales(copia, true)) return f;
  std::string enlace;
  if (ConNombreLibre(copia, enlace,
                     [&](const char* n) { return sistema::Enlazar(destino.c_str(), n); }) < 0)
    return FalloDe(Operacion::Crear);
  const bool renombrado = sistema::Renombrar(enlace.c_str(), copia.c_str()) == 0;
  const Fallo f = renombrado ? Fallo{} : FalloDe(Operacion::Escribir);
  // A rename between two names of one file (a backup already of this
  // file, left by a run killed before its own rename) changes nothing and
  // leaves both names: the link goes either way.
  sistema::Borrar(enlace.c_str());
  return f;
}

Fallo Intercambiar(const std::string& a, const std::string& b) {
  if (sistema::IntercambiarNombres(a.c_str(), b.c_str()) == 0)
    return SincronizarDirectorio(Directorio(b));
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return FalloDe(Operacion::Escribir);
  // b stays reachable under a temporary name while a takes its place.
  std::string enlace;
  if (ConNombreLibre(b, enlace, [&](const char* n) { return sistema::Enlazar(b.c_str(), n); }) < 0)
    return FalloDe(Operacion::Crear);
  if (sistema::Renombrar(a.c_str(), b.c_str()) < 0) {
    const Fallo f = FalloDe(Operacion::Escribir);
    sistema::Borrar(enlace.c_str());
    return f;
  }
  if (sistema::Renombrar(enlace.c_str(), a.c_str()) < 0) return FalloDe(Operacion::Escribir);
  return SincronizarDirectorio(Directorio(b));
}

Fallo ProbarDirectorio(const std::string& destino) {
  std::string plantilla = Plantilla(destino);
  const int fd = sistema::CrearTemporal(plantilla.data());
  if (fd < 0) return FalloDe(Operacion::Crear);
  Apuntar(plantilla);
  Fallo f;
  if (sistema::Cerrar(fd) < 0) f = FalloDe(Operacion::Escribir);
  if (sistema::Borrar(plantilla.c_str()) < 0 && !f) f = FalloDe(Operacion::Escribir);
  Olvidar();
  return f;
}

Fallo BarrerTemporales(const std::string& destino, bool aun_bloqueados) {
  const std::string base = Base(destino);
  const int dfd = sistema::Abrir(Directorio(destino).c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd < 0) return FalloDe(Operacion::Abrir);
  DIR* dir = sistema::AbrirDirectorio(dfd);
  if (dir == nullptr) {
    const Fallo f = FalloDe(Operacion::Abrir);
    sistema::Cerrar(dfd);
    return f;
  }
  Fallo f;
  while (const dirent* e = sistema::LeerDirectorio(dir)) {
    if (!EsTemporalDe(e->d_name, base)) continue;
    struct stat st {};
    if (sistema::DatosEn(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    // A temporary that its writer holds locked is in use (a replacement
    // of a file that did not exist, which had no lock of its own).
    const int t = aun_bloqueados
                      ? -1
                      : sistema::AbrirEn(dfd, e->d_name,
                                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (t >= 0) {
      const bool en_uso = Bloquear(t) == EWOULDBLOCK;
      sistema::Cerrar(t);
      if (en_uso) continue;
    }
    if (sistema::BorrarEn(dfd, e->d_name, 0) < 0 && errno != ENOENT) {
      f = FalloDe(Operacion::Escribir);
      break;
    }
  }
  sistema::CerrarDirectorio(dir);
  return f;
}

Fallo SincronizarDirectorio(const std::string& dir) {
  const int fd = sistema::Abrir(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return FalloDe(Operacion::Escribir);
  Fallo f;
  if (sistema::Sincronizar(fd) < 0 && !NoSeSincroniza(errno)) f = FalloDe(Operacion::Escribir);
  sistema::Cerrar(fd);
  return f;
}

int Bloquear(int fd) { return sistema::Bloquear(fd, LOCK_EX | LOCK_NB) < 0 ? errno : 0; }

int EsElDeLaRuta(int fd, const char* ruta) {
  struct stat abierto {
  }, actual{};
  if (sistema::DatosDe(fd, &abierto) < 0) return -1;
  if (sistema::DatosDeRuta(ruta, &actual) < 0) return errno == ENOENT ? 0 : -1;
  return actual.st_nlink > 0 && abierto.st_dev == actual.st_dev && abierto.st_ino == actual.st_ino;
}

void DescartarPendiente() noexcept {
  if (pendiente[0] != '\0') {
    sistema::Borrar(pendiente);
    pendiente[0] = '\0';
  }
}

}  // namespace reemplazo
