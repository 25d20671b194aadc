// What every test shares around files: a scratch directory, whole files
// read and written, keys fed on standard input.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pruebas {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when
// the object goes.
class DirectorioTemporal {
 public:
  DirectorioTemporal();
  ~DirectorioTemporal();
  DirectorioTemporal(const DirectorioTemporal&) = delete;
  DirectorioTemporal& operator=(const DirectorioTemporal&) = delete;

  const std::string& Ruta() const { return ruta_; }
  std::string Ruta(std::string_view nombre) const;
  std::string operator/(std::string_view nombre) const { return Ruta(nombre); }

  // Writes a file whole (created or emptied).
  void Escribir(std::string_view nombre, std::string_view bytes) const;
  // The file's bytes; a test failure and "" when it cannot be read.
  std::string Leer(std::string_view nombre) const;
  bool Existe(std::string_view nombre) const;
  // The names in the directory, sorted.
  std::vector<std::string> Nombres() const;

 private:
  std::string ruta_;
};

// A scratch directory made the current one for as long as it lives; other
// users may come in.
class EnDirectorioTemporal {
 public:
  EnDirectorioTemporal();
  ~EnDirectorioTemporal();
  EnDirectorioTemporal(const EnDirectorioTemporal&) = delete;
  EnDirectorioTemporal& operator=(const EnDirectorioTemporal&) = delete;

 private:
  DirectorioTemporal dir_;
  std::filesystem::path previo_;
};

// A whole file's bytes; "" when it cannot be read.
std::string Leer(const std::filesystem::path& ruta);
// Writes a file whole (created or emptied); throws when it cannot.
void Escribir(const std::filesystem::path& ruta, std::string_view bytes);

// Keys for the console, fed on standard input for as long as it lives.
// The writing end is closed, so a read past these keys ends the run (255)
// instead of hanging.
class Teclado {
 public:
  explicit Teclado(std::string_view bytes);
  ~Teclado();
  Teclado(const Teclado&) = delete;
  Teclado& operator=(const Teclado&) = delete;

 private:
  int guardado_;
};

}  // namespace pruebas
