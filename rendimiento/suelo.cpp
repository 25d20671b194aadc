// The floor of a run: a program that does only the work a run of almacen
// cannot avoid, with every key typed ahead, and nothing else. It reads the
// stock once, the orders twice in 64 KiB blocks (hashed at the load, then
// handled), the clients once; it reads the keys in 4 KiB reads and waits (poll) only when
// none is left; it writes the first and the last screen, the letters of the
// refused orders to the printer (gathered, 64 KiB at a time), the supply
// letters and the new stock, crash-safe, with the same flushes and renames
// as the program; and it records the run in the history beside the stock
// (SQLite) with the fewest statements and commits: one commit of the
// pending change before the stock's rename, one of its mark after.
//
// It knows nothing of a failure: any error ends it with status 1. It
// assumes what the benchmark gives it: a folder with no history yet, the
// keys of one run typed ahead, LPT1 naming a file.
//
// Kept to the C library, nettle and SQLite, so that it loads no more than
// a C program of the same work would.
#include <fcntl.h>
#include <nettle/sha2.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comun/marcos.h"
#include "cp437/cp437.h"

namespace {

constexpr int kMaxProductos = 100;
// Record sizes in bytes. A product has its code at 0, its name at 1, price, minimum and stock as
// 16-bit numbers at 24, 26 and 28, and four texts at 30, 61, 82 and 103. A client has five texts
// at 0, 31, 42, 63 and 84. An order has the product code at 0, the client number at 1 and the
// quantity at 3.
constexpr std::size_t kProducto = 114, kCliente = 95, kPedido = 5;
constexpr std::size_t kBloque = 64 * 1024;

[[noreturn]] void Fallo(const char* que) {
  std::perror(que);
  std::exit(1);
}

// The message comes from errno, so the call being checked has to be the last one made before this.
void Comprobar(bool bien, const char* que) {
  if (!bien) Fallo(que);
}

// Low byte first, signed: the bytes 0xff 0xff give -1, and 0x2c 0x01 give 300.
std::int16_t Leer16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// The inverse of Leer16. It keeps the low 16 bits, so the caller must pass a value between -32768
// and 32767 for it to read back the same.
void Poner16(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

// A length-prefixed text of a record.
struct Texto {
  // Points into the record itself, with no terminating zero; it is valid as long as the record's
  // memory is.
  const char* p;
  std::size_t n;
};
// The first byte is the length and the text follows it. A length above the field's room is cut to
// `maximo`: a length byte of 200 in a 30-byte field gives 30, so the text cannot run into the next
// field.
Texto Cadena(const unsigned char* campo, std::size_t maximo) {
  const std::size_t n = campo[0] < maximo ? campo[0] : maximo;
  return {reinterpret_cast<const char*>(campo + 1), n};
}

// A write may take fewer bytes than asked, so the rest is tried again from where it stopped. An
// interrupted write is repeated; any other failure ends the run.
void EscribirTodo(int fd, const void* datos, std::size_t n, const char* que) {
  const char* p = static_cast<const char*>(datos);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    Comprobar(w > 0, que);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// ---- Text gathered in memory --------------------------------------------------

struct Bufer {
  // A buffer with two uses. With a descriptor, its capacity is fixed beforehand and its content is
  // written out when the next piece does not fit. Without one, it starts with no memory and grows
  // to hold everything.
  char* datos = nullptr;
  std::size_t usado = 0, capacidad = 0;
  int fd = -1;  // written out here when full; -1: grows instead

  // With a descriptor, one piece must not be longer than the capacity, because emptying the buffer
  // is all the room that can be made. At 65530 bytes used of 65536, a piece of 10 first writes out
  // the 65530 and then lies at the start.
  void Poner(const char* p, std::size_t n) {
    if (usado + n > capacidad) {
      if (fd >= 0) {
        Vaciar();
      } else {
        // Twice what is needed now, so that many short pieces cause few reallocations: 100 bytes
        // used plus 28 new ones give a capacity of 256.
        capacidad = (usado + n) * 2;
        datos = static_cast<char*>(std::realloc(datos, capacidad));
        Comprobar(datos != nullptr, "realloc");
      }
    }
    std::memcpy(datos + usado, p, n);
    usado += n;
  }
  void Poner(std::string_view s) { Poner(s.data(), s.size()); }
  void Poner(Texto t) { Poner(t.p, t.n); }
  // Right-justified in `ancho` columns, as the program's fields are.
  void Alineado(std::string_view s, std::size_t ancho) {
    // Bytes are counted as columns, which holds for CP437, where each character is one byte. A
    // text longer than `ancho` is written whole and pushes the rest of its row to the right.
    for (std::size_t i = s.size(); i < ancho; ++i) Poner(" ", 1);
    Poner(s);
  }
  void Alineado(Texto t, std::size_t ancho) { Alineado(std::string_view(t.p, t.n), ancho); }
  void Fin() { Poner("\r\n", 2); }
  // Leaves the memory in place for the next pieces. It needs a valid descriptor whenever there is
  // something to write.
  void Vaciar() {
    if (usado > 0) EscribirTodo(fd, datos, usado, "write");
    usado = 0;
  }
};

// ---- The keys -----------------------------------------------------------------

// Read 4 KiB at a time; a read with none left waits for the next key.
struct Teclado {
  char bufer[4096];
  ssize_t hay = 0, leido = 0;

  // Returns the next unread key and goes to the terminal when the 4096 bytes are used up. The end
  // of the input ends the run with status 1, since a run cannot finish without its keys.
  char Siguiente() {
    while (leido == hay) {
      hay = ::read(STDIN_FILENO, bufer, sizeof bufer);
      leido = 0;
      if (hay > 0) break;
      if (hay == 0 || errno != EINTR) Fallo("read");
      // After an interrupted read `hay` is -1; back at 0 it equals `leido` again and the loop
      // reads once more, instead of returning a byte that was never read.
      hay = 0;
    }
    return bufer[leido++];
  }
};

// ---- The letters ----------------------------------------------------------------

constexpr std::string_view kGenero =
    "║ por no poseer la cantidad de género requerida. Lamentamos las ║"_437;
constexpr std::string_view kMolestias =
    "║ molestias, y le agradeceríamos que volviese a cursar su       ║"_437;
// This row has no border of its own: its 32 columns and the border right-justified in 33 make the
// 65 of the full rows.
constexpr std::string_view kDias = "║ solicitud dentro de unos días."_437;
constexpr std::string_view kUrgencia =
    "║ Se solicita el envío con caracter de urgencia del producto    ║"_437;
constexpr std::string_view kCantidad =
    "║ arriba especificado en la cantidad normalmente convenida.     ║"_437;

// Appends one refusal letter to `b`. The rows are 65 columns wide when the texts fit: the client
// row is 12 + 13 + 22 + 15 + 3. A client name longer than 13 characters widens its row.
void CartaDeRechazo(Bufer& b, const unsigned char* cliente, Texto producto, int numero) {
  // From client number 10 on, the address row has one blank fewer after each of its two full
  // stops, so its width depends on the number although the number is not printed.
  const bool corto = numero >= 10;
  b.Poner(kMarcoSuperior);
  b.Fin();
  b.Poner("║ Cliente : "_437);
  b.Alineado(Cadena(cliente, 30), 13);
  b.Alineado("RefCliente : ", 22);
  b.Alineado(Cadena(cliente + 31, 10), 15);
  b.Poner("  ║"_437);
  b.Fin();
  b.Poner(kMarcoSeparador);
  b.Fin();
  b.Poner("║ Direccion :             C\\ "_437);
  // The address texts are written at their own length, without padding, so the right border of
  // this row moves with them.
  b.Poner(Cadena(cliente + 42, 20));
  b.Poner(corto ? ". " : ".  ");
  b.Poner(Cadena(cliente + 63, 20));
  b.Poner(corto ? ". (" : ".  (");
  b.Poner(Cadena(cliente + 84, 10));
  b.Poner(").   ║"_437);
  b.Fin();
  b.Poner(kMarcoSeparador);
  b.Fin();
  b.Poner("║ Lamentamos no poder atender su solicitud de   "_437);
  b.Poner(producto);
  b.Poner("      ║"_437);
  b.Fin();
  for (const std::string_view l : {kGenero, kMolestias}) {
    b.Poner(l);
    b.Fin();
  }
  b.Poner(kDias);
  b.Alineado(kBorde, 33);
  b.Fin();
  b.Poner(kBorde);
  b.Alineado(kBorde, 64);
  b.Fin();
  b.Poner(kLineaFirma);
  b.Fin();
  b.Poner(kMarcoInferior);
  b.Fin();
}

// Appends one supply letter, built from the product record alone. The supplier row is 14 + 30 + 21
// columns and the product row 36 + 12 + 17, both 65.
void CartaDeAprovisionamiento(Bufer& b, const unsigned char* p) {
  b.Poner(kMarcoSuperior);
  b.Fin();
  b.Poner("║ Proveedor : "_437);
  b.Alineado(Cadena(p + 30, 30), 30);
  b.Alineado(kBorde, 21);
  b.Fin();
  b.Poner(kMarcoSeparador);
  b.Fin();
  b.Poner("║ Direccion :             C\\ "_437);
  b.Poner(Cadena(p + 61, 20));
  b.Poner(".  ");
  b.Poner(Cadena(p + 82, 20));
  b.Poner(".  (");
  b.Poner(Cadena(p + 103, 10));
  b.Poner(").");
  b.Alineado(kBorde, 3);
  b.Fin();
  b.Poner(kMarcoSeparador);
  b.Fin();
  b.Poner("║ Solicitud de envío del producto : "_437);
  b.Alineado(Cadena(p + 1, 11), 12);
  b.Alineado(kBorde, 17);
  b.Fin();
  // The empty entries stand for framed blank rows, one before and one after the two lines of text.
  for (const std::string_view l : {std::string_view(), kUrgencia, kCantidad, std::string_view()}) {
    if (l.empty()) {
      b.Poner(kBorde);
      b.Alineado(kBorde, 64);
    } else {
      b.Poner(l);
    }
    b.Fin();
  }
  b.Poner(kLineaFirma);
  b.Fin();
  b.Poner(kMarcoInferior);
  b.Fin();
  // A form feed closes the letter, so that the next one starts on a new page.
  b.Poner("\f");
  b.Fin();
}

// ---- Files ----------------------------------------------------------------------

void Hex(const unsigned char (&resumen)[SHA256_DIGEST_SIZE], char (&hex)[65]) {
  // Each step writes two digits and a zero, and the next step overwrites that zero. The last one
  // starts at 62 and leaves its zero at 64, which is why the array has 65 places.
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) std::snprintf(hex + 2 * i, 3, "%02x", resumen[i]);
}

void Sha256(const void* datos, std::size_t n, char (&hex)[65]) {
  sha256_ctx c;
  sha256_init(&c);
  sha256_update(&c, n, static_cast<const std::uint8_t*>(datos));
  unsigned char r[SHA256_DIGEST_SIZE];
  sha256_digest(&c, sizeof r, r);
  Hex(r, hex);
}

// A rename or a new link is an entry of the directory, and flushing the file does not flush that
// entry; without this a power cut could undo the change of name.
void SincronizarDirectorio(const char* dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Comprobar(fd >= 0 && ::fsync(fd) == 0 && ::close(fd) == 0, dir);
}

// A new file beside `nombre`, to take its place: mode 0644 as the old one.
int Temporal(const char* plantilla, char (&ruta)[256]) {
  // `plantilla` must end in XXXXXX, which mkostemp replaces in `ruta`. It has to lie on the same
  // file system as the file to be replaced, because rename cannot cross from one to another.
  std::snprintf(ruta, sizeof ruta, "%s", plantilla);
  const int fd = ::mkostemp(ruta, O_CLOEXEC);
  // mkostemp creates the file readable by its owner alone, hence the change of mode.
  Comprobar(fd >= 0 && ::fchmod(fd, 0644) == 0, ruta);
  return fd;
}

// The content is flushed before the rename; the other way round, a crash could leave the final
// name on a file whose bytes had not reached the disk. It closes `fd`.
void Sustituir(int fd, const char* temporal, const char* nombre, const char* dir) {
  Comprobar(::fsync(fd) == 0 && ::close(fd) == 0, temporal);
  Comprobar(::rename(temporal, nombre) == 0, nombre);
  SincronizarDirectorio(dir);
}

// Returns the size and leaves in `datos` a buffer that is kept until the process ends. A file that
// ends before the size fstat gave stops the run.
std::size_t LeerEntero(const char* nombre, unsigned char*& datos) {
  const int fd = ::open(nombre, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  Comprobar(fd >= 0 && ::fstat(fd, &st) == 0, nombre);
  const auto n = static_cast<std::size_t>(st.st_size);
  // One byte more, so that an empty file does not ask malloc for 0 bytes, which may return null.
  datos = static_cast<unsigned char*>(std::malloc(n + 1));
  std::size_t hecho = 0;
  while (hecho < n) {
    const ssize_t r = ::read(fd, datos + hecho, n - hecho);
    Comprobar(r > 0, nombre);
    hecho += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return n;
}

// ---- The run ------------------------------------------------------------------

struct PorProducto {
  // The stock as loaded, kept apart because accepted orders change the record itself.
  int antes = 0;
  long long unidades = 0, aceptados = 0, rechazados = 0;
};
struct PorCliente {
  long long aceptados = 0, rechazados = 0, unidades = 0;
  // Set by a handled order whether it is accepted or refused; it decides which clients get a row
  // in the history.
  bool visto = false;
};

// The state shared by the steps of the run. The entries of `ranura` point into `stock`, so the
// orders change the very bytes that are later hashed and written back; that buffer must not be
// moved or freed in between.
struct Ejecucion {
  unsigned char* stock = nullptr;
  std::size_t tamano_stock = 0;
  unsigned char* ranura[kMaxProductos + 1] = {};  // the record of each code
  unsigned char* clientes = nullptr;
  std::size_t n_clientes = 0;
  char sha_antes[65], sha_despues[65], sha_pedidos[65];
  std::uint64_t tamano_pedidos = 0;
  PorProducto productos[kMaxProductos + 1];
  // Indexed by the client number of the order, so any non-negative 16-bit number has a place, even
  // one with no client record.
  PorCliente* por_cliente = nullptr;  // 0..32767
  long long atendidos = 0, aceptados = 0, rechazados = 0, pasados = 0, unidades = 0, valor = 0;
  long long cartas = 0;
  char destino = '1';
  Bufer impresora;
  Teclado teclas;
  int pedidos_fd = -1;
};

void Cargar(Ejecucion& e) {
  e.tamano_stock = LeerEntero("Almacen.dat", e.stock);
  // Has to be taken before the first order, which may change the buffer.
  Sha256(e.stock, e.tamano_stock, e.sha_antes);
  for (std::size_t i = 0; i + kProducto <= e.tamano_stock; i += kProducto) {
    // Codes are signed bytes: 0x80 and above become negative and get no entry. When two records
    // have the same code, the later one is used. A tail shorter than a record is not indexed, but
    // it stays in the buffer and is written back.
    const int codigo = static_cast<std::int8_t>(e.stock[i]);
    if (codigo >= 1 && codigo <= kMaxProductos) e.ranura[codigo] = e.stock + i;
  }
  for (int c = 1; c <= kMaxProductos; ++c)
    if (e.ranura[c]) e.productos[c].antes = Leer16(e.ranura[c] + 28);
  e.n_clientes = LeerEntero("Clientes.dat", e.clientes) / kCliente;
  e.por_cliente = static_cast<PorCliente*>(std::calloc(32768, sizeof(PorCliente)));
}

// Applies one order to the stock in memory and to the counts. An order for an unknown product is
// passed over before a key is taken; any other takes one key, accepted or not.
void Atender(Ejecucion& e, const unsigned char* pedido) {
  const int codigo = static_cast<std::int8_t>(pedido[0]);
  if (codigo < 1 || codigo > kMaxProductos || !e.ranura[codigo]) {
    ++e.pasados;
    return;
  }
  const int numero = Leer16(pedido + 1), cantidad = Leer16(pedido + 3);
  unsigned char* p = e.ranura[codigo];
  const int nuevas = Leer16(p + 28) - cantidad;
  e.teclas.Siguiente();
  ++e.atendidos;
  // A negative client number has no place in the table. Its order still changes the stock and the
  // totals, but no client's counts.
  PorCliente* c = numero >= 0 ? &e.por_cliente[numero] : nullptr;
  if (c) c->visto = true;
  // The stock may fall to the minimum but not below: with 50 in stock and a minimum of 10, an
  // order of 40 is accepted and one of 41 refused. A negative quantity raises the stock, and the
  // upper limit keeps the result within the record's 16 bits.
  if (nuevas >= Leer16(p + 26) && nuevas <= 32767) {
    Poner16(p + 28, nuevas);
    ++e.aceptados;
    e.unidades += cantidad;
    e.valor += static_cast<long long>(cantidad) * Leer16(p + 24);
    ++e.productos[codigo].aceptados;
    e.productos[codigo].unidades += cantidad;
    if (c) c->aceptados++, c->unidades += cantidad;
    return;
  }
  ++e.rechazados;
  ++e.productos[codigo].rechazados;
  if (c) c->rechazados++;
  if (e.destino != '2') return;
  // Client numbers start at 1 and are places in the file: client 3 is the record at byte 190. A
  // letter needs that record, so a number outside the file ends the run here.
  Comprobar(numero >= 1 && static_cast<std::size_t>(numero) <= e.n_clientes, "Clientes.dat");
  CartaDeRechazo(e.impresora, e.clientes + (numero - 1) * kCliente, Cadena(p + 1, 11), numero);
}

// The orders' SHA-256 and size, one pass in 64 KiB blocks at the load:
// a run must know before its first order whether these orders were
// applied already.
void HuellaDePedidos(Ejecucion& e) {
  // Stays open after the hash: the orders are read again and copied through this same descriptor.
  e.pedidos_fd = ::open("Pedidos.dat", O_RDONLY | O_CLOEXEC);
  Comprobar(e.pedidos_fd >= 0, "Pedidos.dat");
  static unsigned char bloque[kBloque];
  sha256_ctx h;
  sha256_init(&h);
  for (ssize_t n; (n = ::read(e.pedidos_fd, bloque, kBloque)) != 0;) {
    Comprobar(n > 0, "Pedidos.dat");
    sha256_update(&h, static_cast<std::size_t>(n), bloque);
    e.tamano_pedidos += static_cast<std::uint64_t>(n);
  }
  unsigned char r[SHA256_DIGEST_SIZE];
  sha256_digest(&h, sizeof r, r);
  Hex(r, e.sha_pedidos);
}

// The orders again, in 64 KiB blocks from the page cache; a record cut
// between two blocks is put together first.
void Pedidos(Ejecucion& e) {
  // Up to 4 bytes of a cut record stay at the front, and a full block is read behind them; the
  // extra bytes of the array are their room.
  static unsigned char bloque[kBloque + kPedido];
  std::size_t resto = 0;
  for (off_t desde = 0;;) {
    // The offset is given explicitly because hashing left the descriptor's own position at the end
    // of the file.
    const ssize_t n = ::pread(e.pedidos_fd, bloque + resto, kBloque, desde);
    Comprobar(n >= 0, "Pedidos.dat");
    if (n == 0) break;
    desde += n;
    const std::size_t hay = resto + static_cast<std::size_t>(n);
    std::size_t i = 0;
    for (; i + kPedido <= hay; i += kPedido) Atender(e, bloque + i);
    // 65536 bytes hold 13107 records and 1 byte over; that byte moves to the front and the next
    // block completes its record. Bytes left over at the end of the file form no order and are
    // ignored.
    resto = hay - i;
    std::memmove(bloque, bloque + i, resto);
  }
}

// Has to run after the orders, since it looks at the stock they leave, and before the history is
// written, which records the number of letters.
void Aprovisionar(Ejecucion& e) {
  Bufer b;
  for (int c = 1; c <= kMaxProductos; ++c) {
    const unsigned char* p = e.ranura[c];
    // The stock must equal the minimum exactly: with a minimum of 10, a product left at 10 gets a
    // letter and one at 9 or 11 does not. A price of -1 leaves the product out.
    if (p && Leer16(p + 24) != -1 && Leer16(p + 28) == Leer16(p + 26)) {
      CartaDeAprovisionamiento(b, p);
      ++e.cartas;
    }
  }
  char ruta[256];
  const int fd = Temporal("./.Aprovisi.dat.nuevo-XXXXXX", ruta);
  if (b.usado > 0) EscribirTodo(fd, b.datos, b.usado, ruta);
  // Done even when there are no letters, so that an empty file replaces the letters of an earlier
  // run.
  Sustituir(fd, ruta, "Aprovisi.dat", ".");
}

// ---- The history ----------------------------------------------------------------

constexpr const char* kEsquema =
    "CREATE TABLE cambios(numero INTEGER PRIMARY KEY, hora, clase, usuario, salida, estado,"
    " repeticion, antes_sha, antes_tamano, despues_sha, despues_tamano, pedidos_sha,"
    " pedidos_tamano, atendidos, aceptados, rechazados, pasados, unidades, valor, cartas);"
    "CREATE INDEX cambios_pedidos ON cambios(pedidos_sha);"
    "CREATE TABLE productos(cambio, codigo, nombre, precio, minimo, antes, despues, unidades,"
    " aceptados, rechazados, PRIMARY KEY(cambio, codigo)) WITHOUT ROWID;"
    "CREATE TABLE clientes(cambio, numero, nombre, aceptados, rechazados, unidades,"
    " PRIMARY KEY(cambio, numero)) WITHOUT ROWID;";

// Runs one or several statements separated by semicolons; an error in one of them ends the run
// with SQLite's message.
void Sql(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "almacen-suelo: %s\n", error ? error : sql);
    std::exit(1);
  }
}

// The caller must finalize the statement; sqlite3_close refuses to close a connection that still
// has one open.
sqlite3_stmt* Preparar(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  Comprobar(sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK, sql);
  return s;
}

// For statements that return no rows. The reset makes the statement ready for another run and
// keeps its bound values.
void Paso(sqlite3_stmt* s) {
  Comprobar(sqlite3_step(s) == SQLITE_DONE, "sqlite3_step");
  sqlite3_reset(s);
}

// Change 0, what the first start found, and change 1, this run, pending.
void RegistrarCambios(sqlite3* db, const Ejecucion& e, long long hora) {
  // ?6 serves for the size before and after, because orders change bytes within records and never
  // the length of the stock. ?17 is the user, bound once for both rows.
  sqlite3_stmt* c = Preparar(db,
                             "INSERT INTO cambios VALUES(?1, ?2, ?3, ?17, 0, ?4, 0, ?5, ?6,"
                             " ?7, ?6, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  // Each change names the user who made it.
  const passwd* usuario = ::getpwuid(::geteuid());
  // getpwuid returns storage that a later call may overwrite, so SQLite is told to make its own
  // copy.
  sqlite3_bind_text(c, 17, usuario ? usuario->pw_name : "?", -1, SQLITE_TRANSIENT);
  for (int n = 0; n <= 1; ++n) {
    const long long cuentas[] = {e.atendidos, e.aceptados, e.rechazados, e.pasados,
                                 e.unidades,  e.valor,     e.cartas};
    sqlite3_bind_int(c, 1, n);
    sqlite3_bind_int64(c, 2, hora);
    sqlite3_bind_text(c, 3, n ? "ejecucion" : "primera", -1, SQLITE_STATIC);
    sqlite3_bind_text(c, 4, n ? "pendiente" : "aplicado", -1, SQLITE_STATIC);
    sqlite3_bind_text(c, 5, n ? e.sha_antes : "", -1, SQLITE_STATIC);
    sqlite3_bind_int64(c, 6, static_cast<long long>(e.tamano_stock));
    // Change 0 ends at the stock that was loaded, which is where change 1 starts.
    sqlite3_bind_text(c, 7, n ? e.sha_despues : e.sha_antes, -1, SQLITE_STATIC);
    sqlite3_bind_text(c, 8, n ? e.sha_pedidos : "", -1, SQLITE_STATIC);
    sqlite3_bind_int64(c, 9, n ? static_cast<long long>(e.tamano_pedidos) : 0);
    // The order of `cuentas` must follow the columns from `atendidos` to `cartas`, parameters 10
    // to 16.
    for (int i = 0; i < 7; ++i) sqlite3_bind_int64(c, 10 + i, n ? cuentas[i] : 0);
    Paso(c);
  }
  sqlite3_finalize(c);
}

void RegistrarFilas(sqlite3* db, const Ejecucion& e) {
  sqlite3_stmt* p =
      Preparar(db, "INSERT INTO productos VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  // Two rows for each product found: under change 0 the loaded stock with counts of zero, under
  // change 1 the stock after the orders with what they did.
  for (int n = 0; n <= 1; ++n)
    for (int codigo = 1; codigo <= kMaxProductos; ++codigo) {
      const unsigned char* r = e.ranura[codigo];
      if (!r) continue;
      const PorProducto& f = e.productos[codigo];
      const Texto nombre = Cadena(r + 1, 11);
      const long long valores[] = {n,
                                   codigo,
                                   0,
                                   Leer16(r + 24),
                                   Leer16(r + 26),
                                   f.antes,
                                   n ? Leer16(r + 28) : f.antes,
                                   n ? f.unidades : 0,
                                   n ? f.aceptados : 0,
                                   n ? f.rechazados : 0};
      for (int i = 0; i < 10; ++i) sqlite3_bind_int64(p, i + 1, valores[i]);
      // Replaces the 0 that the loop put in parameter 3, where it only keeps the positions of
      // `valores` aligned with the parameters. A blob stores the record's bytes as they are,
      // without treating them as UTF-8.
      sqlite3_bind_blob(p, 3, nombre.p, static_cast<int>(nombre.n), SQLITE_STATIC);
      Paso(p);
    }
  sqlite3_finalize(p);
  sqlite3_stmt* c = Preparar(db, "INSERT INTO clientes VALUES(1, ?1, ?2, ?3, ?4, ?5)");
  // Rising numbers follow the primary key, so each row goes in after the one before.
  for (int numero = 0; numero < 32768; ++numero) {
    const PorCliente& f = e.por_cliente[numero];
    if (!f.visto) continue;
    sqlite3_bind_int(c, 1, numero);
    if (numero >= 1 && static_cast<std::size_t>(numero) <= e.n_clientes) {
      const Texto t = Cadena(e.clientes + (numero - 1) * kCliente, 30);
      sqlite3_bind_blob(c, 2, t.p, static_cast<int>(t.n), SQLITE_STATIC);
    } else {
      sqlite3_bind_blob(c, 2, "", 0, SQLITE_STATIC);
    }
    sqlite3_bind_int64(c, 3, f.aceptados);
    sqlite3_bind_int64(c, 4, f.rechazados);
    sqlite3_bind_int64(c, 5, f.unidades);
    Paso(c);
  }
  sqlite3_finalize(c);
}

// The kept files: the stock the change starts from (a hard link) and the
// orders it applied (a copy, flushed before it takes its name).
void Conservar(const Ejecucion& e) {
  Comprobar(::mkdir(".Almacen.copias", 0755) == 0, ".Almacen.copias");
  char destino[256];
  std::snprintf(destino, sizeof destino, ".Almacen.copias/almacen-%s.dat", e.sha_antes);
  Comprobar(::link("Almacen.dat", destino) == 0, destino);
  SincronizarDirectorio(".Almacen.copias");
  char ruta[256];
  const int fd = Temporal(".Almacen.copias/.pedidos.nuevo-XXXXXX", ruta);
  // Starts the copy at byte 0, whatever the descriptor's own position; copy_file_range advances
  // this variable instead.
  loff_t desde = 0;
  while (::copy_file_range(e.pedidos_fd, &desde, fd, nullptr, 1 << 30, 0) > 0) {
  }
  std::snprintf(destino, sizeof destino, ".Almacen.copias/pedidos-%s.dat", e.sha_pedidos);
  Sustituir(fd, ruta, destino, ".Almacen.copias");
}

// Returns the open connection, which HistoriaAplicada closes. The files are kept first, so that a
// committed change does not name copies that do not exist yet.
sqlite3* HistoriaPendiente(const Ejecucion& e, long long hora) {
  Conservar(e);
  sqlite3* db = nullptr;
  Comprobar(sqlite3_open_v2(".Almacen.historia", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) == SQLITE_OK,
            ".Almacen.historia");
  // Closing then leaves the write-ahead log as it is instead of merging it into the database; the
  // log file next to it holds committed data and belongs with it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // The journal mode cannot be changed to WAL inside a transaction, so it comes before BEGIN. FULL
  // flushes the log at the commit: the pending change is on disk before the stock is renamed.
  Sql(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; BEGIN");
  Sql(db, kEsquema);
  RegistrarCambios(db, e, hora);
  RegistrarFilas(db, e);
  Sql(db, "COMMIT");
  return db;
}

void HistoriaAplicada(sqlite3* db, const Ejecucion& e) {
  // In WAL mode NORMAL does not flush at the commit. A power cut can therefore lose this mark and
  // leave the change pending although the new stock is in place.
  Sql(db, "PRAGMA synchronous = NORMAL; UPDATE cambios SET estado = 'aplicado' WHERE numero = 1");
  char destino[256];
  std::snprintf(destino, sizeof destino, ".Almacen.copias/almacen-%s.dat", e.sha_despues);
  // After the rename Almacen.dat is the new stock, so this link keeps the new one under its own
  // hash.
  Comprobar(::link("Almacen.dat", destino) == 0, destino);
  sqlite3_close(db);
}

// ---- The write-back -----------------------------------------------------------------

// The new stock in one write, tagged with the orders that built it; the
// change pending in the history; the old stock's second name flushed; the
// rename; then the backup, each step's directory flushed.
void Actualizar(Ejecucion& e) {
  const long long hora = static_cast<long long>(::time(nullptr));
  // Needed before the history is written, which stores it as the hash of the stock after the run.
  Sha256(e.stock, e.tamano_stock, e.sha_despues);
  char ruta[256];
  const int fd = Temporal("./.Almacen.dat.nuevo-XXXXXX", ruta);
  char etiqueta[160];
  const int n =
      std::snprintf(etiqueta, sizeof etiqueta, "%llu %s %lld",
                    static_cast<unsigned long long>(e.tamano_pedidos), e.sha_pedidos, hora);
  Comprobar(::listxattr("Almacen.dat", nullptr, 0) >= 0, "listxattr");
  // The attribute belongs to the file and not to its name, so it goes with it through the rename:
  // the stock and the mark of its orders appear together. It holds the size, the hash and the
  // time, the last also stored in the history.
  Comprobar(::fsetxattr(fd, "user.almacen.pedidos", etiqueta, static_cast<std::size_t>(n), 0) == 0,
            "fsetxattr");
  EscribirTodo(fd, e.stock, e.tamano_stock, ruta);
  sqlite3* db = HistoriaPendiente(e, hora);
  Comprobar(::fsync(fd) == 0 && ::close(fd) == 0, ruta);
  char copia[256];
  // A link needs a name that does not exist yet; the process number keeps it apart from those of
  // other running processes.
  std::snprintf(copia, sizeof copia, "./.Almacen.bak.nuevo-%d", static_cast<int>(::getpid()));
  // The old stock gets a second name before the rename takes away the first, and the flush that
  // follows makes that name last. After a crash at any point from here on, the old bytes can still
  // be found.
  Comprobar(::link("Almacen.dat", copia) == 0, copia);
  SincronizarDirectorio(".");
  // Replaces the stock in one step: whoever opens the name gets the old file or the new one, never
  // a part of each.
  Comprobar(::rename(ruta, "Almacen.dat") == 0, "Almacen.dat");
  SincronizarDirectorio(".");
  Comprobar(::rename(copia, "Almacen.bak") == 0, "Almacen.bak");
  SincronizarDirectorio(".");
  HistoriaAplicada(db, e);
}

// Clears the screen and places each line by row and column. The cursor stays right after the
// prompt.
constexpr std::string_view kPrimera =
    "\x1b[H\x1b[2J\x1b[12;18HProceso de inicializaci\xc3\xb3n concluido."
    "\x1b[14;18HPulse <CUALQUIER TECLA> para continuar . . . ";
// Ends by moving the cursor to the start of row 15, so that whatever is written next begins below
// the message.
constexpr std::string_view kUltima =
    "\x1b[H\x1b[2J\x1b[12;18HProceso de actualizaci\xc3\xb3n concluido."
    "\x1b[14;18HPulse <CUALQUIER TECLA> para terminar . . . \x1b[15;1H";

void AbrirImpresora(Ejecucion& e) {
  const char* ruta = std::getenv("LPT1");
  Comprobar(ruta != nullptr, "LPT1");
  // Without O_CREAT the printer's file must exist already, and the letters go after what it holds.
  // O_NOCTTY keeps a terminal device from becoming the controlling one.
  e.impresora.fd = ::open(ruta, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  Comprobar(e.impresora.fd >= 0, ruta);
  // Fixed at one block: with a descriptor set, Poner writes out instead of growing.
  e.impresora.capacidad = kBloque;
  e.impresora.datos = static_cast<char*>(std::malloc(kBloque));
}

void CerrarImpresora(Ejecucion& e) {
  // The descriptor is still -1 when the printer was not chosen.
  if (e.impresora.fd < 0) return;
  e.impresora.Vaciar();
  Comprobar(::fsync(e.impresora.fd) == 0 && ::close(e.impresora.fd) == 0, "LPT1");
}

// Zero-initialised at load, so that nothing runs before main.
Ejecucion e;

}  // namespace

// Takes six keys besides one for each order handled: 100 orders of which 3 are passed over need
// 103. Each step uses what the one before left in `e`, so their order is fixed.
int main() {
  termios antes{}, crudo{};
  Comprobar(::tcgetattr(STDIN_FILENO, &antes) == 0, "tcgetattr");
  crudo = antes;
  ::cfmakeraw(&crudo);
  // TCSANOW leaves the input already received in place; TCSAFLUSH would throw away the keys typed
  // ahead. Raw mode delivers keys without waiting for Enter and without echo.
  Comprobar(::tcsetattr(STDIN_FILENO, TCSANOW, &crudo) == 0, "tcsetattr");
  EscribirTodo(STDOUT_FILENO, kPrimera.data(), kPrimera.size(), "write");
  e.teclas.Siguiente();
  // The lock is on a file of its own because Almacen.dat is replaced by a rename, and a lock on it
  // would stay with the old file. It is taken before the load and held until the process ends, so
  // that two runs cannot start from the same stock; a second one fails at once.
  const int cerrojo = ::open(".Almacen.dat.cerrojo", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  Comprobar(cerrojo >= 0 && ::flock(cerrojo, LOCK_EX | LOCK_NB) == 0, ".Almacen.dat.cerrojo");
  Cargar(e);
  HuellaDePedidos(e);
  e.teclas.Siguiente();
  // The menu's choice: '2' sends the refusal letters to the printer, any other key leaves them
  // out.
  e.destino = e.teclas.Siguiente();
  if (e.destino == '2') AbrirImpresora(e);
  Pedidos(e);
  e.teclas.Siguiente();
  CerrarImpresora(e);
  Aprovisionar(e);
  e.teclas.Siguiente();
  Actualizar(e);
  e.teclas.Siguiente();
  EscribirTodo(STDOUT_FILENO, kUltima.data(), kUltima.size(), "write");
  Comprobar(::tcsetattr(STDIN_FILENO, TCSANOW, &antes) == 0, "tcsetattr");
  return 0;
}
