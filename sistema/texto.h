// Text output: the console and text files, and the one rule by which every
// value is written. A device whose bytes are only held here, for their
// owner to send (the printer, sistema/impresora.h), takes the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sistema/reemplazo.h"

struct FicheroDeTexto {
  // Impresora: the bytes are held in `retenido`, and the printer sends
  // them (sistema/impresora.h).
  enum class Tipo { Cerrado, Consola, Fichero, Impresora };
  Tipo tipo = Tipo::Cerrado;
  int fd = -1;
  std::string nombre;    // for the report: the file name or printer path
  std::string retenido;  // bytes written but not yet sent
  // A text file, from CrearTexto to Cerrar: the replacement being written
  // (a temporary file beside it, or a device written in place).
  reemplazo::Reemplazo nuevo;

  FicheroDeTexto() = default;
  FicheroDeTexto(Tipo t, std::string n) : tipo(t), nombre(std::move(n)) {}
  FicheroDeTexto(const FicheroDeTexto&) = delete;
  FicheroDeTexto& operator=(const FicheroDeTexto&) = delete;
  // A file still open when its object goes is released as it stands.
  ~FicheroDeTexto();
};

// The console, open for the whole run.
extern FicheroDeTexto Consola;

// Writes a value right-aligned in a width: spaces first, never cut. While
// a code is pending nothing is written.
void CampoAlineado(FicheroDeTexto& destino, std::string_view texto, int ancho);
void CampoAlineado(FicheroDeTexto& destino, char caracter, int ancho);
void CampoAlineado(FicheroDeTexto& destino, int valor, int ancho);
void CampoAlineado(FicheroDeTexto& destino, long long valor, int ancho);

// Ends the line: CR LF.
void FinDeLinea(FicheroDeTexto& destino);

// Creates the named file anew and opens it for output. The new content
// goes to a temporary file beside it (links followed), so that a crash
// leaves the old file or the whole new one; a device is written in place.
void CrearTexto(FicheroDeTexto& fichero, std::string_view nombre);

// Writes out what is still held, flushes the new file to disk, renames it
// over the old one and flushes the directory: what it holds must survive
// a power cut before the stock file is replaced. While a code is pending
// the new file is dropped and the old one left as it was.
void Cerrar(FicheroDeTexto& fichero);
