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

#include "windows/sistema/tabla_windows.h"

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

ALMACEN_TABLA_WINDOWS(ALMACEN_LLAMADAS_CONSOLA)

}  // namespace llamadas_consola
