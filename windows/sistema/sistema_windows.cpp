// The table of calls (sistema/sistema.h) on Windows: each entry does what
// its Linux call does, through the C runtime's descriptors and the
// Windows calls of llamadas_windows. Where a call has no Windows meaning,
// the entry does the nearest sound thing, said at the entry. The wrappers
// above the table are the Linux build's own (sistema/envolturas.cpp).
#include "sistema/sistema.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <pwd.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <windows.h>

#include <linux/magic.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "llamadas_windows.h"
#include "tubo_windows.h"

struct AlmacenDirectorio {
  int fd = -1;
  HANDLE busqueda = INVALID_HANDLE_VALUE;
  bool primera = true;
  WIN32_FIND_DATAW datos{};
  dirent entrada{};
};

extern "C" int dirfd(DIR* dir) { return dir->fd; }

extern "C" int getpwuid_r(uid_t, struct passwd* pw, char* buf, size_t largo,
                          struct passwd** hallado) {
  *hallado = nullptr;
  wchar_t nombre[257];
  DWORD n = 257;
  if (!::GetUserNameW(nombre, &n)) return ENOENT;
  const std::string utf8 = windows::Estrecha(nombre);
  if (utf8.empty() || utf8.size() + 1 > largo) return ERANGE;
  std::memcpy(buf, utf8.c_str(), utf8.size() + 1);
  pw->pw_name = buf;
  *hallado = pw;
  return 0;
}

