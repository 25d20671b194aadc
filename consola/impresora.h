// The printer "LPT1": the path in the environment variable LPT1 (a device,
// a regular file that is appended to, or "|command" that receives the
// bytes on its standard input); by default the first printer device found.
#pragma once

#include <cstdint>
#include <string>

// Opens the printer stream at start. A printer that is absent or refused
// is not an error yet: it is reported (not ready) when the user chooses
// the printer. Other failures stay pending.
void AbrirImpresora();

// The user chose the printer: ends the run with "not ready" when there is
// none, starts the print command for a "|command".
void PrepararImpresora();

// At the end of the run: closes the pipe of a print command and waits for
// it; a command that failed ends the run with the write-fault code.
void TerminarImpresora();

// The path LPT1 names (the environment variable, else the default device).
std::string RutaDeImpresora();

// The code for a status word of the lp driver (LPGETSTATUS): 0 when the
// printer can take bytes.
std::uint16_t CodigoDeEstadoLp(int estado);

// Called before each printed line: a printer device that reports its
// status is asked for it. Leaves a code pending when it cannot print.
void ComprobarEstadoImpresora();

// True when the printer is an lp or USB printer device.
bool ImpresoraEsDispositivoLp();
// The printer is a regular file: its writes never keep the user waiting.
bool ImpresoraEsFichero();
