/*
 * Carries out POSIX-style file operations with Win32 calls. Paths go through Ancha to become
 * UTF-16 and descriptors through Manejador to become handles; a failed call's Windows code goes
 * through Fallo and ErrnoDe into errno. CrearTemporal builds on Abrir and relies on the errno it
 * leaves to tell a taken name from a real failure. No state is kept between calls except errno and
 * what the system holds for each open handle, such as its locks.
 */
#include "llamadas_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: aclapi.h needs its types.
#include <aclapi.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace windows {
namespace {

// Returns -1 so that a caller can end with `return Fallo(...)`. The code must be fetched before
// any other Windows call, which could overwrite it.
int Fallo(unsigned long error) {
  errno = ErrnoDe(error);
  return -1;
}

// The descriptor still owns the handle, so it must not be closed here. A bad descriptor gives
// INVALID_HANDLE_VALUE, which the callers test for.
HANDLE Manejador(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Access denied counts as busy because a rename onto a file that is open elsewhere can fail with
// it. A lasting lack of permission looks the same, and is therefore retried until the wait runs
// out.
bool Ocupado(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

}  // namespace

// A UTF-8 path as Windows' UTF-16; empty when it is not UTF-8.
std::wstring Ancha(const char* ruta) {
  // The first call measures, the second converts. With length -1 the count includes the NUL, so ""
  // gives 1 and ends as an empty string: callers refuse an empty path like one that is not UTF-8,
  // with EINVAL.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ruta, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring r(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ruta, -1, r.data(), n);
  r.pop_back();  // the NUL
  return r;
}

// Unlike Ancha it does not reject bad input: an unpaired surrogate becomes the replacement
// character. With an explicit length no NUL is counted, so there is none to take off.
std::string Estrecha(const wchar_t* texto, int largo) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, texto, largo, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string r(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, texto, largo, r.data(), n, nullptr, nullptr);
  if (largo < 0) r.pop_back();  // the NUL
  return r;
}

// Several Windows codes share one errno, so callers that must tell them apart look at the code
// first, as Renombrar and Bloquear do. A code not listed becomes EIO.
int ErrnoDe(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

int Abrir(const char* ruta, int banderas, int modo) {
  const std::wstring r = Ancha(ruta);
  if (r.empty()) return Fallo(ERROR_NO_UNICODE_TRANSLATION);
  DWORD acceso = 0;
  switch (banderas & _O_ACCMODE) {
    case _O_RDONLY:
      acceso = GENERIC_READ;
      break;
    case _O_WRONLY:
      acceso = GENERIC_WRITE;
      break;
    default:
      acceso = GENERIC_READ | GENERIC_WRITE;
      break;
  }
  // O_EXCL counts only together with O_CREAT. The tests run from the most specific down: O_CREAT |
  // O_TRUNC gives CREATE_ALWAYS, O_CREAT alone keeps an existing file's contents.
  const bool crear = banderas & _O_CREAT, exclusivo = banderas & _O_EXCL,
             truncar = banderas & _O_TRUNC;
  const DWORD disposicion = crear && exclusivo ? CREATE_NEW
                            : crear && truncar ? CREATE_ALWAYS
                            : crear            ? OPEN_ALWAYS
                            : truncar          ? TRUNCATE_EXISTING
                                               : OPEN_EXISTING;
  // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses to open a folder. The write bit is 0200
  // in octal: 0600 has it, but the default `modo` of 0 does not, so a call with O_CREAT must pass
  // a mode to get a writable new file.
  const DWORD atributos =
      FILE_FLAG_BACKUP_SEMANTICS |
      ((crear && !(modo & 0200)) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  const HANDLE h =
      ::CreateFileW(r.c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposicion, atributos, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fallo(::GetLastError());
  // On success the descriptor owns the handle and closing it closes both. Creation and truncation
  // are already done, so only the access and append flags are passed on.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h),
                                   (banderas & (_O_ACCMODE | _O_APPEND)) | _O_BINARY);
  // The handle was not taken over, so it has to be closed here or it would leak.
  if (fd < 0) {
    ::CloseHandle(h);
    return Fallo(ERROR_NOT_ENOUGH_MEMORY);
  }
  return fd;
}

// `plantilla` is changed in place and holds the created file's name on success. It must end in
// exactly XXXXXX, or the call fails with EINVAL before touching it.
int CrearTemporal(char* plantilla) {
  static const char kLetras[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t largo = std::strlen(plantilla);
  if (largo < 6 || std::strcmp(plantilla + largo - 6, "XXXXXX") != 0)
    return Fallo(ERROR_INVALID_PARAMETER);
  LARGE_INTEGER ahora{};
  ::QueryPerformanceCounter(&ahora);
  // The process id goes into the upper half, so that two processes reading the same counter value
  // still try different names.
  unsigned long long semilla = static_cast<unsigned long long>(ahora.QuadPart) ^
                               (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
  for (int intento = 0; intento < 100; ++intento) {
    for (std::size_t i = largo - 6; i < largo; ++i) {
      semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
      // The high bits are used because the low ones of such a sequence repeat after a short cycle.
      // The -1 leaves out the string's NUL.
      plantilla[i] = kLetras[(semilla >> 33) % (sizeof kLetras - 1)];
    }
    // O_EXCL makes creation and the check for a taken name one step. Only EEXIST leads to another
    // name; any other error would come back for each of them.
    const int fd = Abrir(plantilla, _O_RDWR | _O_CREAT | _O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int CopiarDacl(const char* viejo, const char* nuevo) {
  const std::wstring origen = Ancha(viejo), destino = Ancha(nuevo);
  if (origen.empty() || destino.empty()) return Fallo(ERROR_NO_UNICODE_TRANSLATION);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `dacl` points inside `descriptor`, so the descriptor is freed only after the list has been
  // set, and the list is never freed by itself.
  const DWORD leido =
      ::GetNamedSecurityInfoW(origen.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor);
  if (leido != ERROR_SUCCESS) return Fallo(leido);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // Whether the list is protected from inheritance is not part of the list, so it is read from the
  // control bits and asked for explicitly.
  const SECURITY_INFORMATION que =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD puesto = ::SetNamedSecurityInfoW(
      const_cast<wchar_t*>(destino.c_str()), SE_FILE_OBJECT, que, nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  if (puesto == ERROR_SUCCESS || puesto == ERROR_ACCESS_DENIED ||
      puesto == ERROR_PRIVILEGE_NOT_HELD)
    return 0;
  return Fallo(puesto);
}

int Renombrar(const char* de, const char* a, int espera_ms) {
  const std::wstring origen = Ancha(de), destino = Ancha(a);
  if (origen.empty() || destino.empty()) return Fallo(ERROR_NO_UNICODE_TRANSLATION);
  // At least one attempt is made, even with a wait of 0. The pauses run 10, 20, 40, 80, 160, 320
  // and then 200 ms each; the limit is checked before a pause, so the total can pass it by one
  // pause.
  const ULONGLONG fin = ::GetTickCount64() + static_cast<ULONGLONG>(espera_ms);
  for (DWORD pausa = 10;; pausa = pausa < 200 ? pausa * 2 : 200) {
    if (::MoveFileExW(origen.c_str(), destino.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    const DWORD error = ::GetLastError();
    if (!Ocupado(error) || ::GetTickCount64() >= fin) return Fallo(error);
    ::Sleep(pausa);
  }
}

int Enlazar(const char* existente, const char* nuevo) {
  const std::wstring viejo = Ancha(existente), otro = Ancha(nuevo);
  if (viejo.empty() || otro.empty()) return Fallo(ERROR_NO_UNICODE_TRANSLATION);
  // CreateHardLinkW takes the new name first, the reverse of this function's order.
  return ::CreateHardLinkW(otro.c_str(), viejo.c_str(), nullptr) ? 0 : Fallo(::GetLastError());
}

// FlushFileBuffers needs a handle opened for writing; one opened with O_RDONLY is refused, with
// EACCES.
int Sincronizar(int fd) {
  const HANDLE h = Manejador(fd);
  if (h == INVALID_HANDLE_VALUE) return Fallo(ERROR_INVALID_HANDLE);
  return ::FlushFileBuffers(h) ? 0 : Fallo(::GetLastError());
}

int Bloquear(int fd, int operacion) {
  const HANDLE h = Manejador(fd);
  if (h == INVALID_HANDLE_VALUE) return Fallo(ERROR_INVALID_HANDLE);
  OVERLAPPED desde{};  // from byte 0, the whole file and beyond
  // LOCK_UN is looked at first and wins over the other flags. Unlocking must name the very range
  // that was locked, hence the same offset and lengths in both calls.
  if (operacion & LOCK_UN)
    return ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &desde) ? 0 : Fallo(::GetLastError());
  DWORD banderas = (operacion & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (operacion & LOCK_NB) banderas |= LOCKFILE_FAIL_IMMEDIATELY;
  if (::LockFileEx(h, banderas, 0, MAXDWORD, MAXDWORD, &desde)) return 0;
  const DWORD error = ::GetLastError();
  // Caught before Fallo, which would turn a lock violation into EACCES, and a caller could not
  // tell a held lock from a lack of permission.
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return Fallo(error);
}

// For files only: DeleteFileW refuses a folder, which comes back as EACCES.
int Borrar(const char* ruta) {
  const std::wstring r = Ancha(ruta);
  if (r.empty()) return Fallo(ERROR_NO_UNICODE_TRANSLATION);
  return ::DeleteFileW(r.c_str()) ? 0 : Fallo(::GetLastError());
}

}  // namespace windows
