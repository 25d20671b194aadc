/*
 * Writes bytes into a grid of cells at a cursor counted from 1, wrapping at the last column and
 * scrolling at the last row. A composition may be pending in componer_: the methods that change
 * cells call Hacer first, and HacerYa carries it out over a copy of the base's cells. Borrar drops
 * it instead, since it overwrites every cell. Changed rows are marked along the way.
 */
#include "consola/pantalla.h"

#include <algorithm>
#include <cstring>

void Pantalla::HacerYa() const {
  const Componedor componer = componer_;
  // Cleared before the call: drawing methods call Hacer, and a composition still pending could
  // start again inside itself.
  componer_ = nullptr;
  celdas_ = base_->celdas_;
  componer(const_cast<Pantalla&>(*this), datos_.data());
}

void Pantalla::Borrar() {
  componer_ = nullptr;
  std::memset(celdas_.data(), ' ', sizeof celdas_);
  tocadas_ = kTodas;
  columna_ = 1;
  fila_ = 1;
}

void Pantalla::IrA(int columna, int fila) {
  // A position off the grid leaves the cursor where it was.
  if (columna < 1 || columna > kColumnas || fila < 1 || fila > kFilas) return;
  columna_ = columna;
  fila_ = fila;
}

void Pantalla::BorrarFinDeLinea() {
  Hacer();
  auto& f = celdas_[fila_ - 1];
  std::fill(f.begin() + (columna_ - 1), f.end(), std::uint8_t{' '});
  Tocar(fila_);
}

void Pantalla::Desplazar() {
  Hacer();
  std::move(celdas_.begin() + 1, celdas_.end(), celdas_.begin());
  celdas_.back().fill(' ');
  tocadas_ = kTodas;
}

void Pantalla::Poner(std::uint8_t byte) {
  Hacer();
  celdas_[fila_ - 1][columna_ - 1] = byte;
  Tocar(fila_);
  if (++columna_ > kColumnas) {
    columna_ = 1;
    AvanceDeLinea();
  }
}

// Most text fits before column 80: one copy and the cursor moved on; the
// rest goes by rows, out of the way of that.
void Pantalla::Poner(std::string_view bytes) {
  Hacer();
  // Text that exactly fills the row goes by rows too, because the cursor must wrap: from column 71
  // there is room for 10, so 9 bytes are copied below and 10 are not.
  if (bytes.size() >= static_cast<std::size_t>(kColumnas - columna_ + 1)) {
    PonerPorFilas(bytes);
    return;
  }
  std::uint8_t* const destino = &celdas_[fila_ - 1][columna_ - 1];
  Tocar(fila_);
  columna_ += static_cast<int>(bytes.size());
  if (!bytes.empty()) std::memcpy(destino, bytes.data(), bytes.size());
}

// A row's worth at a time: the bytes that fit before column 80 are copied
// in one go.
void Pantalla::PonerPorFilas(std::string_view bytes) {
  Hacer();
  while (!bytes.empty()) {
    const auto sitio = static_cast<std::size_t>(kColumnas - columna_ + 1);
    const std::size_t n = std::min(sitio, bytes.size());
    std::memcpy(&celdas_[fila_ - 1][columna_ - 1], bytes.data(), n);
    Tocar(fila_);
    columna_ += static_cast<int>(n);
    bytes.remove_prefix(n);
    if (columna_ > kColumnas) {
      columna_ = 1;
      AvanceDeLinea();
    }
  }
}

void Pantalla::AvanceDeLinea() {
  if (fila_ == kFilas)
    Desplazar();
  else
    ++fila_;
}

void Pantalla::Retroceder() {
  Hacer();
  // From column 1 it steps to the end of the row above, and in the top left corner it does
  // nothing.
  if (columna_ > 1) {
    --columna_;
  } else if (fila_ > 1) {
    --fila_;
    columna_ = kColumnas;
  } else {
    return;
  }
  celdas_[fila_ - 1][columna_ - 1] = ' ';
  Tocar(fila_);
}
