// The system's result codes and the one mapping from host error numbers.
#pragma once

#include <cstdint>

namespace codigo {
inline constexpr std::uint16_t Ninguno = 0;
inline constexpr std::uint16_t FicheroNoEncontrado = 2;
inline constexpr std::uint16_t RutaNoEncontrada = 3;
inline constexpr std::uint16_t DemasiadosFicheros = 4;
inline constexpr std::uint16_t AccesoDenegado = 5;
inline constexpr std::uint16_t FaltanDatos = 100;  // less than one record
inline constexpr std::uint16_t DiscoLleno = 101;
inline constexpr std::uint16_t ProtegidoEscritura = 150;
inline constexpr std::uint16_t NoPreparado = 152;
inline constexpr std::uint16_t SinPapel = 159;
inline constexpr std::uint16_t FalloEscritura = 160;
inline constexpr std::uint16_t FalloLectura = 161;
inline constexpr std::uint16_t FalloGeneral = 162;
inline constexpr std::uint16_t Interrupcion = 255;  // Ctrl-Break
}  // namespace codigo

// What the failing call was doing; some errors mean different things when
// opening, creating, reading or writing.
enum class Operacion { Abrir, Crear, Leer, Escribir, Otra };

// The system's code for a host error number. No other place interprets
// errno.
std::uint16_t CodigoDesdeErrno(int numero, Operacion operacion);

// The code for an error met while writing to a printer device (lp or USB):
// there, "no space" means out of paper and an I/O error means off-line.
std::uint16_t CodigoDeImpresora(int numero);
