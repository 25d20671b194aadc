#include "sistema/reemplazo.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sistema/final.h"
#include "sistema/huella.h"
#include "sistema/sistema.h"

namespace reemplazo {

namespace {

constexpr std::string_view kMarca = ".nuevo-";
constexpr std::size_t kAzar = 6;  // the XXXXXX that mkostemp fills in

// The temporary file of an unfinished replacement or probe, for removal
// from signal handlers: a plain buffer, no allocation.
char temporal_sin_terminar[PATH_MAX + 1] = {};

void Apuntar(const std::string& ruta) {
  if (ruta.size() < sizeof temporal_sin_terminar)
    std::memcpy(temporal_sin_terminar, ruta.c_str(), ruta.size() + 1);
  // Removed by the failure stop and the signal handlers, through the list
  // of what the run must give back.
  devolucion::Registrar(devolucion::Pieza::Temporal, {.soltar = DescartarTemporalSinTerminar});
}

void Olvidar() { temporal_sin_terminar[0] = '\0'; }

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

// Gives the file `destino` a second name of the pattern of `copia`.
Fallo EnlazarCopia(const std::string& destino, const std::string& copia, std::string& enlace) {
  if (ConNombreLibre(copia, enlace,
                     [&](const char* n) { return sistema::Enlazar(destino.c_str(), n); }) == 0)
    return {};
  enlace.clear();
  return FalloDe(Operacion::Crear);
}

// The second name takes the copy's name. A rename between two names of
// one file (a copy already of this file) changes nothing and leaves both:
// the second name goes either way. The directory's flush is the copy's
// own: a copy that may not be on disk yet leaves its earlier one, whole.
Fallo CopiaEnSuSitio(const std::string& enlace, const std::string& copia) {
  const bool renombrado = sistema::Renombrar(enlace.c_str(), copia.c_str()) == 0;
  const Fallo f = renombrado ? Fallo{} : FalloDe(Operacion::Escribir);
  sistema::Borrar(enlace.c_str());
  if (renombrado) SincronizarDirectorio(Directorio(copia));
  return f;
}

// Access lists, as the system keeps them in the attribute
// system.posix_acl_access: a little-endian version word (2), then entries
// of a tag, the permission bits and an id (user or group; none for the
// unnamed ones), sorted by tag and then id.
constexpr std::string_view kAtributoAcl = "system.posix_acl_access";
constexpr std::uint32_t kVersionAcl = 2;
constexpr std::uint16_t kAclDueno = 0x01, kAclUsuario = 0x02, kAclGrupoDueno = 0x04,
                        kAclMascara = 0x10;
constexpr std::uint32_t kAclSinId = 0xFFFFFFFF;

struct EntradaAcl {
  std::uint16_t etiqueta = 0, permisos = 0;
  std::uint32_t id = kAclSinId;
};

std::uint32_t Lee(const std::string& v, std::size_t en, int bytes) {
  std::uint32_t x = 0;
  for (int i = bytes - 1; i >= 0; --i)
    x = x << 8 | static_cast<unsigned char>(v[en + static_cast<std::size_t>(i)]);
  return x;
}

void Pon(std::string& v, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<char>(x >> (8 * i) & 0xFF));
}

bool LeerAcl(const std::string& v, std::vector<EntradaAcl>& acl) {
  if (v.size() < 4 || (v.size() - 4) % 8 != 0 || Lee(v, 0, 4) != kVersionAcl) return false;
  for (std::size_t p = 4; p < v.size(); p += 8)
    acl.push_back({static_cast<std::uint16_t>(Lee(v, p, 2)),
                   static_cast<std::uint16_t>(Lee(v, p + 2, 2)), Lee(v, p + 4, 4)});
  return true;
}

std::string EscribirAcl(std::vector<EntradaAcl> acl) {
  std::sort(acl.begin(), acl.end(), [](const EntradaAcl& a, const EntradaAcl& b) {
    return a.etiqueta != b.etiqueta ? a.etiqueta < b.etiqueta : a.id < b.id;
  });
  std::string v;
  Pon(v, kVersionAcl, 4);
  for (const EntradaAcl& e : acl) {
    Pon(v, e.etiqueta, 2);
    Pon(v, e.permisos, 2);
    Pon(v, e.id, 4);
  }
  return v;
}

// The access list with an entry for `dueno`, the old owner, with the bits
// the owner had, and the mask (which bounds every named entry) widened to
// them; an entry the list had for that user gives way to it.
std::string ConDuenoAnterior(const std::string& valor, uid_t dueno) {
  std::vector<EntradaAcl> acl;
  if (!LeerAcl(valor, acl)) return valor;
  std::uint16_t suyos = 0, grupo = 0;
  for (const EntradaAcl& e : acl) {
    if (e.etiqueta == kAclDueno) suyos = e.permisos;
    if (e.etiqueta == kAclGrupoDueno) grupo = e.permisos;
  }
  std::erase_if(acl,
                [&](const EntradaAcl& e) { return e.etiqueta == kAclUsuario && e.id == dueno; });
  acl.push_back({kAclUsuario, suyos, static_cast<std::uint32_t>(dueno)});
  bool con_mascara = false;
  for (EntradaAcl& e : acl)
    if (e.etiqueta == kAclMascara) {
      e.permisos |= suyos;
      con_mascara = true;
    }
  if (!con_mascara)
    acl.push_back({kAclMascara, static_cast<std::uint16_t>(grupo | suyos), kAclSinId});
  return EscribirAcl(std::move(acl));
}

// A file system that keeps no extended attributes.
bool SinAtributos(int numero) { return numero == ENOTSUP; }

// The whole value of a list or an attribute, through a call that gives
// its length when asked with no room; false with errno set.
template <typename F>
bool LeerTodo(std::string& valor, F leer) {
  for (int intento = 0; intento < 4; ++intento) {
    const ssize_t n = leer(nullptr, 0);
    if (n < 0) return false;
    valor.resize(static_cast<std::size_t>(n));
    if (n == 0) return true;
    const ssize_t m = leer(valor.data(), valor.size());
    if (m >= 0) {
      valor.resize(static_cast<std::size_t>(m));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
  return false;
}

}  // namespace

// The separators of a path's names: Windows takes '\\' as well as '/'.
#ifdef _WIN32
constexpr const char* kSeparadores = "/\\";
#else
constexpr const char* kSeparadores = "/";
#endif

std::string Directorio(const std::string& ruta) {
  const auto barra = ruta.find_last_of(kSeparadores);
  if (barra == std::string::npos) return ".";
#ifdef _WIN32
  // A drive's root ("C:/") is kept whole: "C:" alone is that drive's
  // current folder.
  if (barra == 2 && ruta[1] == ':') return ruta.substr(0, 3);
#endif
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string Base(const std::string& ruta) {
  const auto barra = ruta.find_last_of(kSeparadores);
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

std::string Junto(const std::string& dir, std::string_view base) {
  if (dir.empty() || dir == ".") return std::string(base);
  return dir + (dir.back() == '/' ? "" : "/") + std::string(base);
}

std::string JuntoA(const std::string& ruta) {
  const std::string destino = Resolver(ruta);
  struct stat st {};
  if (sistema::DatosDeRuta(destino.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
    return ruta;
  return destino;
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

bool EsTemporal(std::string_view entrada) {
  const std::size_t resto = 1 + kMarca.size() + kAzar;
  if (entrada.size() <= resto) return false;
  return EsTemporalDe(entrada, entrada.substr(1, entrada.size() - resto));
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
      if (habia) {
        ConservarAtributos(r.fd, viejo);
        f = CopiarAtributos(r.fd, r.destino, viejo);
      } else {
        sistema::CambiarPermisos(r.fd, PermisosNormales());
      }
    }
  }
  if (f) Abandonar(r);
  return f;
}

Fallo CopiarAtributos(int fd, const std::string& ruta, const struct stat& viejo) {
  std::string nombres;
  if (!LeerTodo(nombres, [&](char* d, std::size_t n) {
        return sistema::ListarAtributos(ruta.c_str(), d, n);
      }))
    return SinAtributos(errno) ? Fallo{} : FalloDe(Operacion::Leer);
  struct stat nuevo {};
  if (!nombres.empty() && sistema::DatosDe(fd, &nuevo) < 0) return FalloDe(Operacion::Leer);
  for (std::size_t p = 0, fin; p < nombres.size(); p = fin + 1) {
    fin = nombres.find('\0', p);
    if (fin == std::string::npos) fin = nombres.size();
    const std::string nombre = nombres.substr(p, fin - p);
    if (nombre.empty() || nombre == huella::kAtributoPedidos) continue;
    std::string valor;
    if (!LeerTodo(valor, [&](char* d, std::size_t n) {
          return sistema::LeerAtributo(ruta.c_str(), nombre.c_str(), d, n);
        })) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return FalloDe(Operacion::Leer);
    }
    if (nombre == kAtributoAcl && nuevo.st_uid != viejo.st_uid)
      valor = ConDuenoAnterior(valor, viejo.st_uid);
    if (sistema::PonerAtributo(fd, nombre.c_str(), valor.data(), valor.size()) < 0) {
      // Only the system's and the user's own are this user's to keep;
      // the others where the system lets them.
      const bool si_se_puede = nombre != kAtributoAcl && !nombre.starts_with("user.");
      if (SinAtributos(errno) || (si_se_puede && (errno == EPERM || errno == EACCES))) continue;
      return FalloDe(Operacion::Escribir);
    }
  }
  return {};
}

Fallo Terminar(Reemplazo& r) {
  Fallo f;
  // The new content must be on disk before it takes the old one's place.
  if (sistema::Sincronizar(r.fd) < 0 && (!r.temporal.empty() || !NoSeSincroniza(errno)))
    f = FalloDe(Operacion::Escribir);
  const int cierre = sistema::CerrarDescriptor(r.fd);
  r.fd = -1;
  if (!f && cierre < 0) f = FalloDe(Operacion::Escribir);
  if (!f && !r.temporal.empty()) {
    const std::string dir = Directorio(r.destino);
    // The old file gets the copy's second name first, on disk before the
    // rename takes its own name away; a copy that cannot be made costs
    // nothing but itself.
    std::string enlace;
    if (!r.copia.empty()) {
      struct stat st {};
      if (sistema::DatosEn(AT_FDCWD, r.destino.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode))
        EnlazarCopia(r.destino, dir + "/" + r.copia, enlace);
    }
    if (!enlace.empty() && SincronizarDirectorio(dir)) {
      sistema::Borrar(enlace.c_str());
      enlace.clear();
    }
    if (sistema::Renombrar(r.temporal.c_str(), r.destino.c_str()) < 0) {
      f = FalloDe(Operacion::Escribir);
      if (!enlace.empty()) sistema::Borrar(enlace.c_str());
    } else {
      Olvidar();
      r.temporal.clear();
      f = SincronizarDirectorio(dir);
      // Until the rename is known to be on disk the copy is not touched:
      // the old file stays under its second name, which the next load
      // settles.
      if (f)
        f.colocado = true;
      else if (!enlace.empty())
        CopiaEnSuSitio(enlace, dir + "/" + r.copia);
    }
  }
  Abandonar(r);
  return f;
}

void Abandonar(Reemplazo& r) noexcept {
  if (r.fd >= 0) sistema::CerrarDescriptor(r.fd);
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

Fallo AsentarCopia(const std::string& copia) {
  const std::string base = Base(copia);
  const std::string carpeta = Directorio(copia);
  DIR* dir = sistema::AbrirDirectorio(carpeta.c_str());
  if (dir == nullptr) return FalloDe(Operacion::Abrir);
  const int dfd = ::dirfd(dir);
  Fallo f;
  bool asentada = false;
  while (const dirent* e = sistema::LeerDirectorio(dir)) {
    if (!EsTemporalDe(e->d_name, base)) continue;
    struct stat st {};
    if (sistema::DatosEn(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (!EsUnicaCopia(st)) {
      // Another name holds the file (the stock itself, the copy, or a
      // name of the user's): this one is only in the way.
      if (sistema::BorrarEn(dfd, e->d_name, 0) < 0 && errno != ENOENT) {
        f = FalloDe(Operacion::Escribir);
        break;
      }
    } else if (!asentada) {
      // The only name of the stock the stopped change started from.
      const std::string nombre = carpeta + "/" + e->d_name;
      if (sistema::Renombrar(nombre.c_str(), copia.c_str()) < 0) {
        f = FalloDe(Operacion::Escribir);
        break;
      }
      asentada = true;
      if ((f = SincronizarDirectorio(carpeta))) break;
    }
  }
  sistema::CerrarDirectorio(dir);
  return f;
}

Fallo Intercambiar(const std::string& a, const std::string& b) {
  if (sistema::IntercambiarNombres(a.c_str(), b.c_str()) == 0) {
    Fallo f = SincronizarDirectorio(Directorio(b));
    f.colocado = static_cast<bool>(f);
    return f;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return FalloDe(Operacion::Escribir);
  // b stays reachable under a second name while a takes its place; of a's
  // pattern, so that after a crash the next load gives it a's name, as the
  // swap would have.
  std::string enlace;
  if (ConNombreLibre(a, enlace, [&](const char* n) { return sistema::Enlazar(b.c_str(), n); }) < 0)
    return FalloDe(Operacion::Crear);
  if (sistema::Renombrar(a.c_str(), b.c_str()) < 0) {
    const Fallo f = FalloDe(Operacion::Escribir);
    sistema::Borrar(enlace.c_str());
    return f;
  }
  if (sistema::Renombrar(enlace.c_str(), a.c_str()) < 0) {
    Fallo f = FalloDe(Operacion::Escribir);
    f.colocado = true;
    return f;
  }
  Fallo f = SincronizarDirectorio(Directorio(b));
  f.colocado = static_cast<bool>(f);
  return f;
}

Fallo ProbarDirectorio(const std::string& destino) {
  std::string plantilla = Plantilla(destino);
  const int fd = sistema::CrearTemporal(plantilla.data());
  if (fd < 0) return FalloDe(Operacion::Crear);
  Apuntar(plantilla);
  Fallo f;
  if (sistema::CerrarDescriptor(fd) < 0) f = FalloDe(Operacion::Escribir);
  if (sistema::Borrar(plantilla.c_str()) < 0 && !f) f = FalloDe(Operacion::Escribir);
  Olvidar();
  if (f) return f;
  // The probe's own file was this user's; the target may be another's.
  struct stat carpeta {
  }, fichero{};
  if (sistema::DatosEn(AT_FDCWD, Directorio(destino).c_str(), &carpeta, 0) < 0)
    return FalloDe(Operacion::Abrir);
  if ((carpeta.st_mode & S_ISVTX) == 0) return f;
  if (sistema::DatosEn(AT_FDCWD, destino.c_str(), &fichero, AT_SYMLINK_NOFOLLOW) < 0)
    return errno == ENOENT ? f : FalloDe(Operacion::Abrir);
  const uid_t yo = sistema::UsuarioEfectivo();
  if (yo != 0 && yo != fichero.st_uid && yo != carpeta.st_uid) {
    f = {EPERM, Operacion::Crear};
    f.ajeno = true;
  }
  return f;
}

Fallo BarrerTemporales(const std::string& destino) {
  const std::string base = Base(destino);
  DIR* dir = sistema::AbrirDirectorio(Directorio(destino).c_str());
  if (dir == nullptr) return FalloDe(Operacion::Abrir);
  const int dfd = ::dirfd(dir);
  struct stat objetivo {};
  const bool hay_objetivo = sistema::DatosDeRuta(destino.c_str(), &objetivo) == 0;
  Fallo f;
  while (const dirent* e = sistema::LeerDirectorio(dir)) {
    if (!EsTemporalDe(e->d_name, base)) continue;
    struct stat st {};
    if (sistema::DatosEn(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    // A temporary that its writer holds locked is in use (a replacement
    // of a file that did not exist, which had no lock of its own). A
    // second name of the target shares the target's lock, which says
    // nothing of it.
    const bool del_objetivo =
        hay_objetivo && st.st_dev == objetivo.st_dev && st.st_ino == objetivo.st_ino;
    const int t = del_objetivo
                      ? -1
                      : sistema::AbrirEn(dfd, e->d_name,
                                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (t >= 0) {
      const bool en_uso = Bloquear(t) == EWOULDBLOCK;
      sistema::CerrarDescriptor(t);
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
  sistema::CerrarDescriptor(fd);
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

void DescartarTemporalSinTerminar() noexcept {
  if (temporal_sin_terminar[0] != '\0') {
    sistema::Borrar(temporal_sin_terminar);
    temporal_sin_terminar[0] = '\0';
  }
}

}  // namespace reemplazo
