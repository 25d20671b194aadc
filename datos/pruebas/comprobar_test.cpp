/*
 * Builds small data directories, each with one thing out of order, and compares the text and exit
 * status of Comprobar with what is expected, to the letter. A Caso describes a directory by its
 * changes to a sound one; Montar writes it and sets LPT1 and XDG_CONFIG_HOME, which belong to the
 * whole process, and Esperado makes the expected text from the same case. Descriptors that hold a
 * lock stay open until the check has returned. Cases about permissions run the check in a child
 * process, since root passes over file modes.
 */
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>

#include "datos/comandos.h"
#include "datos/ficheros.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::NuevoCliente;
using pruebas::NuevoPedido;
using pruebas::NuevoProducto;

namespace fs = std::filesystem;

// The records of a small directory that a run goes through.
struct Registros {
  // A sound directory on which the check says nothing: each stock is above its minimum and each
  // order names a product and a client that exist. The files come to 3 x 114 = 342, 2 x 5 = 10 and
  // 2 x 95 = 190 bytes, so the 5 bytes added in a case below give the 347 of its expected line.
  std::vector<Producto> productos = {NuevoProducto(1, "Aceite", 450, 20, 60),
                                     NuevoProducto(2, "Arroz", 120, 25, 80),
                                     NuevoProducto(3, "Azúcar", 95, 20, 50)};
  std::vector<Pedido> pedidos = {NuevoPedido(1, 1, 10), NuevoPedido(2, 2, 5)};
  std::vector<Cliente> clientes = {NuevoCliente("Ana"), NuevoCliente("Luis")};
};

// The files made of them; nullopt leaves a file out.
struct Ficheros {
  // An empty string is not the same as nullopt: it makes a file of no bytes, which is how a case
  // gets an orders file without orders.
  std::optional<std::string> almacen, pedidos, clientes;
};

// A case can step in at three stages: on the typed records, on the bytes made of them, and on the
// directory once written. The defaults change nothing, so a case names only what differs.
// Designated initializers must follow the order of the members, so moving a member here breaks the
// tables below.
struct Caso {
  std::string nombre;
  std::function<void(Registros&)> registros = [](Registros&) {};
  std::function<void(Ficheros&)> ficheros = [](Ficheros&) {};
  // More of the directory once its files are written; returns a descriptor
  // to close after the check, or -1.
  std::function<int(const fs::path&)> preparar = [](const fs::path&) { return -1; };
  // The default is a device that can be written, so the printer adds no line of its own. An empty
  // value is still put in the environment, and the check is expected to treat it as LPT1 not set.
  std::string impresora = "/dev/null";   // LPT1; "@" is the directory
  // The user's printer settings file, @/config/almacen/impresora; nullopt: none.
  std::optional<std::string> ajustes = std::nullopt;
  // The lines in the order they are expected, without their line ends, which Esperado adds. No
  // lines means that the check must stay silent.
  std::vector<std::string> lineas = {};  // "@" is the directory
  // Remarks alone leave the status at 0; a case has 1 where at least one of its lines is a fault.
  int salida = 0;
};

// Replaces each "@", going on after the text just put in: with a directory of 6 characters and "@"
// at 0, the next search starts at 6. Searching the inserted text again would never end if the
// directory's own path held an "@".
std::string ConDirectorio(std::string texto, const fs::path& dir) {
  for (std::size_t i = texto.find('@'); i != std::string::npos;
       i = texto.find('@', i + dir.string().size()))
    texto.replace(i, 1, dir.string());
  return texto;
}

