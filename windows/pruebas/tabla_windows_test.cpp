// The table of calls on Windows, under the host layer's own code: the
// crash-safe replace, the lock file and the record files run unchanged on
// it, and the status of a file tells files apart as the sameness checks
// need.
#include <fcntl.h>
#include <sys/stat.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "sistema/cerrojo.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

namespace {

// A folder of its own under the temporary folder, with '/' between names.
class TablaWindows : public ::testing::Test {
 protected:
  // GetTempPathA's result ends in a backslash, so the folder name is appended directly. The
  // process id keeps runs at the same time apart, the test's name keeps the tests of one run
  // apart. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_GT(::GetTempPathA(MAX_PATH, base), 0u);
    dir_ = std::string(base) + "tabla-" + std::to_string(::GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : dir_)
      if (c == '\\') c = '/';
    ASSERT_EQ(sistema::CrearDirectorio(dir_.c_str(), 0777), 0) << dir_;
  }
  // Runs after a failed test too. The files go first because a folder with entries cannot be
  // removed; the d_type check passes over "." and "..", and would leave a subfolder, and so dir_
  // itself, in place.
  void TearDown() override {
    if (DIR* d = sistema::AbrirDirectorio(dir_.c_str())) {
      while (dirent* e = sistema::LeerDirectorio(d))
        if (e->d_type != DT_DIR) sistema::Borrar((dir_ + "/" + e->d_name).c_str());
      sistema::CerrarDirectorio(d);
    }
    sistema::BorrarDirectorio(dir_.c_str());
  }
  std::string Ruta(const char* nombre) const { return dir_ + "/" + nombre; }

  std::string dir_;
};

// Replaces what the file held. An ASSERT that fails here returns from this helper alone: the
// failure is recorded, but the calling test goes on.
void Escribir(const std::string& ruta, const std::string& bytes) {
  const int fd = sistema::Abrir(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0) << ruta;
  ASSERT_EQ(sistema::EscribirTodo(fd, bytes.data(), bytes.size()), 0);
  ASSERT_EQ(sistema::CerrarDescriptor(fd), 0);
}

// A file that cannot be opened gives "(none)" and not "", so a missing file is not taken for an
// empty one in a comparison.
std::string Leer(const std::string& ruta) {
  const int fd = sistema::Abrir(ruta.c_str(), O_RDONLY);
  if (fd < 0) return "(none)";
  std::string r;
  char buf[256];
  for (ssize_t n; (n = sistema::Leer(fd, buf, sizeof buf)) > 0;) r.append(buf, static_cast<std::size_t>(n));
  sistema::CerrarDescriptor(fd);
  return r;
}

// A set, because the order of a listing does not matter. "." and ".." are kept, so an empty folder
// gives two names and one that cannot be opened gives none.
std::set<std::string> Nombres(const std::string& dir) {
  std::set<std::string> r;
  DIR* d = sistema::AbrirDirectorio(dir.c_str());
  if (d == nullptr) return r;
  while (dirent* e = sistema::LeerDirectorio(d)) r.insert(e->d_name);
  sistema::CerrarDirectorio(d);
  return r;
}

