// The Windows file calls under Wine: the replacing rename and its retry
// while another handle holds the target, hard links, the lock, and the
// errors as errno.
#include "llamadas_windows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>
// windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

class LlamadasWindows : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps two runs at once apart. A folder left by an earlier
  // process with the same id is taken as it is.
  void SetUp() override {
    char temporal[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathA(sizeof temporal, temporal), 0u);
    carpeta_ =
        std::string(temporal) + "almacen-llamadas-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryA(carpeta_.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
  }
  // RemoveDirectoryA removes only an empty folder, so a test that makes a file under another name
  // must delete it itself. The accented name is deleted in both its narrow and its wide form, as
  // the narrow call may read its UTF-8 bytes in another code page.
  void TearDown() override {
    for (const char* n : {"a", "b", "c", "almacén"}) ::DeleteFileA(Ruta(n).c_str());
    ::DeleteFileW((Ancha(carpeta_) + L"\\almac\u00e9n").c_str());
    ::RemoveDirectoryA(carpeta_.c_str());
  }
  std::string Ruta(const char* nombre) const { return carpeta_ + "\\" + nombre; }
  // Widens byte by byte, which is right for ASCII only. The accented part of a name is therefore
  // added as a wide literal and never passed through here.
  static std::wstring Ancha(const std::string& s) { return std::wstring(s.begin(), s.end()); }

  // The stream is a temporary, closed at the end of the statement: no handle of the test's own is
  // left to get in the way of a rename or a deletion.
  static void Escribir(const std::string& ruta, const std::string& texto) {
    std::ofstream(ruta, std::ios::binary) << texto;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Leer(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The target held open as a colleague's program holds it: reading, and
  // sharing reads and writes but not deletion (nor so a rename over it).
  static HANDLE Retener(const std::string& ruta) {
    // FILE_SHARE_DELETE is the flag left out, and its absence is what blocks the rename. The
    // caller closes the handle.
    return ::CreateFileA(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::string carpeta_;
};

TEST_F(LlamadasWindows, OpenFlagsAsOnLinux) {
  const std::string a = Ruta("a");
  const auto Contenido = [&] { return Leer(a); };
  const auto EscribirPor = [](int fd, const std::string& t) {
    return ::_write(fd, t.data(), static_cast<unsigned>(t.size()));
  };
  errno = 0;
  EXPECT_EQ(windows::Abrir(a.c_str(), _O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);

  int fd = windows::Abrir(a.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, 0644);
  ASSERT_GE(fd, 0) << errno;
  EXPECT_EQ(EscribirPor(fd, "uno\n"), 4);  // binary: no CR added
  ::_close(fd);
  // In text mode _write would also have returned 4, so it is the content read back that shows no
  // CR went in.
  EXPECT_EQ(Contenido(), "uno\n");

  // _O_EXCL refuses a file that is already there. The append below then finds "uno\n" intact and
  // brings the file to 8 bytes.
  errno = 0;
  EXPECT_EQ(windows::Abrir(a.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EEXIST);

  fd = windows::Abrir(a.c_str(), _O_WRONLY | _O_APPEND);
  ASSERT_GE(fd, 0) << errno;
  EXPECT_EQ(EscribirPor(fd, "dos\n"), 4);
  ::_close(fd);
  EXPECT_EQ(Contenido(), "uno\ndos\n");

  fd = windows::Abrir(a.c_str(), _O_RDONLY);
  ASSERT_GE(fd, 0) << errno;
  // A descriptor opened for reading must refuse the write.
  EXPECT_EQ(EscribirPor(fd, "x"), -1);
  // Another handle may remove the file while this one reads it.
  EXPECT_EQ(windows::Borrar(a.c_str()), 0) << errno;
  ::_close(fd);

  fd = windows::Abrir(a.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC, 0444);
  ASSERT_GE(fd, 0) << errno;
  ::_close(fd);
  // Mode 0444 has no write bit, which Windows can only keep as the read-only attribute. The
  // attribute is taken off again afterwards because DeleteFileA refuses a read-only file, and
  // TearDown would leave it and the folder behind.
  EXPECT_TRUE(::GetFileAttributesA(a.c_str()) & FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL);

  // A folder opens for its flush.
  fd = windows::Abrir(carpeta_.c_str(), _O_RDONLY);
  // The C runtime's own _open refuses a folder, so Abrir has to open it in another way.
  EXPECT_GE(fd, 0) << errno;
  if (fd >= 0) ::_close(fd);
}

TEST_F(LlamadasWindows, TemporariesAreNewFilesOfTheirPattern) {
  // CrearTemporal writes the name it chose over the six X's of the caller's buffer, so each call
  // needs a string of its own. Both start from the same pattern, and the names must still differ.
  std::string uno = Ruta(".b.nuevo-XXXXXX"), otro = uno;
  const int a = windows::CrearTemporal(uno.data());
  const int b = windows::CrearTemporal(otro.data());
  ASSERT_GE(a, 0) << errno;
  ASSERT_GE(b, 0) << errno;
  EXPECT_NE(uno, otro);
  EXPECT_EQ(uno.find("XXXXXX"), std::string::npos);
  EXPECT_EQ(uno.substr(0, uno.size() - 6), Ruta(".b.nuevo-"));
  EXPECT_EQ(::_write(a, "t", 1), 1);
  ::_close(a);
  ::_close(b);
  EXPECT_EQ(Leer(uno), "t");
  EXPECT_EQ(windows::Borrar(uno.c_str()), 0);
  EXPECT_EQ(windows::Borrar(otro.c_str()), 0);

  // A pattern without the X's leaves no room for a new name, so the call fails before any file is
  // made.
  std::string mala = Ruta("sin-equis");
  errno = 0;
  EXPECT_EQ(windows::CrearTemporal(mala.data()), -1);
  EXPECT_EQ(errno, EINVAL);
}

// The access list of a file as text (SDDL), its entries only.
std::string Dacl(const std::string& ruta) {
  // The system allocates both the descriptor and its text, and each is freed with LocalFree. A
  // failure gives "?", which no real list equals.
  PSECURITY_DESCRIPTOR d = nullptr;
  if (::GetNamedSecurityInfoA(ruta.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &d) != ERROR_SUCCESS)
    return "?";
  char* texto = nullptr;
  std::string r = "?";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          d, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto, nullptr)) {
    r = texto;
    ::LocalFree(texto);
  }
  ::LocalFree(d);
  return r;
}

TEST_F(LlamadasWindows, TheNewFileGetsTheOldFilesAccessList) {
  Escribir(Ruta("a"), "viejo");
  Escribir(Ruta("b"), "nuevo");
  // Protected: the folder's entries do not come in. Everyone may read,
  // the administrators and the system do all.
  const char* const kLista = "D:P(A;;FR;;;WD)(A;;FA;;;BA)(A;;FA;;;SY)";
  PSECURITY_DESCRIPTOR d = nullptr;
  ASSERT_TRUE(
      ::ConvertStringSecurityDescriptorToSecurityDescriptorA(kLista, SDDL_REVISION_1, &d, nullptr));
  // dacl points into the descriptor d and is no copy, so d may be freed only after the list has
  // been set on the file.
  BOOL presente = FALSE, por_defecto = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(d, &presente, &dacl, &por_defecto));
  ASSERT_EQ(::SetNamedSecurityInfoA(const_cast<char*>(Ruta("a").c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::LocalFree(d);
  const std::string lista = Dacl(Ruta("a"));
  // The P is the mark of a protected list. Where it does not come back before the first entry, the
  // comparison below would prove nothing, so the test is skipped.
  if (lista.find("P(") == std::string::npos)
    GTEST_SKIP() << "this Wine keeps no access list on the file: " << lista;
  // The two lists must differ beforehand, or their being equal after the copy would say nothing
  // about CopiarDacl.
  EXPECT_NE(Dacl(Ruta("b")), lista);

  ASSERT_EQ(windows::CopiarDacl(Ruta("a").c_str(), Ruta("b").c_str()), 0) << errno;
  EXPECT_EQ(Dacl(Ruta("b")), lista);

  errno = 0;
  EXPECT_EQ(windows::CopiarDacl(Ruta("c").c_str(), Ruta("b").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(LlamadasWindows, TheRenameReplacesTheTarget) {
  Escribir(Ruta("a"), "nuevo");
  Escribir(Ruta("b"), "viejo");
  ASSERT_EQ(windows::Renombrar(Ruta("a").c_str(), Ruta("b").c_str()), 0) << errno;
  EXPECT_EQ(Leer(Ruta("b")), "nuevo");
  EXPECT_EQ(::GetFileAttributesA(Ruta("a").c_str()), INVALID_FILE_ATTRIBUTES);

  // UTF-8 names reach Windows as the characters they are.
  Escribir(Ruta("a"), "con tilde");
  ASSERT_EQ(windows::Renombrar(Ruta("a").c_str(), Ruta("almacén").c_str()), 0) << errno;
  // The narrow name holds é as two UTF-8 bytes, the wide one as a single character. Were the bytes
  // taken one by one as characters, the file would have a longer name and this lookup would miss
  // it.
  EXPECT_NE(::GetFileAttributesW((Ancha(carpeta_) + L"\\almac\u00e9n").c_str()),
            INVALID_FILE_ATTRIBUTES);

  errno = 0;
  EXPECT_EQ(windows::Renombrar(Ruta("c").c_str(), Ruta("b").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(LlamadasWindows, ARenameOverAHeldFileWaitsForItsRelease) {
  Escribir(Ruta("a"), "nuevo");
  Escribir(Ruta("b"), "viejo");
  const HANDLE h = Retener(Ruta("b"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The holder lets go after 300 ms, well inside the 5000 ms the rename may wait, so the first
  // tries fail and a later one succeeds.
  std::thread soltar([h] {
    ::Sleep(300);
    ::CloseHandle(h);
  });
  const ULONGLONG antes = ::GetTickCount64();
  const int r = windows::Renombrar(Ruta("a").c_str(), Ruta("b").c_str(), 5000);
  const ULONGLONG tardo = ::GetTickCount64() - antes;
  soltar.join();
  ASSERT_EQ(r, 0) << errno;
  EXPECT_EQ(Leer(Ruta("b")), "nuevo");
  // Only the upper limit is checked: the thread may have begun its 300 ms before the clock was
  // read.
  EXPECT_LT(tardo, 5000u);
}

TEST_F(LlamadasWindows, ARenameOverAFileHeldToTheEndFailsAndChangesNothing) {
  Escribir(Ruta("a"), "nuevo");
  Escribir(Ruta("b"), "viejo");
  const HANDLE h = Retener(Ruta("b"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const ULONGLONG antes = ::GetTickCount64();
  errno = 0;
  const int r = windows::Renombrar(Ruta("a").c_str(), Ruta("b").c_str(), 400);
  // The handle is closed before any check, so that TearDown can delete the file even when the test
  // is skipped or fails.
  const ULONGLONG tardo = ::GetTickCount64() - antes;
  ::CloseHandle(h);
  if (r == 0) GTEST_SKIP() << "this Wine renames over a file another handle holds";
  EXPECT_EQ(errno, EACCES);
  // The error may come only once the 400 ms are used up; an earlier one would mean that Renombrar
  // gave up without retrying.
  EXPECT_GE(tardo, 400u);
  EXPECT_EQ(Leer(Ruta("a")), "nuevo");
  EXPECT_EQ(Leer(Ruta("b")), "viejo");
}

TEST_F(LlamadasWindows, AHardLinkIsASecondNameOfTheSameFile) {
  Escribir(Ruta("a"), "stock");
  ASSERT_EQ(windows::Enlazar(Ruta("a").c_str(), Ruta("b").c_str()), 0) << errno;
  EXPECT_EQ(Leer(Ruta("b")), "stock");
  const HANDLE h = ::CreateFileA(Ruta("a").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION datos{};
  ASSERT_TRUE(::GetFileInformationByHandle(h, &datos));
  ::CloseHandle(h);
  EXPECT_EQ(datos.nNumberOfLinks, 2u);

  // Unlike the rename, a link never replaces a name that exists.
  errno = 0;
  EXPECT_EQ(windows::Enlazar(Ruta("a").c_str(), Ruta("b").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // Removing one name leaves the data under the other.
  ASSERT_EQ(windows::Borrar(Ruta("a").c_str()), 0);
  EXPECT_EQ(Leer(Ruta("b")), "stock");
}

TEST_F(LlamadasWindows, TheLockIsHeldAgainstASecondHandleUntilReleased) {
  Escribir(Ruta("a"), "cerrojo");
  // Two descriptors of one process are enough, because a Windows file lock belongs to the handle
  // that took it and not to the process.
  const int uno = ::_open(Ruta("a").c_str(), _O_RDWR | _O_BINARY);
  const int otro = ::_open(Ruta("a").c_str(), _O_RDWR | _O_BINARY);
  ASSERT_GE(uno, 0);
  ASSERT_GE(otro, 0);
  ASSERT_EQ(windows::Bloquear(uno, LOCK_EX | LOCK_NB), 0) << errno;
  // LOCK_NB makes the refusal come back at once; without it this call would wait for a lock that
  // the same thread holds.
  errno = 0;
  EXPECT_EQ(windows::Bloquear(otro, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(windows::Bloquear(uno, LOCK_UN), 0) << errno;
  EXPECT_EQ(windows::Bloquear(otro, LOCK_EX | LOCK_NB), 0) << errno;
  EXPECT_EQ(windows::Sincronizar(otro), 0) << errno;
  ::_close(uno);
  ::_close(otro);

  errno = 0;
  // 9999 is no open descriptor, and the failure must come back as errno.
  EXPECT_EQ(windows::Sincronizar(9999), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
