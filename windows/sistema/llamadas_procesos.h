// The print command's calls on Windows: every call that starts, watches and
// ends a print command (procesos_windows.cpp, impresora_windows.cpp) goes
// through this table of named entries, one per Windows call and named as
// the call, each holding the function called now. The entries start as
// Windows' own; a test may replace one (Reemplazar, or the typed field of
// `tabla`) to watch or fail its calls.
//
// It is the same mechanism as the console's table
// (windows/consola/llamadas_consola.h), kept apart from it: these calls
// belong to the host layer, which does not link the console. The entries
// are plain function pointers, so the console's control handler may end a
// command through them while the main thread stands suspended. Outside
// the table: GetCurrentProcess (a pseudo handle, no call to the system),
// GetLastError, and the C runtime's descriptor of the pipe
// (_open_osfhandle, _close), whose close is the runtime's own.
#pragma once

#include "windows/sistema/tabla_windows.h"

namespace llamadas_procesos {

// The entries: name, result, argument types.
#define ALMACEN_LLAMADAS_PROCESOS(X)                                                              \
  X(MultiByteToWideChar, int, UINT, DWORD, LPCCH, int, LPWSTR, int)                               \
  X(CreateJobObjectW, HANDLE, LPSECURITY_ATTRIBUTES, LPCWSTR)                                     \
  X(SetInformationJobObject, BOOL, HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD)                     \
  X(CreatePipe, BOOL, PHANDLE, PHANDLE, LPSECURITY_ATTRIBUTES, DWORD)                             \
  X(SetHandleInformation, BOOL, HANDLE, DWORD, DWORD)                                             \
  X(GetStdHandle, HANDLE, DWORD)                                                                  \
  X(DuplicateHandle, BOOL, HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD)                  \
  X(CreateFileW, HANDLE, LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)      \
  X(InitializeProcThreadAttributeList, BOOL, LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T) \
  X(UpdateProcThreadAttribute, BOOL, LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID,       \
    SIZE_T, PVOID, PSIZE_T)                                                                       \
  X(DeleteProcThreadAttributeList, VOID, LPPROC_THREAD_ATTRIBUTE_LIST)                            \
  X(CreateProcessW, BOOL, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,    \
    DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION)                                \
  X(AssignProcessToJobObject, BOOL, HANDLE, HANDLE)                                               \
  X(ResumeThread, DWORD, HANDLE)                                                                  \
  X(TerminateProcess, BOOL, HANDLE, UINT)                                                         \
  X(TerminateJobObject, BOOL, HANDLE, UINT)                                                       \
  X(WaitForSingleObject, DWORD, HANDLE, DWORD)                                                    \
  X(GetExitCodeProcess, BOOL, HANDLE, LPDWORD)                                                    \
  X(CloseHandle, BOOL, HANDLE)

ALMACEN_TABLA_WINDOWS(ALMACEN_LLAMADAS_PROCESOS)

}  // namespace llamadas_procesos
