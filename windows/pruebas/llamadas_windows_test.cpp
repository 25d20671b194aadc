// The Windows file calls under Wine: the replacing rename and its retry
// while another handle holds the target, hard links, the lock, and the
// errors as errno.
#include "llamadas_windows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

class LlamadasWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    char temporal[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathA(sizeof temporal, temporal), 0u);
    carpeta_ =
        std::string(temporal) + "almacen-llamadas-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryA(carpeta_.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    for (const char* n : {"a", "b", "c", "almacén"}) ::DeleteFileA(Ruta(n).c_str());
    ::DeleteFileW((Ancha(carpeta_) + L"\\almac\u00e9n").c_str());
    ::RemoveDirectoryA(carpeta_.c_str());
  }
  std::string Ruta(const char* nombre) const { return carpeta_ + "\\" + nombre; }
  static std::wstring Ancha(const std::string& s) { return std::wstring(s.begin(), s.end()); }

  static void Escribir(const std::string& ruta, const std::string& texto) {
    std::ofstream(ruta, std::ios::binary) << texto;
  }
  static std::string Leer(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The target held open as a colleague's program holds it: reading, and
  // sharing reads and writes but not deletion (nor so a rename over it).
  static HANDLE Retener(const std::string& ruta) {
    return ::CreateFileA(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::string carpeta_;
};

TEST_F(LlamadasWindows, TheRenameReplacesTheTarget) {
  Escribir(Ruta("a"), "nuevo");
  Escribir(Ruta("b"), "viejo");
  ASSERT_EQ(windows::Renombrar(Ruta("a").c_str(), Ruta("b").c_str()), 0) << errno;
  EXPECT_EQ(Leer(Ruta("b")), "nuevo");
  EXPECT_EQ(::GetFileAttributesA(Ruta("a").c_str()), INVALID_FILE_ATTRIBUTES);

  // UTF-8 names reach Windows as the characters they are.
  Escribir(Ruta("a"), "con tilde");
  ASSERT_EQ(windows::Renombrar(Ruta("a").c_str(), Ruta("almacén").c_str()), 0) << errno;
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
  const ULONGLONG tardo = ::GetTickCount64() - antes;
  ::CloseHandle(h);
  if (r == 0) GTEST_SKIP() << "this Wine renames over a file another handle holds";
  EXPECT_EQ(errno, EACCES);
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

  errno = 0;
  EXPECT_EQ(windows::Enlazar(Ruta("a").c_str(), Ruta("b").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(windows::Borrar(Ruta("a").c_str()), 0);
  EXPECT_EQ(Leer(Ruta("b")), "stock");
}

TEST_F(LlamadasWindows, TheLockIsHeldAgainstASecondHandleUntilReleased) {
  Escribir(Ruta("a"), "cerrojo");
  const int uno = ::_open(Ruta("a").c_str(), _O_RDWR | _O_BINARY);
  const int otro = ::_open(Ruta("a").c_str(), _O_RDWR | _O_BINARY);
  ASSERT_GE(uno, 0);
  ASSERT_GE(otro, 0);
  ASSERT_EQ(windows::Bloquear(uno, LOCK_EX | LOCK_NB), 0) << errno;
  errno = 0;
  EXPECT_EQ(windows::Bloquear(otro, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(windows::Bloquear(uno, LOCK_UN), 0) << errno;
  EXPECT_EQ(windows::Bloquear(otro, LOCK_EX | LOCK_NB), 0) << errno;
  EXPECT_EQ(windows::Sincronizar(otro), 0) << errno;
  ::_close(uno);
  ::_close(otro);

  errno = 0;
  EXPECT_EQ(windows::Sincronizar(9999), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
