#include "datos/ficheros.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

std::string Motivo(int numero) { return std::strerror(numero); }

}  // namespace

std::string LeerFichero(const fs::path& ruta, std::string& contenido) {
  contenido.clear();
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Motivo(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int numero = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Motivo(numero);
  }
  char bloque[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int numero = errno;
      ::close(fd);
      return Motivo(numero);
    }
    if (n == 0) break;
    contenido.append(bloque, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

std::string EscribirSeguro(const fs::path& ruta, std::string_view datos) {
  std::error_code ec;
  fs::path destino = ruta;
  if (fs::is_symlink(ruta, ec) && fs::exists(ruta, ec)) {
    const fs::path real = fs::canonical(ruta, ec);
    if (!ec) destino = real;
  }
  fs::path directorio = destino.parent_path();
  if (directorio.empty()) directorio = ".";

  std::string temporal =
      (directorio / ("." + destino.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporal.data(), O_CLOEXEC);
  if (fd < 0) return Motivo(errno);

  auto fallar = [&](int numero) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporal.c_str());
    return Motivo(numero);
  };

  struct stat st {};
  mode_t modo;
  if (::stat(destino.c_str(), &st) == 0) {
    modo = st.st_mode & 07777;
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Keeping the owner is a courtesy; the content matters.
    }
  } else {
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    modo = 0666 & ~mascara;
  }
  if (::fchmod(fd, modo) != 0) return fallar(errno);

  for (std::size_t hecho = 0; hecho < datos.size();) {
    const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallar(errno);
    hecho += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fallar(errno);
  const int cierre = ::close(fd);
  fd = -1;
  if (cierre != 0) return fallar(errno);
  if (::rename(temporal.c_str(), destino.c_str()) != 0) return fallar(errno);

  // Make the rename itself durable. Some file systems cannot flush a
  // directory; the file is in place all the same.
  const int dir = ::open(directorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}
