#include "sistema/cerrojo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace cerrojo {

namespace {

constexpr std::string_view kSufijo = ".cerrojo";

// Only opened to be locked: reading needs the fewest rights, and a FIFO
// put in its place must not hold the open.
constexpr int kBanderas = O_RDONLY | O_NOCTTY | O_NONBLOCK;

int Cerrar(int fd, int error) {
  sistema::CerrarDescriptor(fd);
  errno = error;
  return -1;
}

}  // namespace

std::string Ruta(const std::string& almacen) {
  const std::string junto = reemplazo::JuntoA(almacen);
  return reemplazo::Junto(reemplazo::Directorio(junto),
                          "." + reemplazo::Base(junto) + std::string(kSufijo));
}

int Tomar(const std::string& almacen, Operacion* operacion) {
  Operacion nula;
  Operacion& op = operacion ? *operacion : nula;
  const std::string ruta = Ruta(almacen);
  for (int intento = 0; intento < 100; ++intento) {
    op = Operacion::Abrir;
    int fd = sistema::Abrir(ruta.c_str(), kBanderas);
    if (fd < 0 && errno == ENOENT) {
      op = Operacion::Crear;
      fd = sistema::Abrir(ruta.c_str(), kBanderas | O_CREAT | O_EXCL, 0666);
      // Another process made it meanwhile: it is opened as it is.
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) {
        // The stock file's group, so that the colleagues who share the
        // stock may open it too; where it cannot be set, the user's own.
        struct stat st {};
        if (sistema::DatosDeRuta(almacen.c_str(), &st) == 0) {
          [[maybe_unused]] const int r =
              sistema::CambiarDueno(fd, static_cast<uid_t>(-1), st.st_gid);
        }
      }
    }
    if (fd < 0) return -1;
    op = Operacion::Abrir;
    if (const int e = reemplazo::Bloquear(fd); e != 0) return Cerrar(fd, e);
    // A lock file removed by hand and made anew while this one was being
    // locked: the one the name holds now is locked instead.
    op = Operacion::Leer;
    const int mismo = reemplazo::EsElDeLaRuta(fd, ruta.c_str());
    if (mismo == 1) return fd;
    if (mismo < 0) return Cerrar(fd, errno);
    sistema::CerrarDescriptor(fd);
  }
  op = Operacion::Abrir;
  errno = EWOULDBLOCK;
  return -1;
}

int Probar(const std::string& almacen) {
  int resultado = 0;
  const std::string ruta = Ruta(almacen);
  const int fd = sistema::Abrir(ruta.c_str(), kBanderas);
  if (fd < 0) {
    if (errno != ENOENT) return errno;
  } else {
    if (sistema::Bloquear(fd, LOCK_SH | LOCK_NB) < 0) resultado = errno;
    sistema::CerrarDescriptor(fd);
    if (resultado != 0) return resultado;
  }
  // A run of an earlier version holds the stock file itself.
  const int stock = sistema::Abrir(almacen.c_str(), kBanderas);
  if (stock < 0) return 0;  // nothing to lock; the stock file's own checks say why
  resultado = ProbarVersionAnterior(stock);
  sistema::CerrarDescriptor(stock);
  return resultado;
}

int ProbarVersionAnterior(int fd) {
  return sistema::Bloquear(fd, LOCK_SH | LOCK_NB) < 0 ? errno : 0;
}

}  // namespace cerrojo
