// SQLite as the Windows build has it (built from Debian's source package
// with mingw): the version the Linux build links, and a database file that
// commits, survives a close and is read back, in the write-ahead log mode
// the history uses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <string>

namespace {

std::string Temporal(const char* nombre) {
  char carpeta[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof carpeta, carpeta);
  EXPECT_GT(n, 0u);
  return std::string(carpeta, n) + nombre;
}

void Ejecutar(sqlite3* db, const char* sql) {
  char* error = nullptr;
  ASSERT_EQ(::sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

}  // namespace

TEST(SqliteWindows, TheVersionIsTheLinuxBuildsOne) {
  EXPECT_STREQ(::sqlite3_libversion(), ALMACEN_SQLITE_VERSION);
  EXPECT_EQ(::sqlite3_threadsafe(), 1);
}

TEST(SqliteWindows, ACommittedRowIsReadBackAfterAClose) {
  const std::string ruta = Temporal("almacen-sqlite-prueba.db");
  for (const char* resto : {"", "-wal", "-shm"}) ::DeleteFileA((ruta + resto).c_str());

  sqlite3* db = nullptr;
  ASSERT_EQ(::sqlite3_open(ruta.c_str(), &db), SQLITE_OK);
  Ejecutar(db, "PRAGMA journal_mode=WAL");
  Ejecutar(db, "CREATE TABLE t(a INTEGER, b TEXT)");
  Ejecutar(db, "BEGIN; INSERT INTO t VALUES (1, 'uno'); INSERT INTO t VALUES (2, 'dos'); COMMIT");
  Ejecutar(db, "BEGIN; INSERT INTO t VALUES (3, 'tres'); ROLLBACK");
  ASSERT_EQ(::sqlite3_close(db), SQLITE_OK);

  ASSERT_EQ(::sqlite3_open_v2(ruta.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* consulta = nullptr;
  ASSERT_EQ(
      ::sqlite3_prepare_v2(db, "SELECT count(*), group_concat(b) FROM t", -1, &consulta, nullptr),
      SQLITE_OK);
  ASSERT_EQ(::sqlite3_step(consulta), SQLITE_ROW);
  EXPECT_EQ(::sqlite3_column_int(consulta, 0), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(::sqlite3_column_text(consulta, 1)), "uno,dos");
  ::sqlite3_finalize(consulta);
  ::sqlite3_close(db);
  for (const char* resto : {"", "-wal", "-shm"}) ::DeleteFileA((ruta + resto).c_str());
}
