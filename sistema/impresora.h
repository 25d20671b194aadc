// The printer "LPT1": the path in the environment variable LPT1 or in a
// settings file (a device, a regular file that is appended to, or
// "|command" that receives the bytes on its standard input); by default
// the first printer device found.
#pragma once

#include <cstdint>
#include <string>

#include "sistema/propios.h"

// Opens the printer stream at start. A printer that is absent or refused
// is not an error yet: it is reported (not ready) when the user chooses
// the printer. Other failures stay pending.
void AbrirImpresora();

// The user chose the printer: leaves "not ready" pending when there is
// none, creates an explicit path that does not exist yet, refuses (access
// denied) a printer that is one of the run's files `ficheros`, and starts
// the print command of a "|command".
void PrepararImpresora(const propios::Propios& ficheros = {});

// At the end of the order run: waits until a print command has read every
// byte sent to it, closes its input and waits for its end. A command that
// ends before it has read everything, or fails, leaves the write-fault
// code pending. Nothing else is done for other printers.
void TerminarImpresora();

// The printer's path, once it is decided: at the start when LPT1 is set,
// else when the printer is chosen (sistema/ajustes_impresora.h).
std::string RutaDeImpresora();

// The printer as the report names it: its path, followed by the run's
// file in parentheses when it was refused for being that file; or the
// settings file that gives no printer, and why.
std::string LugarDeImpresora();

// After the report of a failed run, once the terminal is given back: the
// last 4 KiB of what a print command that failed wrote on its standard
// error go to the program's standard error.
void MostrarErroresDeLaOrden();

// The code for a status word of the lp driver (LPGETSTATUS): 0 when the
// printer can take bytes.
std::uint16_t CodigoDeEstadoLp(int estado);

// Called before each printed line: a printer device that reports its
// status is asked for it. Leaves a code pending when it cannot print.
void ComprobarEstadoImpresora();

// True when the printer is an lp or USB printer device.
bool ImpresoraEsDispositivoLp();
// The printer is a regular file or a print command: a letter goes to it in
// one write. A device (or a FIFO) is written line by line.
bool ImpresoraTomaGrupos();
