/*
 * Tests the almacen-datos command line from end to end: each case hands an argument list to
 * Ejecutar, which runs it in this process, and checks the exit status and the text of both
 * streams. The cases with files work in a temporary directory and compare the bytes left on disk.
 * The statuses seen here are 0 for success, 1 when the data read is damaged or not accepted, and 2
 * when the command cannot be carried out as given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "datos/comandos.h"
#include "datos/pruebas/orden.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::Leer;
using pruebas::NuevoCliente;
using pruebas::NuevoPedido;
using pruebas::NuevoProducto;

using pruebas::Ejecutar;
using pruebas::Resultado;

// Each row is one command line. The date rows cover both a wrong shape, 24/12/2026, and a right
// shape with no such day, since 2026 is not a leap year. The version rows take ALMACEN_VERSION
// from the build, so they need no edit when it changes.
TEST(Principal, HelpVersionAndUsageErrors) {
  const struct {
    std::vector<std::string> argumentos;
    int salida;
    std::string_view normal, errores;  // text each must hold
  } casos[] = {
      {{"--help"}, 0, "comprobar [DIRECTORIO]", ""},
      {{"-h"}, 0, "importar [--tipo T] [--exacto] ENTRADA.csv FICHERO", ""},
      {{"exportar", "--help"}, 0, "exportar [--tipo T] [--separador S | --excel] FICHERO", ""},
      {{"cartas", "-h"}, 0, "cartas [--fecha[=AAAA-MM-DD]] [--lugar LUGAR]", ""},
      {{"--version"}, 0, "almacen-datos " ALMACEN_VERSION "\n", ""},
      {{"-V"}, 0, "almacen-datos " ALMACEN_VERSION "\n", ""},
      {{}, 2, "", "a command is missing"},
      {{"borrar"}, 2, "", "unknown command: 'borrar'"},
      {{"exportar"}, 2, "", "exportar needs FICHERO, and takes at most SALIDA.csv after it"},
      {{"exportar", "a.dat", "b.csv", "c.csv"}, 2, "", "takes at most SALIDA.csv"},
      {{"importar", "a.csv"}, 2, "", "importar needs ENTRADA.csv and FICHERO"},
      {{"comprobar", "a", "b"}, 2, "", "at most one DIRECTORIO"},
      {{"comprobar", "--tipo", "pedidos"}, 2, "", "comprobar takes no --tipo"},
      {{"importar", "a.csv", "stock.bin"},
       2,
       "",
       "cannot be told from its name; give --tipo productos, pedidos or "
       "clientes: 'stock.bin'"},
      {{"exportar", "--tipo", "facturas", "Almacen.dat"},
       2,
       "",
       "--tipo takes productos, pedidos or clientes, not 'facturas'"},
      {{"exportar", "Almacen.dat", "--tipo"}, 2, "", "--tipo needs"},
      {{"exportar", "-x", "Almacen.dat"}, 2, "", "unknown option: '-x'"},
      {{"exportar", "--separador", "\t", "Almacen.dat"},
       2,
       "",
       "--separador takes ',' or ';', not '\t'"},
      {{"exportar", "Almacen.dat", "--separador"}, 2, "", "--separador needs"},
      {{"exportar", "--excel", "--separador=;", "Almacen.dat"},
       2,
       "",
       "--excel sets the separator itself"},
      {{"importar", "--excel", "a.csv", "Almacen.dat"},
       2,
       "",
       "options of exportar and diferencias"},
      {{"exportar", "--exacto", "Almacen.dat"}, 2, "", "unknown option: '--exacto'"},
      {{"cartas", "Aprovisi.dat"}, 2, "", "use almacen-datos cartas < FICHERO"},
      {{"cartas", "--fecha=24/12/2026"}, 2, "", "--fecha takes a date as AAAA-MM-DD"},
      {{"cartas", "--fecha=2026-02-29"}, 2, "", "--fecha takes a date as AAAA-MM-DD"},
      {{"cartas", "--lugar"}, 2, "", "--lugar needs a place"},
      {{"cartas", "--lugar", "Ma\x1B[2Jdrid"}, 2, "", "--lugar takes one line of text"},
      {{"cartas", "--tipo", "pedidos"}, 2, "", "take no --tipo"},
  };
  for (const auto& c : casos) {
    const Resultado r = Ejecutar(c.argumentos);
    // Labels a failure with the first argument; the row with no arguments has none to index.
    const std::string cual = c.argumentos.empty() ? "" : c.argumentos[0];
    EXPECT_EQ(r.salida, c.salida) << cual;
    EXPECT_NE(r.normal.find(c.normal), std::string::npos) << cual << r.normal;
    EXPECT_NE(r.errores.find(c.errores), std::string::npos) << cual << r.errores;
    if (c.salida == 2) {
      // A usage error keeps standard output clear, so a redirected CSV never receives the message.
      EXPECT_EQ(r.normal, "") << cual;
      // One line, pointing at the help.
      EXPECT_EQ(r.errores.find('\n'), r.errores.size() - 1) << cual;
      // Also catches a run that says nothing: with no text, find gives npos and size() - 1 wraps
      // round to the same value, so the one-line check alone would pass.
      EXPECT_TRUE(r.errores.starts_with("almacen-datos: ")) << cual;
    } else {
      EXPECT_EQ(r.errores, "") << cual;
    }
  }
}

// Three ways to name the same records must give the same CSV: a known name in another letter case,
// --tipo with its value as a separate argument, and --tipo= followed by "--", which ends the
// options.
TEST(Principal, TheKindComesFromTheNameOrFromTipo) {
  DirectorioTemporal dir;
  const std::string pedidos = Bytes(std::vector{NuevoPedido(4, 2, 6), NuevoPedido(105, 5, 12)});
  Escribir(dir / "pedidos.DAT", pedidos);
  // This name tells no kind, so the rows that read it depend on --tipo.
  Escribir(dir / "copia.bin", pedidos);
  const std::string csv = "CodProducto,NumCliente,Cantidad\n4,2,6\n105,5,12\n";

  for (const auto& argumentos : std::vector<std::vector<std::string>>{
           {"exportar", dir.Ruta("pedidos.DAT")},
           {"exportar", "--tipo", "pedidos", dir.Ruta("copia.bin")},
           {"exportar", "--tipo=pedidos", "--", dir.Ruta("copia.bin")}}) {
    const Resultado r = Ejecutar(argumentos);
    EXPECT_EQ(r.salida, 0) << argumentos.back() << r.errores;
    EXPECT_EQ(r.normal, csv);
  }

  // importar and exportar through the command line, both ways.
  Escribir(dir / "p.csv", csv);
  EXPECT_EQ(Ejecutar({"importar", dir.Ruta("p.csv"), dir.Ruta("Pedidos.dat")}).salida, 0);
  // Equal bytes show that the export lost nothing the import needs to rebuild the records.
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), pedidos);
}

TEST(Principal, ExportingADamagedOrMissingFile) {
  DirectorioTemporal dir;
  // An order is 5 bytes, so these 7 bytes are one whole record and 2 left over. The whole one is
  // still exported, and status 1 tells a script that the output is not the entire file.
  Escribir(dir / "Pedidos.dat", Bytes(std::vector{NuevoPedido(4, 2, 6)}) + "xy");
  const Resultado r = Ejecutar({"exportar", dir.Ruta("Pedidos.dat")});
  EXPECT_EQ(r.salida, 1);
  EXPECT_EQ(r.normal, "CodProducto,NumCliente,Cantidad\n4,2,6\n");
  EXPECT_EQ(r.errores, "almacen-datos: " + dir.Ruta("Pedidos.dat") +
                           ": the last record is partial (2 of its 5 bytes) and is not "
                           "exported\n");

  // The name settles the kind, so the run gets as far as opening the file and reports the system's
  // own reason. With nothing exported the status is 2, not 1.
  const Resultado falta = Ejecutar({"exportar", dir.Ruta("Almacen.dat")});
  EXPECT_EQ(falta.salida, 2);
  EXPECT_EQ(falta.normal, "");
  EXPECT_EQ(falta.errores,
            "almacen-datos: " + dir.Ruta("Almacen.dat") + ": No such file or directory\n");
}

// The kind of a file exportar is given: its name, the stem of its name,
// else its size when only one kind fits (every multiple of 95 is also one
// of 5; an empty file fits all). A guess is said.
TEST(Principal, ExportarTellsTheKind) {
  DirectorioTemporal dir;
  // A product takes 114 bytes, an order 5 and a client 95; the sizes in the cases rest on these.
  const std::string producto = Bytes(std::vector{NuevoProducto(3, "Sal", 1, 1, 1)});
  const std::string pedido = Bytes(std::vector{NuevoPedido(4, 2, 6)});
  const std::string cabecera_productos = "Codigo,Nombre,RefProducto,Precio";
  // The first rows are settled by name, even where the size is ambiguous: the 95 bytes of
  // "Clientes 2" would also make 19 orders. "AlmacenX.dat" is not a stem match, because an X
  // follows the name, so its size decides. 10 bytes fit only orders, 95 fit orders or clients, and
  // 3 fit none. "Almacen.csv" is refused as a CSV although its stem names productos.
  const struct {
    const char* nombre;
    std::string bytes;
    int salida;
    std::string csv;    // how the CSV begins
    std::string aviso;  // text the messages hold
  } casos[] = {
      {"Almacen.dat", producto, 0, cabecera_productos, ""},
      {"Almacen.bak", producto, 0, cabecera_productos,
       "read as productos (Almacen.dat), from its name"},
      {"pedidos-lunes.dat", pedido, 0, "CodProducto,",
       "read as pedidos (Pedidos.dat), from its name"},
      {"Clientes 2", std::string(95, '\0'), 0, "NumCliente,", "read as clientes"},
      {"AlmacenX.dat", producto, 0, cabecera_productos, "its 114 bytes fit no other kind"},
      {"copia.bin", pedido + pedido, 0, "CodProducto,",
       "read as pedidos (Pedidos.dat): its 10 bytes"},
      {"copia.bin", std::string(95, 'x'), 2, "",
       "95 bytes fit more than one kind (pedidos, clientes)"},
      {"copia.bin", "", 2, "", "0 bytes fit more than one kind (productos, pedidos, clientes)"},
      {"copia.bin", "abc", 2, "", "3 bytes are no whole number of records of any kind"},
      {"Almacen.csv", "Codigo,Nombre\n", 2, "", "a CSV file; exportar reads a record file"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escribir(dir / c.nombre, c.bytes);
    const Resultado r = Ejecutar({"exportar", dir.Ruta(c.nombre)});
    EXPECT_EQ(r.salida, c.salida) << r.errores;
    EXPECT_TRUE(r.normal.starts_with(c.csv)) << r.normal;
    EXPECT_NE(r.errores.find(c.aviso), std::string::npos) << r.errores;
    // A row without a notice demands silence: an exact record file name is no guess, so nothing is
    // said about it.
    if (c.aviso.empty()) {
      EXPECT_EQ(r.errores, "");
    }
    // Several cases share the name copia.bin; removing it leaves each one alone with its own file.
    std::filesystem::remove(dir / c.nombre);
  }
}

// A second argument is the CSV file, replaced whole; a record file's name
// there (importar's arguments given to exportar) or the file itself is
// refused and nothing is written.
TEST(Principal, ExportarIntoAFile) {
  DirectorioTemporal dir;
  const std::string pedidos = Bytes(std::vector{NuevoPedido(4, 2, 6)});
  Escribir(dir / "Pedidos.dat", pedidos);
  // Longer than the new CSV on purpose: writing over it in place would leave a tail of the old
  // text, which the comparison below would show.
  Escribir(dir / "p.csv", "lo de antes, más largo que lo nuevo\n");
  Resultado r = Ejecutar({"exportar", "--excel", dir.Ruta("Pedidos.dat"), dir.Ruta("p.csv")});
  EXPECT_EQ(r.salida, 0) << r.errores;
  EXPECT_EQ(r.normal, "");
  // With --excel the file starts with the UTF-8 byte order mark, separates with ';' and ends its
  // lines with CR LF.
  EXPECT_EQ(Leer(dir / "p.csv"),
            "\xEF\xBB\xBF"
            "CodProducto;NumCliente;Cantidad\r\n4;2;6\r\n");
  // A "-" as the second argument means standard output, in the plain format.
  EXPECT_EQ(Ejecutar({"exportar", dir.Ruta("Pedidos.dat"), "-"}).normal,
            "CodProducto,NumCliente,Cantidad\n4,2,6\n");

  // The link's own name gives nothing away, so it is refused only if exportar sees that it leads
  // to the file being read.
  std::filesystem::create_symlink("Pedidos.dat", dir / "enlace");
  // Four refusals: another record file's name, the source itself, a .BAK name in capitals, and the
  // link to the source.
  for (const std::string& destino : {dir.Ruta("Almacen.dat"), dir.Ruta("Pedidos.dat"),
                                     dir.Ruta("copia.BAK"), dir.Ruta("enlace")}) {
    r = Ejecutar({"exportar", dir.Ruta("Pedidos.dat"), destino});
    EXPECT_EQ(r.salida, 2) << destino;
    EXPECT_TRUE(r.errores.starts_with("almacen-datos: " + destino + ": ")) << r.errores;
  }
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), pedidos);
  // The full listing shows that no refused destination was created and no temporary file stayed
  // behind.
  EXPECT_EQ(dir.Nombres(), (std::vector<std::string>{"Pedidos.dat", "enlace", "p.csv"}));

  // A text with a control byte: the note names --exacto, and the CSV
  // comes back exact with it.
  Cliente c = NuevoCliente("Ana");
  c.Direccion1.Poner("Mayor 1\r\nbajo");
  // The same client twice, so the note must count 2 texts yet name only the first.
  Escribir(dir / "Clientes.dat", Bytes(std::vector{c, c}));
  r = Ejecutar({"exportar", dir.Ruta("Clientes.dat"), dir.Ruta("c.csv")});
  EXPECT_EQ(r.salida, 0);
  EXPECT_EQ(r.errores, dir.Ruta("Clientes.dat") +
                           ": 2 texts hold control bytes, written as their glyphs (the first: "
                           "record 1, Direccion1); importar takes them back only with --exacto\n");
  // Without --tipo the name otros.dat tells no kind, which is a usage error, 2. With it the import
  // reaches the data and refuses the glyphs, 1.
  EXPECT_EQ(Ejecutar({"importar", dir.Ruta("c.csv"), dir.Ruta("otros.dat")}).salida, 2);
  EXPECT_EQ(
      Ejecutar({"importar", "--tipo", "clientes", dir.Ruta("c.csv"), dir.Ruta("otros.dat")}).salida,
      1);
  // --exacto turns the glyphs back into CR and LF. The kind needs no option here, because the name
  // begins with the stem Clientes.
  r = Ejecutar({"importar", "--exacto", dir.Ruta("c.csv"), dir.Ruta("Clientes-copia.dat")});
  EXPECT_EQ(r.salida, 0) << r.errores;
  EXPECT_EQ(Leer(dir / "Clientes-copia.dat"), Leer(dir / "Clientes.dat"));
}

}  // namespace
