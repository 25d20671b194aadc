// The system calls of the host layer, each retrying an interrupted call.
// Every function returns -1 with errno set on failure, as the calls do.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sistema {

int Abrir(const char* ruta, int banderas, mode_t modo = 0);
// One read call (retried only when interrupted).
ssize_t Leer(int fd, void* datos, std::size_t cuantos);
// One write call (retried only when interrupted): a short count is the
// caller's to judge.
ssize_t Escribir(int fd, const void* datos, std::size_t cuantos);
// Writes everything, continuing partial writes: for terminals, pipes and
// devices, where a partial write is no failure. Returns 0 or -1.
int EscribirTodo(int fd, const void* datos, std::size_t cuantos);
int Cerrar(int fd);
// Creates a new file from a template ending in XXXXXX, which it fills in;
// opened for reading and writing, closed on exec.
int CrearTemporal(char* plantilla);
// Flushes a file or a directory to disk.
int Sincronizar(int fd);
// A second name for a file (a hard link); fails with EEXIST when the new
// name is taken.
int Enlazar(const char* existente, const char* nuevo);
// Exchanges two names in one step (renameat2 with RENAME_EXCHANGE);
// EINVAL where the file system cannot.
int IntercambiarNombres(const char* a, const char* b);
// An extended attribute set on an open file, and read from a path (links
// followed); the read returns its length.
int PonerAtributo(int fd, const char* nombre, const void* valor, std::size_t largo);
ssize_t LeerAtributo(const char* ruta, const char* nombre, void* valor, std::size_t largo);

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later can become its standard input,
// output or error (and receive a report meant for the screen). Called
// first thing by both commands. Returns -1 when a closed one could not be
// filled.
int TaparDescriptoresEstandar();
// waitpid, retried when interrupted.
pid_t EsperarHijo(pid_t hijo, int* estado, int opciones);

}  // namespace sistema