namespace sistema {
namespace {

// The one owner Windows shows the portable code: every file is the user's
// (Windows has no numeric owners; who may do what is the access list's,
// which the replace copies). Not 0, which the portable code takes for root.
constexpr uid_t kUsuario = 1000;

int Error(int e) {
  errno = e;
  return -1;
}

HANDLE Manejador(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool EsAbsoluta(const char* ruta) {
  return ruta[0] == '/' || ruta[0] == '\\' ||
         (ruta[0] != '\0' && ruta[1] == ':');
}

// The folder a descriptor holds, with '/' between names.
std::string RutaDe(int fd) {
  const HANDLE h = Manejador(fd);
  if (h == INVALID_HANDLE_VALUE) return {};
  wchar_t ancha[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(h, ancha, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return {};
  std::string r = windows::Estrecha(ancha, static_cast<int>(n));
  // \\?\C:\x and \\?\UNC\server\share\x as the paths a user writes.
  if (r.rfind("\\\\?\\UNC\\", 0) == 0)
    r = "\\\\" + r.substr(8);
  else if (r.rfind("\\\\?\\", 0) == 0)
    r = r.substr(4);
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

// `nombre` relative to the folder of descriptor `dir`, as openat reads it.
std::string RutaEn(int dir, const char* nombre) {
  if (dir == AT_FDCWD || EsAbsoluta(nombre)) return nombre;
  const std::string base = RutaDe(dir);
  if (base.empty()) return {};
  return base + "/" + nombre;
}

// A handle that only reads a file's status: no rights asked, so a file
// another program holds or locks is still seen.
HANDLE AbrirParaDatos(const char* ruta, bool seguir) {
  const std::wstring r = windows::Ancha(ruta);
  if (r.empty()) {
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE h = ::CreateFileW(
      r.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (seguir ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (h == INVALID_HANDLE_VALUE) errno = windows::ErrnoDe(::GetLastError());
  return h;
}

int DatosDeManejador(HANDLE h, struct stat* st) {
  *st = {};
  st->st_uid = kUsuario;
  st->st_gid = kUsuario;
  switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR:  // the console, NUL, LPT1
      st->st_mode = S_IFCHR | 0666;
      st->st_nlink = 1;
      return 0;
    case FILE_TYPE_PIPE:
      st->st_mode = S_IFIFO | 0600;
      st->st_nlink = 1;
      return 0;
    case FILE_TYPE_DISK:
      break;
    default:
      return Error(EBADF);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return Error(windows::ErrnoDe(::GetLastError()));
  st->st_dev = info.dwVolumeSerialNumber;
  st->st_ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  st->st_nlink = info.nNumberOfLinks;
  st->st_size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                          info.nFileSizeLow);
  const bool solo_lectura = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    st->st_mode = S_IFLNK | 0777;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    st->st_mode = S_IFDIR | 0777;
  else
    st->st_mode = S_IFREG | (solo_lectura ? 0444 : 0666);
  // 100 ns since 1601 as seconds since 1970.
  const std::uint64_t t =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  st->st_mtime = static_cast<std::int64_t>(t / 10000000u) - 11644473600LL;
  return 0;
}

// ---- The entries -------------------------------------------------------------

// open: O_DIRECTORY asks for a folder; O_NOFOLLOW, O_NONBLOCK, O_NOCTTY
// and O_PATH have no Windows meaning for the files opened here (no
// terminal to become the controlling one; a FIFO cannot stand in a
// Windows path), and are taken off.
int VentanasOpen(const char* ruta, int banderas, mode_t modo) {
  const int fd = windows::Abrir(ruta, banderas & ~O_ALMACEN_LINUX, modo);
  if (fd < 0 || !(banderas & O_DIRECTORY)) return fd;
  struct stat st {};
  if (DatosDeManejador(Manejador(fd), &st) == 0 && S_ISDIR(st.st_mode)) return fd;
  ::_close(fd);
  return Error(ENOTDIR);
}

int VentanasOpenat(int dir, const char* nombre, int banderas, mode_t modo) {
  const std::string r = RutaEn(dir, nombre);
  if (r.empty()) return Error(EBADF);
  return VentanasOpen(r.c_str(), banderas, modo);
}

ssize_t VentanasRead(int fd, void* datos, std::size_t cuantos) {
  return ::_read(fd, datos, static_cast<unsigned>(cuantos > 0x40000000 ? 0x40000000 : cuantos));
}

// write: a pipe made non-blocking takes what fits in its buffer
// (tubo_windows.h).
ssize_t VentanasWrite(int fd, const void* datos, std::size_t cuantos) {
  if (ssize_t escritos; windows::EscribirEnTubo(fd, datos, cuantos, escritos)) return escritos;
  return ::_write(fd, datos, static_cast<unsigned>(cuantos > 0x40000000 ? 0x40000000 : cuantos));
}

off_t VentanasLseek(int fd, off_t desplazamiento, int desde) {
  return static_cast<off_t>(::_lseeki64(fd, desplazamiento, desde));
}

// pread: a read at an offset, the descriptor's position left as it was.
ssize_t VentanasPread(int fd, void* datos, std::size_t cuantos, off_t desde) {
  const __int64 antes = ::_lseeki64(fd, 0, SEEK_CUR);
  if (antes < 0 || ::_lseeki64(fd, desde, SEEK_SET) < 0) return -1;
  const ssize_t n = VentanasRead(fd, datos, cuantos);
  const int error = errno;
  ::_lseeki64(fd, antes, SEEK_SET);
  errno = error;
  return n;
}

// close: a pipe made non-blocking hands what it holds to its thread.
int VentanasClose(int fd) {
  if (int r; windows::CerrarTubo(fd, r)) return r;
  return ::_close(fd);
}

int VentanasFstat(int fd, struct stat* st) {
  const HANDLE h = Manejador(fd);
  if (h == INVALID_HANDLE_VALUE) return Error(EBADF);
  return DatosDeManejador(h, st);
}

int DatosDeRutaWindows(const char* ruta, struct stat* st, bool seguir) {
  const HANDLE h = AbrirParaDatos(ruta, seguir);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int r = DatosDeManejador(h, st);
  const int error = errno;
  ::CloseHandle(h);
  errno = error;
  return r;
}

int VentanasStat(const char* ruta, struct stat* st) { return DatosDeRutaWindows(ruta, st, true); }

int VentanasFstatat(int dir, const char* nombre, struct stat* st, int banderas) {
  const std::string r = RutaEn(dir, nombre);
  if (r.empty()) return Error(EBADF);
  return DatosDeRutaWindows(r.c_str(), st, !(banderas & AT_SYMLINK_NOFOLLOW));
}

// fsync: FlushFileBuffers. A folder is not flushed on Windows (its handle
// cannot be): the rename that changed it was written through already.
int VentanasFsync(int fd) {
  struct stat st {};
  if (VentanasFstat(fd, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return 0;
  return windows::Sincronizar(fd);
}

// rename: the replacing MoveFileExW with its bounded retry; the file
// replaced gives the new one its access list first, as a rename on NTFS
// keeps the new file's own.
int VentanasRename(const char* de, const char* a) {
  struct stat st {};
  if (VentanasStat(a, &st) == 0 && S_ISREG(st.st_mode)) windows::CopiarDacl(a, de);
  return windows::Renombrar(de, a);
}

// renameat2: Windows has no exchange of two names in one step.
int VentanasRenameat2(int, const char*, int, const char*, unsigned) { return Error(EINVAL); }

// Extended attributes: none on Windows' files here; the tag they carry on
// Linux is kept in the history only.
int VentanasFsetxattr(int, const char*, const void*, std::size_t, int) { return Error(ENOTSUP); }
ssize_t VentanasGetxattr(const char*, const char*, void*, std::size_t) { return Error(ENOTSUP); }
ssize_t VentanasListxattr(const char*, char*, std::size_t) { return Error(ENOTSUP); }

int VentanasUnlinkat(int dir, const char* nombre, int banderas) {
  const std::string r = RutaEn(dir, nombre);
  if (r.empty()) return Error(EBADF);
  if (!(banderas & AT_REMOVEDIR)) return windows::Borrar(r.c_str());
  const std::wstring ancha = windows::Ancha(r.c_str());
  return ::RemoveDirectoryW(ancha.c_str()) ? 0 : Error(windows::ErrnoDe(::GetLastError()));
}

// fcntl: descriptors are never inherited here (a print command gets only
// the handles it is given), so FD_CLOEXEC is always set. The one status
// flag is O_NONBLOCK on the writing end of a pipe, emulated (and kept
// once set: nothing here makes such a pipe blocking again); elsewhere
// there are none to change. A duplicate takes the lowest free number, not
// one from the argument up.
int VentanasFcntl(int fd, int orden, long argumento) {
  if (Manejador(fd) == INVALID_HANDLE_VALUE) return Error(EBADF);
  switch (orden) {
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
      return ::_dup(fd);
    case F_GETFD:
      return FD_CLOEXEC;
    case F_GETFL:
      return windows::EsTuboSinBloqueo(fd) ? O_WRONLY | O_NONBLOCK : 0;
    case F_SETFL:
      if (argumento & O_NONBLOCK) {
        if (windows::HacerTuboSinBloqueo(fd) == windows::SinBloqueo::Fallo) return -1;
      } else if (windows::EsTuboSinBloqueo(fd)) {
        return Error(EINVAL);
      }
      return 0;
    case F_SETFD:
      return 0;
    default:
      return Error(EINVAL);
  }
}

// ioctl: no device queries on Windows (a printer's status is the spooler's).
int VentanasIoctl(int, unsigned long, void*) { return Error(ENOTTY); }

// poll: files are always ready; a pipe is readable when it holds bytes or
// its writer has gone, and writable unless it is one made non-blocking
// whose buffer is full; a console's input when an event waits. Waits in
// steps of 10 ms.
int VentanasPoll(struct pollfd* fds, nfds_t cuantos, int espera_ms) {
  const ULONGLONG fin = ::GetTickCount64() + static_cast<ULONGLONG>(espera_ms < 0 ? 0 : espera_ms);
  for (;;) {
    int listos = 0;
    for (nfds_t i = 0; i < cuantos; ++i) {
      pollfd& p = fds[i];
      p.revents = 0;
      if (p.fd < 0) continue;
      const HANDLE h = Manejador(p.fd);
      if (h == INVALID_HANDLE_VALUE) {
        p.revents = POLLNVAL;
      } else if (windows::SondearTubo(p.fd, p.events, p.revents)) {
        // A pipe made non-blocking: its buffer tells.
      } else if (::GetFileType(h) == FILE_TYPE_PIPE) {
        DWORD hay = 0;
        if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &hay, nullptr))
          p.revents = POLLHUP;
        else
          p.revents = static_cast<short>((hay > 0 ? p.events & POLLIN : 0) | (p.events & POLLOUT));
      } else if (DWORD modo; ::GetConsoleMode(h, &modo) && (p.events & POLLIN)) {
        DWORD eventos = 0;
        if (::GetNumberOfConsoleInputEvents(h, &eventos) && eventos > 0) p.revents = POLLIN;
        p.revents |= static_cast<short>(p.events & POLLOUT);
      } else {
        p.revents = static_cast<short>(p.events & (POLLIN | POLLOUT));
      }
      if (p.revents != 0) ++listos;
    }
    if (listos > 0 || espera_ms == 0) return listos;
    if (espera_ms > 0 && ::GetTickCount64() >= fin) return 0;
    ::Sleep(10);
  }
}

// isatty: a console (NUL is a character device too, but no terminal).
int VentanasIsatty(int fd) {
  DWORD modo = 0;
  const HANDLE h = Manejador(fd);
  if (h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &modo)) return 1;
  errno = ENOTTY;
  return 0;
}

// Terminal settings: the console's modes are the console layer's.
int VentanasTcgetattr(int, struct termios*) { return Error(ENOTTY); }
int VentanasTcsetattr(int, int, const struct termios*) { return Error(ENOTTY); }

int VentanasMkostemp(char* plantilla, int) { return windows::CrearTemporal(plantilla); }

// fchown: no numeric owners; the file keeps the owner Windows gives it,
// and the replace copies the access list.
int VentanasFchown(int, uid_t, gid_t) { return 0; }

// fchmod: only the owner's write bit has a Windows meaning, the read-only
// attribute.
int VentanasFchmod(int fd, mode_t modo) {
  const HANDLE h = Manejador(fd);
  if (h == INVALID_HANDLE_VALUE) return Error(EBADF);
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
    return Error(windows::ErrnoDe(::GetLastError()));
  const DWORD antes = info.FileAttributes;
  if (modo & 0200)
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (info.FileAttributes == antes) return 0;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)
             ? 0
             : Error(windows::ErrnoDe(::GetLastError()));
}

// umask: no mask on Windows; new files take their folder's access list.
mode_t VentanasUmask(mode_t) { return 0; }
uid_t VentanasGeteuid() { return kUsuario; }
pid_t VentanasGetpid() { return static_cast<pid_t>(::_getpid()); }

int VentanasClockGettime(clockid_t reloj, struct timespec* t) { return ::clock_gettime(reloj, t); }

// faccessat: existence, and the write bit as the read-only attribute
// gives it; who may read is the access list's, which a real open asks.
int VentanasFaccessat(int dir, const char* ruta, int modo, int) {
  const std::string r = RutaEn(dir, ruta);
  if (r.empty()) return Error(EBADF);
  struct stat st {};
  if (VentanasStat(r.c_str(), &st) != 0) return -1;
  if ((modo & W_OK) && S_ISREG(st.st_mode) && !(st.st_mode & 0200)) return Error(EACCES);
  return 0;
}

// readlink: no path here is a link the portable code should read (a
// Windows link is followed by every open).
ssize_t VentanasReadlink(const char*, char*, std::size_t) { return Error(EINVAL); }

// realpath: the final path of the file, links and short names resolved,
// with '/' between names as the portable code joins them.
char* VentanasRealpath(const char* ruta, char* destino) {
  const HANDLE h = AbrirParaDatos(ruta, true);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = ENOMEM;
    return nullptr;
  }
  const std::string r = RutaDe(fd);
  ::_close(fd);
  if (r.empty()) {
    errno = EIO;
    return nullptr;
  }
  if (r.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  char* salida = destino ? destino : static_cast<char*>(std::malloc(PATH_MAX));
  if (salida == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(salida, r.c_str(), r.size() + 1);
  return salida;
}

// A folder's listing: FindFirstFileW on the folder the descriptor holds,
// which the listing owns from then on.
DIR* VentanasFdopendir(int fd) {
  const std::string ruta = RutaDe(fd);
  if (ruta.empty()) {
    errno = EBADF;
    return nullptr;
  }
  auto* d = new AlmacenDirectorio;
  d->fd = fd;
  const std::wstring patron = windows::Ancha((ruta + "/*").c_str());
  d->busqueda = ::FindFirstFileExW(patron.c_str(), FindExInfoBasic, &d->datos,
                                   FindExSearchNameMatch, nullptr, 0);
  if (d->busqueda == INVALID_HANDLE_VALUE) {
    errno = windows::ErrnoDe(::GetLastError());
    delete d;
    return nullptr;
  }
  return d;
}

struct dirent* VentanasReaddir(DIR* d) {
  if (!d->primera) {
    if (!::FindNextFileW(d->busqueda, &d->datos)) {
      if (::GetLastError() != ERROR_NO_MORE_FILES) errno = windows::ErrnoDe(::GetLastError());
      return nullptr;
    }
  }
  d->primera = false;
  const std::string nombre = windows::Estrecha(d->datos.cFileName);
  if (nombre.size() >= sizeof d->entrada.d_name) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(d->entrada.d_name, nombre.c_str(), nombre.size() + 1);
  const DWORD a = d->datos.dwFileAttributes;
  d->entrada.d_type = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? DT_LNK
                      : (a & FILE_ATTRIBUTE_DIRECTORY)   ? DT_DIR
                                                         : DT_REG;
  return &d->entrada;
}

int VentanasClosedir(DIR* d) {
  ::FindClose(d->busqueda);
  const int r = ::_close(d->fd);
  delete d;
  return r;
}

int VentanasDup2(int viejo, int nuevo) { return ::_dup2(viejo, nuevo) == 0 ? nuevo : -1; }

int VentanasPipe2(int* extremos, int) { return ::_pipe(extremos, 65536, _O_BINARY | _O_NOINHERIT); }

// No fork, exec or process groups: a print command is started whole by
// the printer's Windows side (cmd /c in a job object, procesos_windows).
pid_t VentanasFork() { return Error(ENOSYS); }
int VentanasSetpgid(pid_t, pid_t) { return 0; }
int VentanasExecv(const char*, char* const*) { return Error(ENOSYS); }
pid_t VentanasWaitpid(pid_t, int*, int) { return Error(ECHILD); }

// Signals. The C runtime knows SIGINT, SIGTERM, SIGABRT and a few more; the
// others (the hang-up the console's close gives, the job control ones)
// exist only inside the process: their handlers are kept here and raise
// calls them. Nothing is ever masked, since Windows delivers the console's
// events on a thread of their own.
ManejadorDeSenal gManejadores[32];

bool DelRuntime(int n) {
  return n == SIGINT || n == SIGTERM || n == SIGABRT || n == SIGSEGV || n == SIGFPE ||
         n == SIGILL;
}

int VentanasSigaction(int n, const struct sigaction* nueva, struct sigaction* vieja) {
  if (n <= 0 || n >= 32 || n == SIGKILL || n == SIGSTOP) return Error(EINVAL);
  ManejadorDeSenal antes;
  if (DelRuntime(n)) {
    antes = nueva ? std::signal(n, nueva->sa_handler) : std::signal(n, SIG_DFL);
    if (!nueva) std::signal(n, antes);
    if (antes == SIG_ERR) return Error(EINVAL);
  } else {
    antes = gManejadores[n];
    if (nueva) gManejadores[n] = nueva->sa_handler;
  }
  if (vieja) *vieja = {antes, 0, 0};
  return 0;
}

ManejadorDeSenal VentanasSignal(int n, ManejadorDeSenal manejador) {
  struct sigaction nueva = {manejador, 0, 0}, vieja {};
  if (VentanasSigaction(n, &nueva, &vieja) != 0) return SIG_ERR;
  return vieja.sa_handler;
}

int VentanasRaise(int n) {
  if (n <= 0 || n >= 32) return Error(EINVAL);
  if (DelRuntime(n)) return std::raise(n);
  const ManejadorDeSenal m = gManejadores[n];
  if (m == SIG_IGN && n != SIGKILL) return 0;
  if (m != SIG_DFL && m != nullptr && n != SIGKILL) {
    m(n);
    return 0;
  }
  // A hang-up, a kill and the rest end the process as on Linux; the stops
  // and SIGCHLD, SIGWINCH, SIGCONT do nothing.
  if (n == SIGCHLD || n == SIGWINCH || n == SIGCONT || n == SIGTSTP || n == SIGTTIN ||
      n == SIGTTOU || n == SIGSTOP)
    return 0;
  ::_exit(128 + n);
}

int VentanasSigprocmask(int, const sigset_t*, sigset_t* vieja) {
  if (vieja) *vieja = 0;
  return 0;
}

// kill: the own process is signalled as raise does; another one is ended.
int VentanasKill(pid_t proceso, int n) {
  if (proceso == 0 || proceso == VentanasGetpid()) return n == 0 ? 0 : VentanasRaise(n);
  const HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(proceso));
  if (h == nullptr) return Error(ESRCH);
  const BOOL hecho = n == 0 || ::TerminateProcess(h, static_cast<UINT>(128 + n));
  ::CloseHandle(h);
  return hecho ? 0 : Error(EPERM);
}

// statfs: whether the path is on another machine (a network drive, a
// \\server\share path), the one question the portable code asks of it.
int VentanasStatfs(const char* ruta, struct statfs* fs) {
  fs->f_type = 0;
  const std::wstring r = windows::Ancha(ruta);
  if (r.empty()) return Error(EINVAL);
  wchar_t volumen[MAX_PATH + 1];
  if (!::GetVolumePathNameW(r.c_str(), volumen, MAX_PATH + 1))
    return Error(windows::ErrnoDe(::GetLastError()));
  const bool unc = (volumen[0] == L'\\' || volumen[0] == L'/') &&
                   (volumen[1] == L'\\' || volumen[1] == L'/') && volumen[2] != L'?';
  if (unc || ::GetDriveTypeW(volumen) == DRIVE_REMOTE) fs->f_type = SMB_SUPER_MAGIC;
  return 0;
}

int VentanasMkdir(const char* ruta, mode_t) {
  const std::wstring r = windows::Ancha(ruta);
  if (r.empty()) return Error(EINVAL);
  return ::CreateDirectoryW(r.c_str(), nullptr) ? 0 : Error(windows::ErrnoDe(::GetLastError()));
}

// copy_file_range: a read and a write of up to 64 KiB.
ssize_t VentanasCopyFileRange(int origen, off_t* desde, int destino, off_t*, std::size_t cuantos,
                              unsigned) {
  char bloque[65536];
  const std::size_t n = cuantos < sizeof bloque ? cuantos : sizeof bloque;
  const ssize_t leidos = desde ? VentanasPread(origen, bloque, n, *desde) : VentanasRead(origen, bloque, n);
  if (leidos <= 0) return leidos;
  std::size_t escritos = 0;
  while (escritos < static_cast<std::size_t>(leidos)) {
    const ssize_t w = VentanasWrite(destino, bloque + escritos, static_cast<std::size_t>(leidos) - escritos);
    if (w <= 0) return escritos > 0 ? static_cast<ssize_t>(escritos) : -1;
    escritos += static_cast<std::size_t>(w);
  }
  if (desde) *desde += leidos;
  return leidos;
}

// pwrite: a write at an offset, the descriptor's position left as it was.
ssize_t VentanasPwrite(int fd, const void* datos, std::size_t cuantos, off_t desde) {
  const __int64 antes = ::_lseeki64(fd, 0, SEEK_CUR);
  if (antes < 0 || ::_lseeki64(fd, desde, SEEK_SET) < 0) return -1;
  const ssize_t n = VentanasWrite(fd, datos, cuantos);
  const int error = errno;
  ::_lseeki64(fd, antes, SEEK_SET);
  errno = error;
  return n;
}

int VentanasFtruncate(int fd, off_t largo) {
  const int e = ::_chsize_s(fd, largo);
  return e == 0 ? 0 : Error(e);
}

// getcwd: with '/' between names, as realpath gives them.
char* VentanasGetcwd(char* destino, std::size_t cabida) {
  wchar_t ancha[32768];
  const DWORD n = ::GetCurrentDirectoryW(32768, ancha);
  if (n == 0 || n >= 32768) {
    errno = windows::ErrnoDe(::GetLastError());
    return nullptr;
  }
  std::string r = windows::Estrecha(ancha, static_cast<int>(n));
  for (char& c : r)
    if (c == '\\') c = '/';
  if (r.size() + 1 > cabida) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(destino, r.c_str(), r.size() + 1);
  return destino;
}

int VentanasRmdir(const char* ruta) {
  const std::wstring r = windows::Ancha(ruta);
  if (r.empty()) return Error(EINVAL);
  return ::RemoveDirectoryW(r.c_str()) ? 0 : Error(windows::ErrnoDe(::GetLastError()));
}

// Mapped files: only SQLite's Unix VFS maps through the table, and on
// Windows SQLite's own Windows VFS maps its files itself.
void* VentanasMmap(void*, std::size_t, int, int, int, off_t) {
  errno = ENOSYS;
  return reinterpret_cast<void*>(-1);  // MAP_FAILED
}
int VentanasMunmap(void*, std::size_t) { return Error(ENOSYS); }
void* VentanasMremap(void*, std::size_t, std::size_t, int, void*) {
  errno = ENOSYS;
  return reinterpret_cast<void*>(-1);
}

int VentanasGetpagesize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return static_cast<int>(info.dwPageSize);
}

time_t VentanasMktime(struct tm* tm) { return std::mktime(tm); }

struct tm* VentanasLocaltimeR(const time_t* segundos, struct tm* tm) {
  if (::localtime_s(tm, segundos) != 0) {
    errno = EOVERFLOW;
    return nullptr;
  }
  return tm;
}

}  // namespace

constexpr Tabla kOriginales = {
    .open = VentanasOpen,
    .openat = VentanasOpenat,
    .read = VentanasRead,
    .pread = VentanasPread,
    .write = VentanasWrite,
    .close = VentanasClose,
    .lseek = VentanasLseek,
    .fstat = VentanasFstat,
    .stat = VentanasStat,
    .fstatat = VentanasFstatat,
    .fsync = VentanasFsync,
    .rename = VentanasRename,
    .renameat2 = VentanasRenameat2,
    .link = windows::Enlazar,
    .fsetxattr = VentanasFsetxattr,
    .getxattr = VentanasGetxattr,
    .listxattr = VentanasListxattr,
    .unlink = windows::Borrar,
    .unlinkat = VentanasUnlinkat,
    .flock = windows::Bloquear,
    .fcntl = VentanasFcntl,
    .ioctl = VentanasIoctl,
    .poll = VentanasPoll,
    .isatty = VentanasIsatty,
    .tcgetattr = VentanasTcgetattr,
    .tcsetattr = VentanasTcsetattr,
    .mkostemp = VentanasMkostemp,
    .fchown = VentanasFchown,
    .fchmod = VentanasFchmod,
    .umask = VentanasUmask,
    .geteuid = VentanasGeteuid,
    .getpid = VentanasGetpid,
    .clock_gettime = VentanasClockGettime,
    .faccessat = VentanasFaccessat,
    .readlink = VentanasReadlink,
    .realpath = VentanasRealpath,
    .fdopendir = VentanasFdopendir,
    .readdir = VentanasReaddir,
    .closedir = VentanasClosedir,
    .dup2 = VentanasDup2,
    .pipe2 = VentanasPipe2,
    .fork = VentanasFork,
    .setpgid = VentanasSetpgid,
    .execv = VentanasExecv,
    .waitpid = VentanasWaitpid,
    .kill = VentanasKill,
    .raise = VentanasRaise,
    .sigaction = VentanasSigaction,
    .sigprocmask = VentanasSigprocmask,
    .signal = VentanasSignal,
    .statfs = VentanasStatfs,
    .mkdir = VentanasMkdir,
    .pwrite = VentanasPwrite,
    .ftruncate = VentanasFtruncate,
    .getcwd = VentanasGetcwd,
    .rmdir = VentanasRmdir,
    .mmap = VentanasMmap,
    .munmap = VentanasMunmap,
    .mremap = VentanasMremap,
    .getpagesize = VentanasGetpagesize,
    .copy_file_range = VentanasCopyFileRange,
    .localtime_r = VentanasLocaltimeR,
    .mktime = VentanasMktime,
};
constinit Tabla tabla = kOriginales;

// Fills each of descriptors 0, 1 and 2 that is closed with NUL.
int TaparDescriptoresEstandar() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::_get_osfhandle(fd) >= 0) continue;
    const int nuevo = windows::Abrir("NUL", O_RDWR);
    if (nuevo < 0) return -1;
    if (nuevo != fd) {
      const int r = ::_dup2(nuevo, fd);
      ::_close(nuevo);
      if (r < 0) return -1;
    }
  }
  return 0;
}

int IntercambiarNombres(const char* a, const char* b) {
  return tabla.renameat2(AT_FDCWD, a, AT_FDCWD, b, 0);
}

}  // namespace sistema
