// The model of the 80 x 25 screen: code page 437 bytes in cells and the
// cursor. No I/O here; the terminal is brought in line with it elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

class Pantalla {
 public:
  static constexpr int kColumnas = 80;
  static constexpr int kFilas = 25;
  using Fila = std::array<std::uint8_t, kColumnas>;

  Pantalla() { Borrar(); }
  // A model made or filled from another: every row counts as written (see
  // FilasTocadas), whatever the other's marks were.
  Pantalla(const Pantalla& otra) : celdas_(otra.celdas_), columna_(otra.columna_), fila_(otra.fila_) {}
  Pantalla& operator=(const Pantalla& otra) {
    celdas_ = otra.celdas_;
    columna_ = otra.columna_;
    fila_ = otra.fila_;
    tocadas_ = kTodas;
    return *this;
  }

  // Every cell a space, cursor at column 1, row 1.
  void Borrar();
  // Moves the cursor; a place outside the screen leaves it where it is.
  void IrA(int columna, int fila);
  // Spaces from the cursor to column 80; the cursor does not move.
  void BorrarFinDeLinea();
  // Shows one byte as its glyph and moves on: after column 80 to column 1
  // of the next row, scrolling up past row 25.
  void Poner(std::uint8_t byte);
  void Poner(std::string_view bytes);
  // CR: cursor to column 1.
  void RetornoDeCarro() { columna_ = 1; }
  // LF: one row down in the same column, scrolling on row 25.
  void AvanceDeLinea();
  // Erases the character before the cursor and steps back onto it; at
  // column 1 it steps back to column 80 of the row above.
  void Retroceder();

  int Columna() const { return columna_; }
  int FilaActual() const { return fila_; }
  const Fila& FilaDe(int fila) const { return celdas_[fila - 1]; }
  // Replaces a whole row; the cursor does not move.
  void PonerFila(int fila, const Fila& celdas) {
    celdas_[fila - 1] = celdas;
    Tocar(fila);
  }
  std::uint8_t Celda(int columna, int fila) const { return celdas_[fila - 1][columna - 1]; }

  // The rows written since the last OlvidarCambios, bit fila - 1 for each
  // (a row written with what it held counts too): whoever copies the model
  // elsewhere looks at these rows only.
  std::uint32_t FilasTocadas() const { return tocadas_; }
  void OlvidarCambios() { tocadas_ = 0; }
  static constexpr std::uint32_t kTodas = (std::uint32_t{1} << kFilas) - 1;

 private:
  void Desplazar();
  [[gnu::noinline]] void PonerPorFilas(std::string_view bytes);
  // Every writer of the cells marks the rows it writes.
  void Tocar(int fila) { tocadas_ |= std::uint32_t{1} << (fila - 1); }

  std::array<Fila, kFilas> celdas_{};
  std::uint32_t tocadas_ = kTodas;
  int columna_ = 1;
  int fila_ = 1;
};
