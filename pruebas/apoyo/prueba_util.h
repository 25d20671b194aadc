// What the in-process tests share: keys fed on standard input, whole files
// read and written, a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace prueba {

// Keys for the console, fed on standard input for as long as it lives.
// The writing end is closed, so a read past these keys ends the run (255)
// instead of hanging.
class Teclado {
 public:
  explicit Teclado(std::string_view bytes) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    EXPECT_EQ(::write(p[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    ::close(p[1]);
    guardado_ = ::dup(0);
    ::dup2(p[0], 0);
    ::close(p[0]);
  }
  ~Teclado() {
    ::dup2(guardado_, 0);
    ::close(guardado_);
  }
  Teclado(const Teclado&) = delete;
  Teclado& operator=(const Teclado&) = delete;

 private:
  int guardado_;
};

inline std::string Leer(const std::string& nombre) {
  std::ifstream f(nombre, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void Escribir(const std::string& nombre, std::string_view bytes) {
  std::ofstream(nombre, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory, removed with everything in it.
class DirectorioTemporal {
 public:
  DirectorioTemporal() {
    char plantilla[] = "/tmp/almacen-prueba-XXXXXX";
    ruta_ = ::mkdtemp(plantilla);
  }
  ~DirectorioTemporal() { std::filesystem::remove_all(ruta_); }
  DirectorioTemporal(const DirectorioTemporal&) = delete;
  DirectorioTemporal& operator=(const DirectorioTemporal&) = delete;
  std::string operator/(std::string_view nombre) const { return (ruta_ / nombre).string(); }
  const std::filesystem::path& Ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

// A scratch directory made the current one for as long as it lives.
class EnDirectorioTemporal {
 public:
  EnDirectorioTemporal() : previo_(std::filesystem::current_path()) {
    ::chmod(dir_.Ruta().c_str(), 0755);  // other users may come in
    std::filesystem::current_path(dir_.Ruta());
  }
  ~EnDirectorioTemporal() { std::filesystem::current_path(previo_); }

 private:
  DirectorioTemporal dir_;
  std::filesystem::path previo_;
};

}  // namespace prueba
