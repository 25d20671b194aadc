// The printer "LPT1": the path in the environment variable LPT1 or in a
// settings file (a device, a regular file that is appended to, or
// "|command" that receives the bytes on its standard input); by default
// the first printer device found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reglas/propios.h"
#include "sistema/texto.h"

// The printer's stream of bytes. What is written to it (CampoAlineado,
// FinDeLinea) is held, and sent at the next result test, so that a
// printed line has reached the device when its write is tested.
extern FicheroDeTexto Impresora;

// Makes the printer stream ready at start. Nothing about the printer is
// looked up or opened yet: all of that waits for the user's choice.
void AbrirImpresora();

// The user chose the printer: finds and opens it; leaves "not ready"
// pending when there is none, creates an explicit path that does not
// exist yet, refuses (access denied) a printer that is one of the run's
// files `ficheros`, and starts the print command of a "|command" in a
// process group of its own. Any other failure to open it stays pending.
void PrepararImpresora(const propios::Propios& ficheros = {});

// At the end of the order run: waits until a print command has read every
// byte sent to it, closes its input and waits for its end; a printer file
// is flushed to disk (with its directory when the run made it) and closed.
// A command that ends before it has read everything, or fails, leaves the
// write-fault code pending; so does a flush or a close that fails. Every
// wait keeps the keyboard alive and, after 2 s, says on the last row what
// it waits for. An end of the run before this (a failure, Ctrl-C, a
// signal) stops the command's group while its input is still open, so
// that it prints nothing.
void TerminarImpresora();

// A letter begins: the next bytes held are its first. A file or a print
// command gathers the letters (up to 64 KiB), written at every real wait
// (a key read with no key waiting, the wait for the command), at the end
// of the order run, and when full; a write that fails is reported there,
// at the place of the first letter not written (its first line's). A
// device gets each line at its own result test.
void EmpezarCarta();

// The printer as the report names it: its path, followed by the run's
// file in parentheses when it was refused for being that file; or the
// settings file that gives no printer, and why.
std::string LugarDeImpresora();

// After the report of a failed run, once the terminal is given back: the
// last 4 KiB of what a print command that failed wrote on its standard
// error go to the program's standard error, with its control bytes shown
// as the screen shows them.
void MostrarErroresDeLaOrden();

// The code for a status word of the lp driver (LPGETSTATUS): 0 when the
// printer can take bytes.
std::uint16_t CodigoDeEstadoLp(int estado);

// True when the printer is an lp or USB printer device.
bool ImpresoraEsDispositivoLp();
