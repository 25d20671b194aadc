// The history's own rules: how a start settles a change that a stopped
// command left pending, by the stock on disk, and what it records of a
// stock that no change made.
#include "historia/historia.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <set>
#include <string>

#include "historia/llamadas_sqlite.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/registros.h"
#include "sistema/huella.h"
#include "sistema/sistema.h"

namespace {

using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::NuevoProducto;

const std::string kViejo = Bytes(std::vector{NuevoProducto(1, "Aceite", 300, 10, 60)});
const std::string kNuevo = Bytes(std::vector{NuevoProducto(1, "Aceite", 300, 10, 45)});
const std::string kOtro = Bytes(std::vector{NuevoProducto(2, "Arroz", 120, 10, 80)});

historia::Historia::Estado0 Ahora(const std::string& stock, const std::string& bytes) {
  historia::Historia::Estado0 e;
  e.stock = stock;
  e.sha = huella::Sha256Hex(bytes);
  e.tamano = static_cast<std::int64_t>(bytes.size());
  return e;
}

TEST(Asentar, APendingChangeByTheStockOnDisk) {
  struct Caso {
    const char* nombre;
    std::string despues;  // the pending change's "after"
    std::string disco;    // the stock on disk at the next start
    historia::Estado estado;
    bool fuera;  // a change made outside is recorded after it
  };
  const std::vector<Caso> casos = {
      {"the new stock is in place", kNuevo, kNuevo, historia::Estado::Aplicado, false},
      {"the old stock is still there", kNuevo, kViejo, historia::Estado::NoAplicado, false},
      {"neither: another stock", kNuevo, kOtro, historia::Estado::NoAplicado, true},
      {"a change that left the bytes as they were", kViejo, kViejo, historia::Estado::Aplicado,
       false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal d;
    const std::string stock = d / "Almacen.dat";
    Escribir(stock, kViejo);
    historia::Error e;
    auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, e);
    ASSERT_TRUE(h) << e.detalle;
    ASSERT_FALSE(h->Asentar(Ahora(stock, kViejo)));  // change 0
    historia::Cambio p;
    p.estado = historia::Estado::Pendiente;
    p.antes_sha = huella::Sha256Hex(kViejo);
    p.despues_sha = huella::Sha256Hex(c.despues);
    ASSERT_FALSE(h->ConservarStock(stock, p.antes_sha));
    ASSERT_FALSE(h->Registrar(p, {}, {}));
    ASSERT_EQ(p.numero, 1);
    h.reset();

    Escribir(stock, c.disco);
    h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, e);
    ASSERT_TRUE(h) << e.detalle;
    ASSERT_FALSE(h->Asentar(Ahora(stock, c.disco)));
    EXPECT_EQ(h->CambioNumero(1)->estado, c.estado);
    const auto cambios = h->Cambios();
    ASSERT_EQ(cambios.size(), c.fuera ? 3u : 2u);
    if (c.fuera) {
      EXPECT_EQ(cambios[2].clase, historia::Clase::Fuera);
      EXPECT_EQ(cambios[2].antes_sha, huella::Sha256Hex(kViejo));
    }
    EXPECT_EQ(h->Ultimo()->despues_sha, huella::Sha256Hex(c.disco));
    // Settled once: a second start changes nothing.
    ASSERT_FALSE(h->Asentar(Ahora(stock, c.disco)));
    EXPECT_EQ(h->Cambios().size(), cambios.size());
  }
}

// A database that a command killed before its first commit left empty is
// made again; a database that is not this program's is refused as such.
TEST(Abrir, AnEmptyDatabaseIsMadeAnewAndAForeignOneIsRefused) {
  DirectorioTemporal d;
  const std::string stock = d / "Almacen.dat";
  Escribir(stock, kViejo);
  Escribir(d / ".Almacen.historia", "");
  historia::Error e;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, e);
  ASSERT_TRUE(h) << e.detalle;
  EXPECT_TRUE(h->nueva());
  h.reset();

  Escribir(d / ".Almacen.historia", std::string("SQLite format 3") + std::string(100, 'x'));
  for (const char* n : {".Almacen.historia-wal", ".Almacen.historia-shm"})
    std::filesystem::remove(d / n);
  h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, e);
  EXPECT_FALSE(h);
  EXPECT_EQ(e.problema, historia::Problema::Danada) << e.detalle;
}

// Every call SQLite's Unix VFS names goes through the table once a history
// is opened, so a failing table call reaches SQLite: a write refused for
// lack of room leaves the change unrecorded, the database as it was.
TEST(LlamadasDeSqlite, EveryCallOfTheVfsGoesThroughTheTable) {
  DirectorioTemporal d;
  const std::string stock = d / "Almacen.dat";
  Escribir(stock, kViejo);
  historia::Error e;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Escritura, e);
  ASSERT_TRUE(h) << e.detalle;
  ASSERT_FALSE(h->Asentar(Ahora(stock, kViejo)));

  sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
  ASSERT_NE(vfs, nullptr);
  std::set<std::string> nombres;
  for (const char* n = vfs->xNextSystemCall(vfs, nullptr); n != nullptr;
       n = vfs->xNextSystemCall(vfs, n)) {
    nombres.insert(n);
    EXPECT_TRUE(historia::EncaminadaPorLaTabla(n)) << n << " is SQLite's own";
  }
  for (const char* n : {"open", "pread64", "pwrite64", "fcntl", "ftruncate", "mmap"})
    EXPECT_TRUE(nombres.count(n)) << n;

  // Every write of SQLite's refused for lack of room.
  using Pwrite = ssize_t (*)(int, const void*, std::size_t, off_t);
  using Write = ssize_t (*)(int, const void*, std::size_t);
  static int fallidas = 0;
  fallidas = 0;
  const Pwrite sin_sitio = [](int, const void*, std::size_t, off_t) -> ssize_t {
    ++fallidas;
    errno = ENOSPC;
    return -1;
  };
  const Write sin_sitio_tampoco = [](int, const void*, std::size_t) -> ssize_t {
    ++fallidas;
    errno = ENOSPC;
    return -1;
  };
  sistema::tabla.pwrite = sin_sitio;
  sistema::tabla.write = sin_sitio_tampoco;
  historia::Cambio c;
  c.estado = historia::Estado::Pendiente;
  c.antes_sha = huella::Sha256Hex(kViejo);
  c.despues_sha = huella::Sha256Hex(kNuevo);
  const historia::Error fallo = h->Registrar(c, {}, {});
  sistema::RestaurarTodas();
  EXPECT_GT(fallidas, 0);
  EXPECT_EQ(fallo.problema, historia::Problema::Llena) << fallo.detalle;
  h.reset();
  h = historia::Historia::Abrir(stock, historia::Historia::Modo::Lectura, e);
  ASSERT_TRUE(h) << e.detalle;
  EXPECT_EQ(h->Cambios().size(), 1u);
}

}  // namespace