// Writes the case's directory; returns the descriptor `preparar` left open.
int Montar(const Caso& caso, const DirectorioTemporal& dir) {
  // The order matters: the records are changed before they become bytes, the bytes before they are
  // written, and `preparar` comes last, as it may rename the files or take away the right to write
  // in the directory.
  Registros r;
  caso.registros(r);
  // The values go by position: stock, orders, clients.
  Ficheros f{Bytes(r.productos), Bytes(r.pedidos), Bytes(r.clientes)};
  caso.ficheros(f);
  if (f.almacen) Escribir(dir / "Almacen.dat", *f.almacen);
  if (f.pedidos) Escribir(dir / "Pedidos.dat", *f.pedidos);
  if (f.clientes) Escribir(dir / "Clientes.dat", *f.clientes);
  ::setenv("LPT1", ConDirectorio(caso.impresora, dir.Ruta()).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // XDG_CONFIG_HOME points into the case's directory even without settings, so that the settings
  // of whoever runs the tests cannot change a result.
  if (caso.ajustes) {
    fs::create_directories(dir / "config/almacen");
    Escribir(dir / "config/almacen/impresora", ConDirectorio(*caso.ajustes, dir.Ruta()));
  }
  // The caller must close a descriptor other than -1, and only after the check, as closing it lets
  // the lock go.
  return caso.preparar(dir.Ruta());
}

// Made from the case alone, never from what the check printed, so the comparison also covers the
// order of the lines and the absence of others.
std::string Esperado(const Caso& caso, const fs::path& dir) {
  std::string esperado;
  for (const std::string& l : caso.lineas) esperado += ConDirectorio(l, dir) + "\n";
  return esperado;
}

// Holds the lock a run takes, in the lock file beside the stock file.
int BloquearElCerrojo(const fs::path& dir) {
  // flock asks for no write access, so reading is enough. The lock belongs to this opening of the
  // file, so the check meets it as a stranger's when it opens the file itself, although both are
  // in one process.
  const int fd =
      ::open((dir / ".Almacen.dat.cerrojo").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  // LOCK_NB makes a lock already taken fail the test at once instead of hanging it.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  return fd;
}

// The common end of the lines about a printer that cannot be used. It is a plain pointer, so the
// text before it has to be a std::string for + to join the two.
constexpr const char* kNotaImpresora =
    ": this matters only if the printer is chosen, which then ends the run; "
    "choose the screen, or set LPT1 to a printer, a file or |command";

// Expected for a directory and for a named pipe alike: the line does not tell the two apart.
const char* const kAprovisiNoRegular =
    "@/Aprovisi.dat: is not a regular file: the run ends at the load with code 005; move it "
    "away (a device such as /dev/null is written in place)";
// `fichero` is the name as the check prints it: the run's file that Aprovisi.dat turns out to be,
// or LPT1 for the printer's file.
std::string AprovisiPropio(const std::string& fichero) {
  return "@/Aprovisi.dat: is the run's own file " + fichero +
         ": the run ends at the load with code 005, as the supply letters would be written "
         "over it; make Aprovisi.dat a file of its own";
}

// Holds the lock that a run of the earlier version took on the stock file
// itself.
int BloquearComoUnaEjecucion(const fs::path& dir) {
  // Without O_CREAT the stock file must exist already, which holds because Montar calls `preparar`
  // after writing the files.
  const int fd = ::open((dir / "Almacen.dat").c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  return fd;
}

// Where a case has findings on several files, the lines come in the order stock, orders, clients,
// whatever the order in which the damage was done.
TEST(Comprobar, WhatARunWouldMeet) {
  const std::vector<Caso> casos = {
      {.nombre = "all right"},
      {.nombre = "stock file missing",
       .ficheros = [](Ficheros& f) { f.almacen.reset(); },
       .lineas = {"@/Almacen.dat: missing: the run ends with code 002; put "
                  "the file here (almacen-datos importar makes it from CSV)"},
       .salida = 1},
      {.nombre = "client file missing, no order needing it",
       .registros = [](Registros& r) { r.pedidos.clear(); },
       .ficheros = [](Ficheros& f) { f.clientes.reset(); },
       .lineas = {"@/Clientes.dat: missing: the run ends with code 002; put "
                  "the file here (almacen-datos importar makes it from CSV)"},
       .salida = 1},
      {.nombre = "a directory named Pedidos.dat",
       .ficheros = [](Ficheros& f) { f.pedidos.reset(); },
       .preparar =
           [](const fs::path& d) {
             // The case leaves Pedidos.dat out first, as a directory cannot be made over a file of
             // that name.
             fs::create_directory(d / "Pedidos.dat");
             return -1;
           },
       .lineas = {"@/Pedidos.dat: is a directory: the run ends with code 005; "
                  "move it away and put the record file in its place"},
       .salida = 1},
      {.nombre = "named pipes: refused as the stock file, never read",
       .ficheros =
           [](Ficheros& f) {
             // Both names must be free, or mkfifo fails because they exist.
             f.almacen.reset();
             f.clientes.reset();
           },
       .preparar =
           [](const fs::path& d) {
             // Nobody writes into these pipes, so a check that opened one to read it in the
             // ordinary way would wait forever. The test passes only if the kind of file is looked
             // at first.
             EXPECT_EQ(::mkfifo((d / "Almacen.dat").c_str(), 0666), 0);
             EXPECT_EQ(::mkfifo((d / "Clientes.dat").c_str(), 0666), 0);
             return -1;
           },
       .lineas = {"@/Almacen.dat: is a named pipe: the run ends with code 005; "
                  "put the record file in its place",
                  "@/Clientes.dat: is not a regular file: not checked; the run "
                  "reads it and writes it as it is"},
       .salida = 1},
      {.nombre = "partial records in each of the three files",
       .ficheros =
           [](Ficheros& f) {
             *f.almacen += "12345";
             *f.pedidos += "ab";
             *f.clientes += "x";
           },
       .lineas = {"@/Almacen.dat: 347 bytes are not a whole number of 114-byte "
                  "records: the run ends with code 100 after record 3; "
                  "exportar and importar drop the partial record (look at the "
                  "last records first)",
                  "@/Pedidos.dat: 12 bytes are not a whole number of 5-byte "
                  "records: the run ends with code 100 after order 2; "
                  "exportar and importar drop the partial record (look at the "
                  "last orders first)",
                  "@/Clientes.dat: 191 bytes are not a whole number of 95-byte "
                  "records: the last 1 bytes are no client, so the file is "
                  "damaged; exportar and importar drop the partial record "
                  "(look at the last clients first)"},
       .salida = 1},
      {.nombre = "a partial client record alone is a fault",
       .ficheros = [](Ficheros& f) { *f.clientes += "xyz"; },
       .lineas = {"@/Clientes.dat: 193 bytes are not a whole number of 95-byte "
                  "records: the last 3 bytes are no client, so the file is "
                  "damaged; exportar and importar drop the partial record "
                  "(look at the last clients first)"},
       .salida = 1},
      {.nombre = "product codes outside 1..100",
       .registros =
           [](Registros& r) {
             // 0 and 101 lie just outside the range on either side, and -5 shows that the code is
             // read with its sign. They follow three good records, hence records 4 to 6 in the
             // expected lines.
             for (int c : {0, 101, -5}) r.productos.push_back(NuevoProducto(c, "X", 1, 1, 1));
           },
       .lineas = {"@/Almacen.dat: record 4: Codigo 0 outside 1..100: no order "
                  "reaches it (kept aside and written back as it is); correct "
                  "the code if it is a slip",
                  "@/Almacen.dat: record 5: Codigo 101 outside 1..100: no order "
                  "reaches it (kept aside and written back as it is); correct "
                  "the code if it is a slip",
                  "@/Almacen.dat: record 6: Codigo -5 outside 1..100: no order "
                  "reaches it (kept aside and written back as it is); correct "
                  "the code if it is a slip"}},
      {.nombre = "repeated product code",
       .registros =
           [](Registros& r) { r.productos.push_back(NuevoProducto(2, "Arroz bis", 1, 1, 10)); },
       .lineas = {"@/Almacen.dat: record 4: Codigo 2 repeats record 2: the run "
                  "keeps both, but only this later one takes orders; remove "
                  "the one that is not wanted"}},
      {.nombre = "text lengths beyond capacity",
       .registros =
           [](Registros& r) {
             // The length byte is set directly, as giving the field a text would not leave it
             // beyond the capacity. 14 is a little over the 11 of Nombre, and 255 is the most that
             // a byte holds.
             r.productos[0].Nombre.longitud = 14;
             r.clientes[1].RefCliente.longitud = 255;
           },
       .lineas = {"@/Almacen.dat: record 1: Nombre: length byte 14 beyond its "
                  "capacity 11 (only 11 characters are used); import the "
                  "record again to set it right",
                  "@/Clientes.dat: client 2: RefCliente: length byte 255 "
                  "beyond its capacity 10 (only 10 characters are used); "
                  "import the record again to set it right"}},
      {.nombre = "client numbers that name no client, for handled orders only",
       .registros =
           [](Registros& r) {
             // With two clients, 3 is just past the last and 0 just before the first. The third
             // order has client 99 too, but its product code 0 makes the run pass it over, so only
             // the code is reported. The fourth is good and gives no line.
             r.pedidos = {NuevoPedido(1, 3, 1), NuevoPedido(2, 0, 1), NuevoPedido(0, 99, 1),
                          NuevoPedido(2, 2, 1)};
           },
       .lineas = {"@/Pedidos.dat: order 1: NumCliente 3 names no client of "
                  "Clientes.dat (it has 2): the run ends with code 100 at "
                  "this order; correct the number or add the client",
                  "@/Pedidos.dat: order 2: NumCliente 0 names no client of "
                  "Clientes.dat (it has 2): the run ends with code 100 at "
                  "this order; correct the number or add the client",
                  "@/Pedidos.dat: order 3: CodProducto 0 outside 1..100: the "
                  "run passes it over; correct the code if it is a slip"},
       .salida = 1},
      {.nombre = "orders for free slots",
       .registros =
           [](Registros& r) {
             // The price of -1 turns product 3 into a free slot, so the second order, good until
             // now, names no product. Code 50 never had a record. The first order is reported
             // although its quantity is 0.
             r.productos[2].Precio.Poner(-1);
             r.pedidos = {NuevoPedido(50, 1, 0), NuevoPedido(3, 2, 1)};
           },
       .lineas = {"@/Almacen.dat: record 3: product 3 (Azúcar): Precio -1 "
                  "makes it a free slot, which the run leaves out of "
                  "Almacen.dat; give it a price if it is a product",
                  "@/Pedidos.dat: order 1: CodProducto 50 names no product of "
                  "Almacen.dat (a free slot): the run refuses it unless its "
                  "Cantidad is 0 or less; check the code",
                  "@/Pedidos.dat: order 2: CodProducto 3 names no product of "
                  "Almacen.dat (a free slot): the run refuses it unless its "
                  "Cantidad is 0 or less; check the code"}},
      {.nombre = "negative quantities, the smallest one included",
       .registros =
           [](Registros& r) {
             // -32768 is the smallest 16-bit number and its opposite, 32768, does not fit in 16
             // bits (the largest is 32767), so the amount must be worked out in a wider type. The
             // quantity 0 between the two gives no line.
             r.pedidos = {NuevoPedido(1, 1, -4), NuevoPedido(2, 2, 0), NuevoPedido(2, 1, -32768)};
           },
       .lineas = {"@/Pedidos.dat: order 1: Cantidad -4 is negative: it adds 4 "
                  "to the stock of product 1; make sure a return is meant",
                  "@/Pedidos.dat: order 3: Cantidad -32768 is negative: it "
                  "adds 32768 to the stock of product 2; make sure a return "
                  "is meant"}},
      {.nombre = "product below its minimum, not at it",
       .registros =
           [](Registros& r) {
             // Product 2 has 10 against a minimum of 25 and is reported; product 3 has 20 against
             // 20 and is not, as only a stock below the minimum counts.
             r.productos[1].Existencias.Poner(10);
             r.productos[2].Existencias.Poner(20);
           },
       .lineas = {"@/Almacen.dat: record 2: product 2 (Arroz): Existencias 10 "
                  "already below its StockMinimo 25: orders for it are "
                  "refused and no supply letter is written; order it from "
                  "the supplier"}},
      {.nombre = "a run holds the lock",
       .preparar = BloquearElCerrojo,
       .lineas = {"@/Almacen.dat: a run or an import holds its lock now: a run "
                  "started here ends at the load with code 005; wait until "
                  "it ends"},
       .salida = 1},
      {.nombre = "a run of the earlier version holds the stock file",
       .preparar = BloquearComoUnaEjecucion,
       .lineas = {"@/Almacen.dat: a run or an import holds its lock now: a run "
                  "started here ends at the load with code 005; wait until "
                  "it ends"},
       .salida = 1},
      {.nombre = "temporaries of a killed run or import",
       .preparar =
           [](const fs::path& d) {
             // Only the first two are temporaries: a leading dot, the name of a data file,
             // ".nuevo-" and six characters. The third lacks the dot, the fourth has only four
             // characters at the end, and the fifth belongs to a file that is not the run's. None
             // of those three may be reported.
             for (const char* n :
                  {".Almacen.dat.nuevo-a1B2c3", ".Pedidos.dat.nuevo-Zz9900",
                   "Almacen.dat.nuevo-a1B2c3", ".Almacen.dat.nuevo-a1B2", ".Otro.dat.nuevo-a1B2c3"})
               Escribir(d / n, "x");
             return -1;
           },
       .lineas = {"@/.Almacen.dat.nuevo-a1B2c3: a temporary file left by a run "
                  "or an import that was stopped: the next run or import of "
                  "that file removes it, or remove it when none is under way",
                  "@/.Pedidos.dat.nuevo-Zz9900: a temporary file left by a run "
                  "or an import that was stopped: the next run or import of "
                  "that file removes it, or remove it when none is under "
                  "way"}},
      {.nombre = "a directory named Aprovisi.dat",
       .preparar =
           [](const fs::path& d) {
             fs::create_directory(d / "Aprovisi.dat");
             return -1;
           },
       .lineas = {kAprovisiNoRegular},
       .salida = 1},
      {.nombre = "a FIFO named Aprovisi.dat",
       .preparar =
           [](const fs::path& d) {
             // As with the stock file, a check that opened this pipe and waited for its other end
             // would hang here.
             EXPECT_EQ(::mkfifo((d / "Aprovisi.dat").c_str(), 0666), 0);
             return -1;
           },
       .lineas = {kAprovisiNoRegular},
       .salida = 1},
      {.nombre = "Aprovisi.dat a link to the stock file",
       .preparar =
           [](const fs::path& d) {
             // The target of a symbolic link is taken from the link's own directory, so the bare
             // name means the stock file beside it.
             fs::create_symlink("Almacen.dat", d / "Aprovisi.dat");
             return -1;
           },
       .lineas = {AprovisiPropio("Almacen.dat")},
       .salida = 1},
      {.nombre = "Aprovisi.dat a second name of the clients",
       .preparar =
           [](const fs::path& d) {
             // A hard link has no target to follow: both names are the same file on disk.
             // Comparing paths would miss it, so the files themselves have to be compared.
             fs::create_hard_link(d / "Clientes.dat", d / "Aprovisi.dat");
             return -1;
           },
       .lineas = {AprovisiPropio("Clientes.dat")},
       .salida = 1},
      {.nombre = "Aprovisi.dat a link to the backup beside the linked stock, not there yet",
       .preparar =
           [](const fs::path& d) {
             // The stock file becomes a link into X, and the run's backup belongs beside the real
             // file, at X/Almacen.bak. That file does not exist yet, so there is nothing on disk
             // to compare and the check has to find the match by where the link leads.
             fs::create_directory(d / "X");
             fs::rename(d / "Almacen.dat", d / "X/Almacen.dat");
             fs::create_symlink("X/Almacen.dat", d / "Almacen.dat");
             fs::create_symlink("X/Almacen.bak", d / "Aprovisi.dat");
             return -1;
           },
       .lineas = {AprovisiPropio("Almacen.bak")},
       .salida = 1},
      {.nombre = "Aprovisi.dat a link to the lock file",
       .preparar =
           [](const fs::path& d) {
             // Montar writes no lock file, so this link too leads to a name with nothing behind it
             // yet.
             fs::create_symlink(".Almacen.dat.cerrojo", d / "Aprovisi.dat");
             return -1;
           },
       .lineas = {AprovisiPropio(".Almacen.dat.cerrojo")},
       .salida = 1},
      {.nombre = "Aprovisi.dat a link to the printer file",
       .preparar =
           [](const fs::path& d) {
             // One file, two lines: Aprovisi.dat is reported as being the printer's file, which is
             // the fault, and the printer as being Aprovisi.dat, which is only a note. The status
             // of 1 comes from the first.
             Escribir(d / "impreso.txt", "printed before");
             fs::create_symlink("impreso.txt", d / "Aprovisi.dat");
             return -1;
           },
       .impresora = "@/impreso.txt",
       .lineas = {AprovisiPropio("LPT1"),
                  std::string("@/impreso.txt: the printer (LPT1) is the run's own file "
                              "Aprovisi.dat, which is never printed into") +
                      kNotaImpresora},
       .salida = 1},
      {.nombre = "Aprovisi.dat a device, written in place",
       .preparar =
           [](const fs::path& d) {
             // The link leads to a device, which is neither replaced nor refused, so no line is
             // expected, unlike the directory and the pipe above.
             fs::create_symlink("/dev/null", d / "Aprovisi.dat");
             return -1;
           }},
      {.nombre = "an existing Aprovisi.dat that may be replaced",
       .preparar =
           [](const fs::path& d) {
             Escribir(d / "Aprovisi.dat", "old letters");
             return -1;
           }},
  };
  // Each case has a directory of its own, so nothing left by one can reach the next. The
  // expectations do not stop the loop: a failing case still closes its descriptor and the rest
  // still run.
  for (const Caso& caso : casos) {
    DirectorioTemporal dir;
    const int abierto = Montar(caso, dir);
    std::ostringstream salida, errores;
    EXPECT_EQ(Comprobar(dir.Ruta(), salida, errores), caso.salida) << caso.nombre;
    if (abierto >= 0) ::close(abierto);
    EXPECT_EQ(salida.str(), Esperado(caso, dir.Ruta())) << caso.nombre;
    EXPECT_EQ(errores.str(), "") << caso.nombre;
  }
}

// The state of the printer alone leaves the status at 0, as a run that chooses the screen never
// touches it. The last case adds a missing stock file to show that the note neither hides the
// fault nor lowers its status.
TEST(Comprobar, ThePrinterIsANoteOnly) {
  const std::vector<Caso> casos = {
      {.nombre = "a new printer file in a directory that exists", .impresora = "@/impresion.txt"},
      {.nombre = "a relative path, in the run's directory",
       .preparar =
           [](const fs::path& d) {
             // The folder exists in the case's directory only, so the relative path is found only
             // if it is taken from the directory under check and not from the one the tests run
             // in.
             fs::create_directory(d / "sub");
             return -1;
           },
       .impresora = "sub/impresion.txt"},
      {.nombre = "a print command", .impresora = "|lp -o raw"},
      {.nombre = "a directory that does not exist",
       .impresora = "@/no-hay/impresion.txt",
       .lineas = {std::string("@/no-hay/impresion.txt: the printer (LPT1) is "
                              "absent (No such file or directory)") +
                  kNotaImpresora}},
      {.nombre = "a device path that does not exist is never created",
       .impresora = "/dev/almacen-no-hay-lp9",
       .lineas = {std::string("/dev/almacen-no-hay-lp9: the printer (LPT1) is "
                              "absent (No such file or directory)") +
                  kNotaImpresora}},
      {.nombre = "no command after the bar",
       .impresora = "| ",
       .lineas = {std::string("| : the printer (LPT1) names no print "
                              "command") +
                  kNotaImpresora}},
      {.nombre = "one of the run's own files",
       .impresora = "@/Pedidos.dat",
       .lineas = {std::string("@/Pedidos.dat: the printer (LPT1) is the run's "
                              "own file Pedidos.dat, which is never printed "
                              "into") +
                  kNotaImpresora}},
      {.nombre = "the backup beside the linked stock, not there yet",
       .preparar =
           [](const fs::path& d) {
             // LPT1 names the backup by its real place, X/Almacen.bak. Looking for it beside the
             // link, at Almacen.bak, would let the run's own file pass as a new printer file.
             fs::create_directory(d / "X");
             fs::rename(d / "Almacen.dat", d / "X/Almacen.dat");
             fs::create_symlink("X/Almacen.dat", d / "Almacen.dat");
             return -1;
           },
       .impresora = "@/X/Almacen.bak",
       .lineas = {std::string("@/X/Almacen.bak: the printer (LPT1) is the run's "
                              "own file Almacen.bak, which is never printed "
                              "into") +
                  kNotaImpresora}},
      {.nombre = "the lock file",
       .impresora = "@/.Almacen.dat.cerrojo",
       .lineas = {std::string("@/.Almacen.dat.cerrojo: the printer (LPT1) is the run's "
                              "own file .Almacen.dat.cerrojo, which is never printed "
                              "into") +
                  kNotaImpresora}},
      {.nombre = "a named pipe that nobody reads",
       .preparar =
           [](const fs::path& d) {
             // Opening a pipe to write without waiting fails with "No such device or address"
             // while nobody reads it, which is the expected text. An open that waits would hang
             // the test.
             EXPECT_EQ(::mkfifo((d / "tubo").c_str(), 0666), 0);
             return -1;
           },
       .impresora = "@/tubo",
       .lineas = {std::string("@/tubo: the printer (LPT1) is refused (No such "
                              "device or address)") +
                  kNotaImpresora}},
      // Without LPT1, from the user's settings file: a note says so.
      {.nombre = "a printer from the settings file",
       .impresora = "",
       .ajustes = "# the office\n@/cartas.txt\n",
       .lineas = {"@/cartas.txt: the printer, set in @/config/almacen/impresora (LPT1 is not "
                  "set)"}},
      {.nombre = "a settings file that names no printer properly",
       .impresora = "",
       .ajustes = "cartas.txt\n",
       .lineas = {"@/config/almacen/impresora: the printer's settings file has on line 1 "
                  "neither an absolute path nor |command: if the printer is chosen, the run "
                  "ends with code 152; choose the screen, or leave one printer line in it: a "
                  "device, a file's absolute path or |command"}},
      {.nombre = "an absent printer from the settings file",
       .impresora = "",
       .ajustes = "@/no-hay/x\n",
       .lineas = {std::string("@/no-hay/x: the printer (set in @/config/almacen/impresora) is "
                              "absent (No such file or directory)") +
                  kNotaImpresora}},
      {.nombre = "LPT1 wins over the settings file", .impresora = "|lp", .ajustes = "x\n"},
      {.nombre = "a printer note does not hide a fault",
       .ficheros = [](Ficheros& f) { f.almacen.reset(); },
       .impresora = "@/no-hay/x",
       .lineas = {"@/Almacen.dat: missing: the run ends with code 002; put "
                  "the file here (almacen-datos importar makes it from CSV)",
                  std::string("@/no-hay/x: the printer (LPT1) is absent (No "
                              "such file or directory)") +
                      kNotaImpresora},
       .salida = 1},
  };
  // What Montar returns can be dropped, as no case of this table leaves a descriptor open.
  for (const Caso& caso : casos) {
    DirectorioTemporal dir;
    Montar(caso, dir);
    std::ostringstream salida, errores;
    EXPECT_EQ(Comprobar(dir.Ruta(), salida, errores), caso.salida) << caso.nombre;
    EXPECT_EQ(salida.str(), Esperado(caso, dir.Ruta())) << caso.nombre;
    EXPECT_EQ(errores.str(), "") << caso.nombre;
  }
  ::unsetenv("LPT1");
  ::unsetenv("XDG_CONFIG_HOME");
}

// The tag of the orders that built the stock: the same orders again are a
// fault, but an empty orders file applies nothing, however often.
TEST(Comprobar, OrdersAlreadyAppliedButNeverAnEmptyFile) {
  // The same steps with two orders and with none: the tag matches the orders file both times, and
  // only its being empty makes the difference.
  for (const bool vacio : {false, true}) {
    DirectorioTemporal dir;
    Caso caso{.nombre = vacio ? "empty" : "two orders"};
    if (vacio) caso.registros = [](Registros& r) { r.pedidos.clear(); };
    Montar(caso, dir);
    std::string pedidos;
    // LeerFichero gives its error as text, so "" means that the file was read. Without its bytes
    // the tag below would mean nothing, hence the assertion.
    ASSERT_EQ(LeerFichero(dir / "Pedidos.dat", pedidos), "");
    // Size and hash are taken from the bytes on disk, so the tag describes exactly the Pedidos.dat
    // that the check will find.
    const std::string etiqueta = huella::ATexto(
        {.tamano = pedidos.size(), .sha256 = huella::Sha256Hex(pedidos), .hora = 1700000000});
    // The tag lives in an extended attribute of the stock file. Not every file system takes one,
    // and without it there is nothing to test, so the test is skipped and not failed.
    if (::setxattr((dir / "Almacen.dat").c_str(), huella::kAtributoPedidos, etiqueta.data(),
                   etiqueta.size(), 0) != 0)
      GTEST_SKIP() << "no extended attributes here";
    std::ostringstream salida, errores;
    EXPECT_EQ(Comprobar(dir.Ruta(), salida, errores), vacio ? kSalidaBien : kSalidaFallos)
        << caso.nombre;
    // Both sides are true or false together: the line must be there with two orders and must not
    // be there with none.
    EXPECT_EQ(salida.str().find("Pedidos.dat: these orders were applied") != std::string::npos,
              !vacio)
        << salida.str();
  }
  ::unsetenv("LPT1");
}

// Runs the check in a child process as the user "nobody" (when this test
// runs as root) or as this user, and returns its exit status and output;
// nullopt when that user cannot be had.
struct Resultado {
  // The child's exit status: what Comprobar returned, or 99 if the text could not be written to
  // the pipe whole.
  int salida;
  std::string texto;
};
// A child is used because giving up root cannot be undone in the process that does it, and the
// remaining tests still need their rights. The text comes back through a pipe and the result as
// the exit status.
std::optional<Resultado> ComprobarSinPrivilegios(const fs::path& dir) {
  int tubo[2];
  if (::pipe(tubo) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // The child leaves by _exit on each path, so it never returns into the test framework or runs
  // the exit handlers it shares with the parent.
  if (pid == 0) {
    ::close(tubo[0]);
    if (::geteuid() == 0) {
      constexpr uid_t kNadie = 65534;
      // The groups go first and the user last: after setuid the process may no longer change its
      // groups. The last condition makes sure that root is really gone. Status 77 tells the parent
      // that this user cannot be had.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNadie) != 0 || ::setuid(kNadie) != 0 ||
          ::geteuid() == 0)
        ::_exit(77);
    }
    // A folder higher up may be closed to this user even when the case's own directory is open.
    // The check would then fail for a reason that the case does not mean, so this too counts as
    // 77.
    if (::access(dir.c_str(), X_OK) != 0) ::_exit(77);
    std::ostringstream salida, errores;
    const int r = Comprobar(dir, salida, errores);
    const std::string texto = salida.str() + errores.str();
    // The parent is reading meanwhile, so a text longer than the pipe holds only makes this write
    // wait.
    if (::write(tubo[1], texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()))
      ::_exit(99);
    ::_exit(r);
  }
  ::close(tubo[1]);
  std::string texto;
  char bloque[4096];
  // Reads until the child's end is closed. The parent had to close its own writing end first, or
  // read would never return 0. Waiting for the child before reading could block both, the child on
  // a full pipe and the parent on the child.
  for (ssize_t n; (n = ::read(tubo[0], bloque, sizeof bloque)) > 0;)
    texto.append(bloque, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  // 77 is not a result of the check but the child's sign that it could not take on the user.
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) == 77) return std::nullopt;
  return Resultado{WEXITSTATUS(estado), texto};
}

// Permissions as the user who runs the check has them, not as root.
TEST(Comprobar, PermissionsOfTheUserWhoRunsIt) {
  // Makes a `preparar` from three modes; Pedidos.dat is always open to all. A directory from
  // mkdtemp is closed to other users, so even the case where all is well has to open it. The
  // tables give owner and others the same rights, so a case means the same whether the files are
  // the user's own or root's.
  auto modos = [](mode_t directorio, mode_t almacen, mode_t clientes) {
    return [=](const fs::path& d) {
      ::chmod((d / "Pedidos.dat").c_str(), 0666);
      ::chmod((d / "Almacen.dat").c_str(), almacen);
      ::chmod((d / "Clientes.dat").c_str(), clientes);
      ::chmod(d.c_str(), directorio);
      return -1;
    };
  };
  // Replacing a file by renaming a new one over it needs the right to write in the directory, not
  // in the file. The directory is therefore left open and only Aprovisi.dat takes the mode given:
  // with 0444 no line is expected.
  auto con_aprovisi = [](mode_t modo) {
    return [=](const fs::path& d) {
      Escribir(d / "Aprovisi.dat", "old letters");
      ::chmod((d / "Aprovisi.dat").c_str(), modo);
      for (const char* n : {"Almacen.dat", "Pedidos.dat", "Clientes.dat"})
        ::chmod((d / n).c_str(), 0666);
      ::chmod(d.c_str(), 0777);
      return -1;
    };
  };
  std::vector<Caso> casos = {
      {.nombre = "all may be read and written", .preparar = modos(0777, 0666, 0666)},
      {.nombre = "a stock file that may only be read",
       .preparar = modos(0777, 0444, 0666),
       .lineas = {"@/Almacen.dat: may not be written: the run ends with code "
                  "005; let the user who runs almacen write it"},
       .salida = 1},
      {.nombre = "a client file that may not be read",
       .preparar = modos(0777, 0666, 0222),
       .lineas = {"@/Clientes.dat: may not be read: the run ends with code "
                  "005; let the user who runs almacen read and write it"},
       .salida = 1},
      {.nombre = "a directory that takes no new file",
       .preparar = modos(0555, 0666, 0666),
       .lineas = {"@: takes no new file (Permission denied): the run ends at "
                  "the load with code 005, as it saves the stock through a "
                  "new file; let the user who runs almacen create files "
                  "here"},
       .salida = 1},
      {.nombre = "an Aprovisi.dat that may not be written is replaced all the same",
       .preparar = con_aprovisi(0444)},
      {.nombre = "a lock file that may not be read",
       .preparar =
           [=](const fs::path& d) {
             // Mode 0200 lets the owner write but nobody read, and the lock file is opened for
             // reading. The call to `modos` then opens the rest, so that the lock file is the only
             // thing to report.
             Escribir(d / ".Almacen.dat.cerrojo", "");
             ::chmod((d / ".Almacen.dat.cerrojo").c_str(), 0200);
             return modos(0777, 0666, 0666)(d);
           },
       .lineas = {"@/.Almacen.dat.cerrojo: the run's lock file cannot be opened (Permission "
                  "denied): the run ends at the load with code 005; let the user who runs "
                  "almacen read it"},
       .salida = 1},
      {.nombre = "a printer file that is refused, only a note",
       .preparar =
           [](const fs::path& d) {
             // 0444 takes the right to write from the printer's file alone. The data files and the
             // directory are opened below, so the refusal stands by itself and the status stays at
             // 0.
             Escribir(d / "impresion.txt", "");
             ::chmod((d / "impresion.txt").c_str(), 0444);
             for (const char* n : {"Almacen.dat", "Pedidos.dat", "Clientes.dat"})
               ::chmod((d / n).c_str(), 0666);
             ::chmod(d.c_str(), 0777);
             return -1;
           },
       .impresora = "@/impresion.txt",
       .lineas = {std::string("@/impresion.txt: the printer (LPT1) is refused "
                              "(Permission denied)") +
                  kNotaImpresora}},
  };
  // Root owns the files and the directory: to nobody the stock is another
  // user's. Run as its owner, the check has nothing to say.
  if (::geteuid() == 0)
    casos.push_back({.nombre = "a sticky directory, the stock another user's",
                     .preparar = modos(01777, 0666, 0666),
                     .lineas = {"@: is sticky and Almacen.dat is another user's: the run ends "
                                "at the load with code 005, as its new file may not take that "
                                "file's name; let the owner of the file or of the directory "
                                "run almacen"},
                     .salida = 1});
  for (const Caso& caso : casos) {
    DirectorioTemporal dir;
    Montar(caso, dir);
    // The directory gets its owner's rights back right after the check and before the possible
    // skip, which leaves the test: with 0555 an ordinary user could not remove the files in it
    // when `dir` goes.
    const auto r = ComprobarSinPrivilegios(dir.Ruta());
    ::chmod(dir.Ruta().c_str(), 0700);
    if (!r)
      GTEST_SKIP() << "no unprivileged user to run the check as (as root, "
                      "setuid to nobody failed or nobody cannot reach "
                   << dir.Ruta() << ")";
    // Here the text is standard output and errors joined, so an unexpected error message fails the
    // comparison as well.
    EXPECT_EQ(r->salida, caso.salida) << caso.nombre;
    EXPECT_EQ(r->texto, Esperado(caso, dir.Ruta())) << caso.nombre;
  }
  ::unsetenv("LPT1");
}

TEST(Comprobar, TheCurrentDirectoryAndOneThatIsNot) {
  DirectorioTemporal dir;
  ::setenv("LPT1", "/dev/null", 1);
  std::ostringstream salida, errores;
  // A directory that does not exist is a mistake in the call and not a fault of the data: it has a
  // status of its own, and its message goes to the errors with nothing on the output.
  EXPECT_EQ(Comprobar(dir / "no", salida, errores), kSalidaUso);
  EXPECT_EQ(errores.str(), "almacen-datos: " + dir.Ruta("no") + ": No such file or directory\n");
  EXPECT_EQ(salida.str(), "");

  // The current directory belongs to the whole process, so it is put back before anything is
  // compared, and before `dir` is removed.
  const fs::path antes = fs::current_path();
  fs::current_path(dir.Ruta());
  // An empty path means the current directory, and the names are then printed bare, without a "./"
  // or a full path before them.
  const int r = Comprobar("", salida, errores);
  fs::current_path(antes);
  ::unsetenv("LPT1");
  EXPECT_EQ(r, kSalidaFallos);
  const std::string falta =
      ": missing: the run ends with code 002; put the file here "
      "(almacen-datos importar makes it from CSV)\n";
  // All three missing files are reported, not just the first, although a run would already end at
  // the stock file. `salida` was still empty after the first call, so this is the text of the
  // second one alone.
  EXPECT_EQ(salida.str(), "Almacen.dat" + falta + "Pedidos.dat" + falta + "Clientes.dat" + falta);
}

}  // namespace
