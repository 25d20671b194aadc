/*
 * Gives tests files of their own and a keyboard of their own. The guard objects change the disk,
 * the current directory or descriptor 0 when built and undo it when destroyed. The last two belong
 * to the whole process, so nested guards must go in reverse order of their creation.
 */
#include "pruebas/apoyo/ficheros.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace pruebas {

namespace fs = std::filesystem;

DirectorioTemporal::DirectorioTemporal() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so the name is final
  // only after that call.
  std::string plantilla = std::string(base && *base ? base : "/tmp") + "/almacen-prueba-XXXXXX";
  if (::mkdtemp(plantilla.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + plantilla);
  ruta_ = plantilla;
}

DirectorioTemporal::~DirectorioTemporal() {
  std::error_code e;
  // A test may have left read-only entries behind; root removes them all
  // the same, and so does the owner of the directory.
  fs::remove_all(ruta_, e);
}

std::string DirectorioTemporal::Ruta(std::string_view nombre) const {
  return ruta_ + "/" + std::string(nombre);
}

void DirectorioTemporal::Escribir(std::string_view nombre, std::string_view bytes) const {
  // The qualification picks the free function; a plain Escribir would find this member and call
  // itself without end.
  pruebas::Escribir(Ruta(nombre), bytes);
}

std::string DirectorioTemporal::Leer(std::string_view nombre) const {
  std::ifstream f(Ruta(nombre), std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << Ruta(nombre);
    return "";
  }
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool DirectorioTemporal::Existe(std::string_view nombre) const {
  std::error_code e;
  // The link itself is examined, not its target, so a dangling symbolic link exists. An error
  // while looking counts as absent.
  return fs::exists(fs::symlink_status(Ruta(nombre), e));
}

std::vector<std::string> DirectorioTemporal::Nombres() const {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(ruta_)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

EnDirectorioTemporal::EnDirectorioTemporal() : previo_(fs::current_path()) {
  ::chmod(dir_.Ruta().c_str(), 0755);
  fs::current_path(dir_.Ruta());
}

EnDirectorioTemporal::~EnDirectorioTemporal() {
  std::error_code e;
  // This runs before dir_ is destroyed, so the directory is no longer the current one when it is
  // removed. The error code keeps the destructor from throwing.
  fs::current_path(previo_, e);
}

std::string Leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Escribir(const fs::path& ruta, std::string_view bytes) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a late write error to light; the stream's destructor would swallow it.
  if (!f.flush()) throw std::runtime_error("cannot write " + ruta.string());
}

Teclado::Teclado(std::string_view bytes) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  // Nobody reads the pipe yet, so the keys must fit in its buffer or this write blocks for good.
  EXPECT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(p[1]);
  guardado_ = ::dup(0);
  ::dup2(p[0], 0);
  ::close(p[0]);
}

Teclado::~Teclado() {
  ::dup2(guardado_, 0);
  ::close(guardado_);
}

}  // namespace pruebas
