// The model of the 80 x 25 screen: code page 437 bytes in cells and the
// cursor. No I/O here; the terminal is brought in line with it elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

class Pantalla {
 public:
  static constexpr int kColumnas = 80;
  static constexpr int kFilas = 25;
  using Fila = std::array<std::uint8_t, kColumnas>;

  Pantalla() { Borrar(); }
  // A model made or filled from another: every row counts as written (see
  // FilasTocadas), whatever the other's marks were. A page still to be made
  // (Diferida) is carried over as it is, still to be made.
  Pantalla(const Pantalla& otra) : columna_(otra.columna_), fila_(otra.fila_) {
    otra.Hacer();
    celdas_ = otra.celdas_;
  }
  Pantalla& operator=(const Pantalla& otra) {
    if (otra.componer_ != nullptr) {
      base_ = otra.base_;
      componer_ = otra.componer_;
      datos_ = otra.datos_;
    } else {
      componer_ = nullptr;
      celdas_ = otra.celdas_;
    }
    columna_ = otra.columna_;
    fila_ = otra.fila_;
    tocadas_ = kTodas;
    return *this;
  }

  // A page made only when one of its cells is first looked at or written:
  // the fixed frame `marco` (its cursor the page's; it must last as long as
  // the page, as a page's frame made once does), with the rows that
  // `componer` puts over it from a copy of `datos` (at most kDatos bytes,
  // trivially copyable, so the copy is one of a known size). A page that
  // another one replaces unseen (keys typed ahead) is then never made at
  // all. `componer` writes the cells only, and no more than the model
  // itself would let it: it may run in a signal handler that shows the
  // screen.
  static constexpr std::size_t kDatos = 256;
  using Componedor = void (*)(Pantalla& pagina, const void* datos);
  template <typename Datos>
  static Pantalla Diferida(const Pantalla& marco, Componedor componer, const Datos& datos) {
    return Pantalla(marco, componer, datos);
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
  const Fila& FilaDe(int fila) const {
    Hacer();
    return celdas_[fila - 1];
  }
  // Replaces a whole row; the cursor does not move.
  void PonerFila(int fila, const Fila& celdas) {
    Hacer();
    celdas_[fila - 1] = celdas;
    Tocar(fila);
  }
  std::uint8_t Celda(int columna, int fila) const {
    Hacer();
    return celdas_[fila - 1][columna - 1];
  }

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

  // The cells of a page still to be made, made now.
  void Hacer() const {
    if (componer_ != nullptr) [[unlikely]]
      HacerYa();
  }
  [[gnu::noinline]] void HacerYa() const;
  // A page still to be made (Diferida).
  template <typename Datos>
  Pantalla(const Pantalla& marco, Componedor componer, const Datos& datos)
      : columna_(marco.columna_), fila_(marco.fila_), base_(&marco), componer_(componer) {
    static_assert(std::is_trivially_copyable_v<Datos> && sizeof(Datos) <= kDatos);
    marco.Hacer();
    std::memcpy(datos_.data(), &datos, sizeof datos);
  }

  // Every constructor sets the cells; a page still to be made leaves them
  // until it is (mutable: looking at a cell makes it).
  mutable std::array<Fila, kFilas> celdas_;
  std::uint32_t tocadas_ = kTodas;
  int columna_ = 1;
  int fila_ = 1;
  // A page still to be made: its frame, its composer (null when the cells
  // are made) and its data.
  const Pantalla* base_ = nullptr;
  mutable Componedor componer_ = nullptr;
  alignas(8) std::array<unsigned char, kDatos> datos_;
};