TEST_F(TablaWindows, TheStatusTellsFilesApartAndSeesTheirLinks) {
  Escribir(Ruta("a"), "uno");
  Escribir(Ruta("b"), "dos");
  struct stat a {}, b {}, otra {};
  ASSERT_EQ(sistema::DatosDeRuta(Ruta("a").c_str(), &a), 0);
  ASSERT_EQ(sistema::DatosDeRuta(Ruta("b").c_str(), &b), 0);
  EXPECT_TRUE(S_ISREG(a.st_mode));
  EXPECT_EQ(a.st_size, 3);
  // Device and inode together identify a file: two files in one folder share the first and must
  // differ in the second.
  EXPECT_EQ(a.st_dev, b.st_dev);
  EXPECT_NE(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 1u);

  // A hard link is a second name for the same file, so "c" has the inode of "a" and the count goes
  // from 1 to 2. `a` was filled before the link and serves as the reference from here on.
  ASSERT_EQ(sistema::Enlazar(Ruta("a").c_str(), Ruta("c").c_str()), 0);
  ASSERT_EQ(sistema::DatosDeRuta(Ruta("c").c_str(), &otra), 0);
  EXPECT_EQ(otra.st_ino, a.st_ino);
  EXPECT_EQ(otra.st_nlink, 2u);
  // A taken name is refused, not replaced: "b" stays the file whose inode is checked below.
  EXPECT_EQ(sistema::Enlazar(Ruta("a").c_str(), Ruta("b").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);

  // Through a descriptor, and relative to a folder's.
  const int fd = sistema::Abrir(Ruta("a").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sistema::DatosDe(fd, &otra), 0);
  EXPECT_EQ(otra.st_ino, a.st_ino);
  sistema::CerrarDescriptor(fd);
  // A folder's descriptor serves as the base for names: "b" is looked up inside it, whatever the
  // current directory is.
  const int carpeta = sistema::Abrir(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(carpeta, 0);
  ASSERT_EQ(sistema::DatosEn(carpeta, "b", &otra, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(otra.st_ino, b.st_ino);
  EXPECT_EQ(sistema::DatosEn(carpeta, "falta", &otra, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  sistema::CerrarDescriptor(carpeta);
  // The file exists and could be read, so the refusal comes from O_DIRECTORY alone.
  EXPECT_EQ(sistema::Abrir(Ruta("a").c_str(), O_RDONLY | O_DIRECTORY), -1);
  EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(TablaWindows, AFolderListsItsUtf8NamesAndTheRealPathUsesSlashes) {
  // The bytes C3 A9 are é in UTF-8. The escape ends there because the n that follows is no
  // hexadecimal digit. The name must come back with the same bytes after its time as UTF-16 on
  // disk.
  Escribir(Ruta("Almac\xC3\xA9n.dat"), "x");
  EXPECT_EQ(Nombres(dir_), (std::set<std::string>{".", "..", "Almac\xC3\xA9n.dat"}));

  char real[PATH_MAX];
  ASSERT_NE(sistema::RutaReal(Ruta("Almac\xC3\xA9n.dat").c_str(), real), nullptr);
  const std::string r = real;
  EXPECT_EQ(r.find('\\'), std::string::npos) << r;
  EXPECT_EQ(reemplazo::Base(r), "Almac\xC3\xA9n.dat");
  EXPECT_EQ(sistema::RutaReal(Ruta("falta").c_str(), real), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// Text alone is compared, so none of these paths need exist. The cut is at the last separator of
// either kind: "datos/sub\Almacen.dat" splits at the backslash. "C:/" keeps its slash because "C:"
// alone means the current directory of that drive. The lock's name is joined with '/' even after
// backslashes.
TEST(TablaWindowsRutas, PathsSplitAtEitherSeparatorAndKeepTheDrivesRoot) {
  EXPECT_EQ(reemplazo::Directorio("C:\\datos\\Almacen.dat"), "C:\\datos");
  EXPECT_EQ(reemplazo::Base("C:\\datos\\Almacen.dat"), "Almacen.dat");
  EXPECT_EQ(reemplazo::Directorio("C:/Almacen.dat"), "C:/");
  EXPECT_EQ(reemplazo::Directorio("datos/sub\\Almacen.dat"), "datos/sub");
  EXPECT_EQ(reemplazo::Directorio("Almacen.dat"), ".");
  EXPECT_EQ(cerrojo::Ruta("C:\\datos\\Almacen.dat"), "C:\\datos/.Almacen.dat.cerrojo");
}

TEST_F(TablaWindows, AReplacementPutsTheNewBytesInPlaceAndKeepsTheOldAsACopy) {
  const std::string stock = Ruta("Almacen.dat");
  Escribir(stock, "viejo");
  // Taken before the replacement, so that the copy's inode can be compared with the one the old
  // file had.
  struct stat antes {};
  ASSERT_EQ(sistema::DatosDeRuta(stock.c_str(), &antes), 0);

  reemplazo::Reemplazo r;
  // Empezar and Terminar give a false value on success, hence ASSERT_FALSE. Between the two, the
  // new contents go to r.fd while the stock file keeps its old bytes.
  ASSERT_FALSE(reemplazo::Empezar(r, stock));
  reemplazo::ConservarCopia(r, "Almacen.bak");
  ASSERT_EQ(sistema::EscribirTodo(r.fd, "nuevo", 5), 0);
  EXPECT_EQ(Leer(stock), "viejo");  // not before Terminar
  ASSERT_FALSE(reemplazo::Terminar(r));
  EXPECT_EQ(Leer(stock), "nuevo");
  EXPECT_EQ(Leer(Ruta("Almacen.bak")), "viejo");
  struct stat copia {};
  ASSERT_EQ(sistema::DatosDeRuta(Ruta("Almacen.bak").c_str(), &copia), 0);
  EXPECT_EQ(copia.st_ino, antes.st_ino);  // the old file itself, by a second name
  // The exact list also proves that the temporary is gone.
  EXPECT_EQ(Nombres(dir_), (std::set<std::string>{".", "..", "Almacen.dat", "Almacen.bak"}));
}

TEST_F(TablaWindows, AnAbandonedReplacementLeavesTheFileAndNoTemporary) {
  const std::string stock = Ruta("Almacen.dat");
  Escribir(stock, "viejo");
  reemplazo::Reemplazo r;
  ASSERT_FALSE(reemplazo::Empezar(r, stock));
  ASSERT_EQ(sistema::EscribirTodo(r.fd, "a medias", 8), 0);
  reemplazo::Abandonar(r);
  EXPECT_EQ(Leer(stock), "viejo");
  EXPECT_EQ(Nombres(dir_), (std::set<std::string>{".", "..", "Almacen.dat"}));

  // One a killed run left is swept under the lock.
  reemplazo::Reemplazo otro;
  // A killed run is imitated by closing the descriptor with neither Terminar nor Abandonar: the
  // temporary stays, and the folder has four names with ".", ".." and the stock file.
  ASSERT_FALSE(reemplazo::Empezar(otro, stock));
  const std::string dejado = otro.temporal;
  sistema::CerrarDescriptor(otro.fd);
  ASSERT_EQ(Nombres(dir_).size(), 4u);
  ASSERT_FALSE(reemplazo::BarrerTemporales(stock));
  EXPECT_EQ(Nombres(dir_), (std::set<std::string>{".", "..", "Almacen.dat"})) << dejado;
}

TEST_F(TablaWindows, TheLockFileKeepsASecondHolderOut) {
  const std::string stock = Ruta("Almacen.dat");
  Escribir(stock, "x");
  // Probar returns 0 when the lock is free and the error number when it is held; Tomar returns a
  // descriptor, or -1 with errno.
  EXPECT_EQ(cerrojo::Probar(stock), 0);
  const int uno = cerrojo::Tomar(stock);
  ASSERT_GE(uno, 0);
  // The second attempt comes from the same process and is still refused: the lock belongs to the
  // open handle, not to the process.
  EXPECT_EQ(cerrojo::Tomar(stock), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(cerrojo::Probar(stock), EWOULDBLOCK);
  // The stock file can be replaced while the lock file is held.
  reemplazo::Reemplazo r;
  // This works because the lock is on a file of its own, the one cerrojo::Ruta names, so the
  // rename does not meet a locked target.
  ASSERT_FALSE(reemplazo::Empezar(r, stock));
  ASSERT_EQ(sistema::EscribirTodo(r.fd, "y", 1), 0);
  ASSERT_FALSE(reemplazo::Terminar(r));
  EXPECT_EQ(Leer(stock), "y");
  // Closing the descriptor is what releases the lock; there is no separate unlock call.
  sistema::CerrarDescriptor(uno);
  EXPECT_EQ(cerrojo::Probar(stock), 0);
  const int dos = cerrojo::Tomar(stock);
  EXPECT_GE(dos, 0);
  sistema::CerrarDescriptor(dos);
}

TEST_F(TablaWindows, OffsetsReadAndWriteWithoutMovingAndTheSignalsStayInTheProcess) {
  Escribir(Ruta("f"), "0123456789");
  const int fd = sistema::Abrir(Ruta("f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char dos[2];
  // The count comes before the offset: 2 bytes from offset 4 of "0123456789" are "45".
  ASSERT_EQ(sistema::LeerEn(fd, dos, 2, 4), 2);
  EXPECT_EQ(std::string(dos, 2), "45");
  ASSERT_EQ(sistema::EscribirEn(fd, "ab", 2, 8), 2);
  // Still 0 after a read at 4 and a write at 8. ReadFile and WriteFile given an offset do move the
  // position of an ordinary handle, so the table's calls have to hide that.
  EXPECT_EQ(sistema::Posicionar(fd, 0, SEEK_CUR), 0);
  // The write left "01234567ab"; cutting to 9 bytes drops the b.
  ASSERT_EQ(sistema::Truncar(fd, 9), 0);
  sistema::CerrarDescriptor(fd);
  EXPECT_EQ(Leer(Ruta("f")), "01234567a");

  // Static, so that the lambda can set it without a capture: a handler must be a plain function
  // pointer.
  static int vista = 0;
  sistema::PonerManejador(SIGHUP, [](int s) { vista = s; });
  // The handler has run by the time the call returns, so `vista` can be checked at once.
  EXPECT_EQ(sistema::ElevarSenal(SIGHUP), 0);
  EXPECT_EQ(vista, SIGHUP);
  // Handlers are process-wide; the default is put back for the tests that follow.
  sistema::PonerManejador(SIGHUP, SIG_DFL);
}

}  // namespace
