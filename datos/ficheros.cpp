#include "datos/ficheros.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "datos/idioma.h"
#include "sistema/cerrojo.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace fs = std::filesystem;

namespace {

std::string Motivo(int numero) { return std::strerror(numero); }

std::string EnUso() { return Tr("in use by a run of almacen; nothing written"); }

// Writes the whole new content of a started replacement. Returns an empty
// string, or the reason.
std::string EscribirDatos(int fd, std::string_view datos) {
  for (std::size_t hecho = 0; hecho < datos.size();) {
    const ssize_t n = sistema::EscribirUnaVez(fd, datos.data() + hecho, datos.size() - hecho);
    if (n < 0) return Motivo(errno);
    if (n == 0) return Motivo(ENOSPC);
    hecho += static_cast<std::size_t>(n);
  }
  return {};
}

// Puts the written content in place. Returns an empty string, or the
// reason, which after the rename says that the new file is there.
std::string Colocar(reemplazo::Reemplazo& r) {
  if (const reemplazo::Fallo f = reemplazo::Terminar(r))
    return f.colocado ? Formato(Tr("the new file is in place but may not be on disk yet ({1})"),
                                {Motivo(f.numero)})
                      : Motivo(f.numero);
  return {};
}

}  // namespace

std::vector<std::string> NombresEn(const fs::path& carpeta) {
  std::vector<std::string> nombres;
  DIR* dir = sistema::AbrirDirectorio(carpeta.string().c_str());
  if (dir == nullptr) return nombres;
  while (const dirent* e = sistema::LeerDirectorio(dir)) {
    const std::string_view nombre = e->d_name;
    if (nombre != "." && nombre != "..") nombres.emplace_back(nombre);
  }
  sistema::CerrarDirectorio(dir);
  return nombres;
}

