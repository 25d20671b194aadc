// The console's calls on Windows: every call the console layer makes
// (consola_windows.cpp, pantalla_windows.cpp) goes through this table of
// named entries, one per Windows call and named as the call, each holding
// the function called now. The entries start as Windows' own; a test may
// replace one (Reemplazar, or the typed field of `tabla`) to watch or fail
// its calls, or to stand for a console where there is none.
//
// It is the same mechanism as the host layer's table (sistema/sistema.h),
// kept beside it rather than in it: that table is named and typed in POSIX
// terms and compiled by both builds, while these calls take Windows'
// handles, records and routines and exist only here. The entries are plain
// function pointers, so the control handler's thread calls through them
// too. Outside the table: GetCurrentProcess and GetCurrentThread (pseudo
// handles, no call to the system) and the process's exit.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>
#include <string_view>

#include "sistema/tabla_de_llamadas.h"

namespace llamadas_consola {

// The entries: name, result, argument types.
#define ALMACEN_LLAMADAS_CONSOLA(X)                                                          \
  X(GetStdHandle, HANDLE, DWORD)                                                             \
  X(GetConsoleMode, BOOL, HANDLE, LPDWORD)                                                   \
  X(SetConsoleMode, BOOL, HANDLE, DWORD)                                                     \
  X(CreateFileW, HANDLE, LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) \
  X(SetConsoleCtrlHandler, BOOL, PHANDLER_ROUTINE, BOOL)                                     \
  X(DuplicateHandle, BOOL, HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD)             \
  X(CloseHandle, BOOL, HANDLE)                                                               \
  X(GetNumberOfConsoleInputEvents, BOOL, HANDLE, LPDWORD)                                    \
  X(ReadConsoleInputW, BOOL, HANDLE, PINPUT_RECORD, DWORD, LPDWORD)                          \
  X(WaitForSingleObject, DWORD, HANDLE, DWORD)                                               \
  X(GetFileType, DWORD, HANDLE)                                                              \
  X(PeekNamedPipe, BOOL, HANDLE, LPVOID, DWORD, LPDWORD, LPDWORD, LPDWORD)                   \
  X(ReadFile, BOOL, HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)                            \
  X(WriteConsoleOutputW, BOOL, HANDLE, const CHAR_INFO*, COORD, COORD, PSMALL_RECT)          \
  X(SetConsoleCursorPosition, BOOL, HANDLE, COORD)                                           \
  X(SuspendThread, DWORD, HANDLE)                                                            \
  X(ResumeThread, DWORD, HANDLE)                                                             \
  X(TerminateProcess, BOOL, HANDLE, UINT)                                                    \
  X(Sleep, VOID, DWORD)                                                                      \
  X(GetTickCount64, ULONGLONG)

// The table: one typed field per entry, named as the call.
struct Tabla {
#define ALMACEN_CAMPO_CONSOLA(nombre, R, ...) R(WINAPI* nombre)(__VA_ARGS__);
  ALMACEN_LLAMADAS_CONSOLA(ALMACEN_CAMPO_CONSOLA)
#undef ALMACEN_CAMPO_CONSOLA
};

// The functions called now.
extern Tabla tabla;
// Windows' own, as the table starts.
extern const Tabla kOriginales;

// The entries by name, in the order of the table.
ALMACEN_ENTRADAS_DE_TABLA(ALMACEN_LLAMADAS_CONSOLA)

// Any entry's function, as Reemplazar takes and gives it; it must be of
// the entry's own type once cast back.
using Generica = void (*)();

// Puts `nueva` in the entry named `nombre` (nullptr: Windows' own) and
// returns the function that was there; nullptr when no entry has that name.
Generica Reemplazar(std::string_view nombre, Generica nueva);
// Puts Windows' own function back in every entry.
void RestaurarTodas();

}  // namespace llamadas_consola