std::string LeerFichero(const fs::path& ruta, std::string& contenido) {
  contenido.clear();
  const int fd = sistema::Abrir(ruta.string().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Motivo(errno);
  struct stat st {};
  if (sistema::DatosDe(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int numero = S_ISDIR(st.st_mode) ? EISDIR : errno;
    sistema::CerrarDescriptor(fd);
    return Motivo(numero);
  }
  char bloque[65536];
  for (;;) {
    const ssize_t n = sistema::Leer(fd, bloque, sizeof bloque);
    if (n < 0) {
      const int numero = errno;
      sistema::CerrarDescriptor(fd);
      return Motivo(numero);
    }
    if (n == 0) break;
    contenido.append(bloque, static_cast<std::size_t>(n));
  }
  sistema::CerrarDescriptor(fd);
  return {};
}

int TomarCerrojo(const std::string& almacen, std::string& motivo) {
  const int fd = cerrojo::Tomar(almacen);
  if (fd < 0) motivo = errno == EWOULDBLOCK ? EnUso() : Motivo(errno);
  return fd;
}

int BloquearDestino(const std::string& destino, std::string& motivo) {
  for (int intento = 0; intento < 100; ++intento) {
    // O_NONBLOCK: a FIFO put there meanwhile must not hold the open.
    constexpr int kBanderas = O_NONBLOCK | O_NOCTTY;
    int fd = sistema::Abrir(destino.c_str(), O_RDONLY | kBanderas);
    if (fd < 0 && errno == EACCES) fd = sistema::Abrir(destino.c_str(), O_WRONLY | kBanderas);
    if (fd < 0) {
      if (errno == ENOENT) return -1;
      motivo = Motivo(errno);
      return -2;
    }
    if (const int e = reemplazo::Bloquear(fd); e != 0) {
      sistema::CerrarDescriptor(fd);
      motivo = e == EWOULDBLOCK ? EnUso() : Motivo(e);
      return -2;
    }
    const int mismo = reemplazo::EsElDeLaRuta(fd, destino.c_str());
    if (mismo == 1) return fd;
    if (mismo < 0) motivo = Motivo(errno);
    sistema::CerrarDescriptor(fd);
    if (mismo < 0) return -2;
  }
  motivo = EnUso();
  return -2;
}

std::string EscribirSeguro(const fs::path& ruta, std::string_view datos, bool almacen) {
  return EscribirSeguro(ruta, std::string(datos), almacen, PasosDeEscritura{});
}

std::string EscribirSeguro(const fs::path& ruta, std::string datos, bool almacen,
                           const PasosDeEscritura& pasos) {
  const std::string destino = reemplazo::Resolver(ruta.string());
  struct stat st {};
  const bool habia = sistema::DatosDeRuta(destino.c_str(), &st) == 0;
  if (habia && S_ISDIR(st.st_mode)) return Motivo(EISDIR);
  if (habia && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
    return Tr("not a regular file or a device");

  std::string motivo;
  const int del_almacen = almacen ? TomarCerrojo(ruta.string(), motivo) : -1;
  if (almacen && del_almacen < 0) return motivo;
  struct Suelta {
    int fd;
    ~Suelta() {
      if (fd >= 0) sistema::CerrarDescriptor(fd);
    }
  } suelta{del_almacen};
  int cerrojo = BloquearDestino(destino, motivo);
  if (cerrojo == -2) return motivo;
  // Under the lock, what a killed run or import left beside the file goes.
  if (cerrojo >= 0 && habia && S_ISREG(st.st_mode))
    if (const reemplazo::Fallo f = reemplazo::BarrerTemporales(destino)) motivo = Motivo(f.numero);
  if (motivo.empty() && pasos.bajo_cerrojo) motivo = pasos.bajo_cerrojo(datos);

  reemplazo::Reemplazo r;
  int nuevo = -1;  // the lock on the file put in place
  if (motivo.empty()) {
    if (const reemplazo::Fallo f = reemplazo::Empezar(r, destino)) motivo = Motivo(f.numero);
  }
  if (motivo.empty() && !pasos.copia.empty()) reemplazo::ConservarCopia(r, pasos.copia);
  if (motivo.empty() && !r.temporal.empty()) {
    // A run that opens the new file as soon as it is in place waits for
    // the lock until this one is done.
    nuevo = sistema::Controlar(r.fd, F_DUPFD_CLOEXEC, 0);
    const int e = nuevo < 0 ? errno : reemplazo::Bloquear(nuevo);
    if (e != 0) motivo = Motivo(e);
  }
  if (motivo.empty()) motivo = EscribirDatos(r.fd, datos);
  if (motivo.empty() && pasos.antes_de_renombrar) motivo = pasos.antes_de_renombrar();
#ifdef _WIN32
  // Windows refuses a rename over a file that a handle holds open. No run
  // of an earlier version locks the file itself there: the lock file alone
  // keeps the other runs out while the new file goes in.
  if (cerrojo >= 0) sistema::CerrarDescriptor(cerrojo);
  cerrojo = -1;
#endif
  if (motivo.empty()) {
    motivo = Colocar(r);
    // Only once the new file is in place and its directory flushed; a
    // failure after the rename leaves the change pending, which the next
    // start settles by the file on disk.
    if (motivo.empty() && pasos.hecho) pasos.hecho();
  }
  reemplazo::Abandonar(r);
  if (nuevo >= 0) sistema::CerrarDescriptor(nuevo);
  if (cerrojo >= 0) sistema::CerrarDescriptor(cerrojo);
  return motivo;
}

std::string EscribirTexto(const fs::path& ruta, std::string_view datos) {
  reemplazo::Reemplazo r;
  std::string motivo;
  if (const reemplazo::Fallo f = reemplazo::Empezar(r, reemplazo::Resolver(ruta.string())))
    motivo = Motivo(f.numero);
  if (motivo.empty()) motivo = EscribirDatos(r.fd, datos);
  if (motivo.empty()) motivo = Colocar(r);
  reemplazo::Abandonar(r);
  return motivo;
}
