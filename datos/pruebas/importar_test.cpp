/*
 * Converts products, clients and orders between their binary records and CSV text, and holds both
 * directions to exact results. The tests in memory pass strings through RegistrosACsv and
 * CsvARegistros and compare the record bytes, the faults (which leave no bytes) and the notes
 * (which do not stop an import). The tests on disk run Importar and Exportar in a temporary
 * directory and look at the exit status, the messages and the files left behind. The last test
 * redirects the table of system calls through Diario, which keeps its record in static members, so
 * one Diario at a time may exist.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "datos/comandos.h"
#include "pruebas/apoyo/registros.h"
#include "sistema/sistema.h"

namespace {

using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::HacerCliente;
using pruebas::HacerPedido;
using pruebas::HacerProducto;
using pruebas::Leer;
using pruebas::PonerTexto;

// Export then import (exact) gives back the same bytes, for texts that
// need quoting, accented letters, frame characters and control bytes.
TEST(IdaYVuelta, ProductsKeepEveryByte) {
  // Each text tries one hazard: a separator, quotes, line breaks, blanks at the ends, an empty
  // text, or a full field, as "12345678901" fills the 11 characters of a product's name. The
  // capitals with marks here are ones that code page 437 has; Á would lose its accent on import
  // and the bytes would differ.
  const std::string_view textos[] = {
      "coma, y más", "\"comillas\"", "línea\nnueva", "cr\r\nlf",
      "ñáéíóúü¿¡",   "ÑÉÇÜ äö",      "╔═╗║╚╝╠╣",     "",
      " blancos ",   "☺♥\t◙",        "12345678901",  "\r",
  };
  std::vector<Producto> productos;
  int codigo = 1;
  for (std::string_view t : textos) {
    // The codes count up from 1 because the import refuses a code in 1..100 that repeats. The
    // three numbers put negative values and both ends of the 16-bit range through the round trip.
    Producto p = HacerProducto(codigo++, t, -1, -32768, 32767);
    const std::string bytes = cp437::DesdeUtf8(t);
    // The text is converted first and cut afterwards, so the 10 counts code page 437 bytes, one
    // for each character, and no UTF-8 sequence is split.
    p.RefProducto.Poner(bytes.substr(0, 10));
    PonerTexto(p.Proveedor.Nombre, t);
    // The second half of at most 11 bytes is at most 6, so it fits the 10 of Direccion3:
    // "12345678901" leaves "678901" there.
    p.Proveedor.Direccion3.Poner(bytes.substr(bytes.size() / 2));
    productos.push_back(p);
  }
  // The first and last records take the ends of the signed 8-bit range. Neither code lies in
  // 1..100, so neither can clash with the codes 2 to 11 between them.
  productos.front().Codigo = -128;
  productos.back().Codigo = 127;
  const std::string bytes = Bytes(productos);

  for (const FormatoCsv& formato : {FormatoCsv{}, FormatoCsv{';', "\n", false}, kFormatoExcel}) {
    const std::string csv = RegistrosACsv(Tipo::Productos, bytes, formato);
    // The final true asks for the exact import. Without it the glyphs that the export writes for
    // CR, LF and tab would be refused as faults, and no bytes would come back.
    const Importacion vuelta = CsvARegistros(Tipo::Productos, csv, "p.csv", true);
    EXPECT_EQ(vuelta.fallos, std::vector<std::string>{}) << formato.separador;
    EXPECT_EQ(vuelta.avisos, std::vector<std::string>{}) << formato.separador;
    EXPECT_EQ(vuelta.bytes, bytes) << formato.separador;
  }
}

TEST(IdaYVuelta, EveryByteValueOfAText) {
  // 256 byte values spread over the texts of three clients (90 each).
  std::string todos;
  // The texts are raw code page 437 bytes, not UTF-8. Since all 256 must return unchanged, each
  // byte value needs a CSV form of its own: two values sharing one glyph would come back as the
  // same byte.
  for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
  std::vector<Cliente> clientes(3);
  std::size_t i = 0;
  auto llenar = [&](auto& cadena) {
    // substr accepts a start equal to the size and then returns an empty text, so fields filled
    // after the bytes run out stay empty. The third client starts at byte 180 and finds 76 bytes
    // for its 90 places, which leaves its Direccion3 of 10 empty.
    const std::string trozo = todos.substr(std::min(i, todos.size()), cadena.kCapacidad);
    cadena.Poner(trozo);
    i += trozo.size();
  };
  for (Cliente& c : clientes) {
    llenar(c.Nombre);
    llenar(c.RefCliente);
    llenar(c.Direccion1);
    llenar(c.Direccion2);
    llenar(c.Direccion3);
  }
  // Shows that every value found a place. If the fields had less room in total, the round trip
  // below could still succeed while testing fewer bytes.
  ASSERT_EQ(i, 256u);
  const std::string bytes = Bytes(clientes);
  const Importacion vuelta =
      CsvARegistros(Tipo::Clientes, RegistrosACsv(Tipo::Clientes, bytes), "c.csv", true);
  EXPECT_EQ(vuelta.fallos, std::vector<std::string>{});
  EXPECT_EQ(vuelta.bytes, bytes);
}

// A cell never holds a line break, a tab or another control byte: each is
// written as its glyph. Semicolons are quoted only where they separate.
TEST(Exportar, ControlBytesAsGlyphsAndTheSpreadsheetFormats) {
  Pedido pedido = HacerPedido(1, 2, 3);
  Cliente c = HacerCliente("Ana");
  // The length 9 is given because the last byte is a NUL, which a string built from the bare
  // literal would stop at. In the expected row CR is ♪, LF is ◙, tab is ○, 0x01 is ☺, 0x7F is ⌂
  // and NUL is ␀.
  c.Nombre.Poner(std::string("a\r\nb\tc\x01\x7F\0", 9));
  // Holds both separators, so the cell needs its quotes in the comma form and in the semicolon
  // form alike.
  PonerTexto(c.RefCliente, "x;y,z");
  const std::string bytes = Bytes(std::vector{c});
  EXPECT_EQ(RegistrosACsv(Tipo::Clientes, bytes),
            "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3\n"
            "1,a♪◙b○c☺⌂␀,\"x;y,z\",Mayor 1,Madrid,Madrid\n");
  EXPECT_EQ(RegistrosACsv(Tipo::Clientes, bytes, {';', "\n", false}),
            "NumCliente;Nombre;RefCliente;Direccion1;Direccion2;Direccion3\n"
            "1;a♪◙b○c☺⌂␀;\"x;y,z\";Mayor 1;Madrid;Madrid\n");
  // This form has a byte order mark, semicolons and CR LF. The mark is a literal apart from the
  // header because a hex escape takes in every hex digit after it, and the C of CodProducto is
  // one.
  EXPECT_EQ(RegistrosACsv(Tipo::Pedidos, Bytes(std::vector{pedido}), kFormatoExcel),
            "\xEF\xBB\xBF"
            "CodProducto;NumCliente;Cantidad\r\n1;2;3\r\n");
}

TEST(Exportar, TheCsvAsASpreadsheetSeesIt) {
  Producto p = HacerProducto(7, "Azúcar", 95, 20, -5);
  PonerTexto(p.Proveedor.Nombre, "Azucarera \"La Dulce\", S.A.");
  PonerTexto(p.Proveedor.Direccion1, "Rúa Mayor 7");
  // A length byte beyond the capacity exports the field's 10 characters.
  p.Proveedor.Direccion3.longitud = 200;
  // Copies exactly the 10 characters and not the literal's closing NUL, so the field is full and
  // nothing in it marks an end. The export has to stop at the capacity, whatever the length byte
  // of 200 says.
  std::memcpy(p.Proveedor.Direccion3.caracteres, "Navarra123", 10);
  EXPECT_EQ(RegistrosACsv(Tipo::Productos, Bytes(std::vector{p})),
            "Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,"
            "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
            "ProveedorDireccion3\n"
            "7,Azúcar,REF-7,95,20,-5,\"Azucarera \"\"La Dulce\"\", S.A.\","
            "Rúa Mayor 7,,Navarra123\n");

  // Clients are numbered by position; a partial last record is left out.
  const std::string clientes =
      Bytes(std::vector{HacerCliente("Ana"), HacerCliente("Luis")}) + "xyz";
  // Three bytes are too few for a client record, so "xyz" adds neither a row nor a number.
  EXPECT_EQ(RegistrosACsv(Tipo::Clientes, clientes),
            "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3\n"
            "1,Ana,CLI,Mayor 1,Madrid,Madrid\n"
            "2,Luis,CLI,Mayor 1,Madrid,Madrid\n");
  // No records still give a header, so an empty file exports to a CSV that names its columns.
  EXPECT_EQ(RegistrosACsv(Tipo::Pedidos, ""), "CodProducto,NumCliente,Cantidad\n");
}

// A text that a spreadsheet would run as a formula (or whose own "'" it
// would drop) gets a "'" in every CSV form; the import drops one "'"
// before those characters only, so each text comes back as it was.
// Numbers are never marked.
TEST(HojaDeCalculo, TheQuoteBeforeFormulaLikeTexts) {
  // The first character decides. "x=1" and " =1" stay as they are since their first characters are
  // harmless to a spreadsheet, while a lone "'" is doubled so that the import can drop one and
  // keep one.
  const struct {
    std::string_view texto, celda;
  } casos[] = {
      {"=A1+1", "'=A1+1"}, {"+34 91", "'+34 91"}, {"-5", "'-5"}, {"@sum", "'@sum"}, {"'x", "''x"},
      {"'", "''"},         {"x=1", "x=1"},        {"", ""},      {" =1", " =1"},
  };
  const std::string cabecera = "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3\n";
  for (const auto& c : casos) {
    // Value initialisation sets every byte to 0, also those beyond each text. The import builds
    // its records the same way, so whole records can be compared byte for byte.
    Cliente cliente{};
    PonerTexto(cliente.Nombre, c.texto);
    cliente.Direccion3.Poner("-1");
    const std::string bytes = Bytes(std::vector{cliente});
    for (const FormatoCsv& formato : {FormatoCsv{}, kFormatoExcel}) {
      const std::string csv = RegistrosACsv(Tipo::Clientes, bytes, formato);
      // The expected row is given cells that already carry their "'", and FilaACsv adds the
      // separators and line end of the format. The 1 in front is a number and stays bare, while
      // the text "-1" at the end is marked.
      const std::string fila = FilaACsv({"1", std::string(c.celda), "", "", "", "'-1"}, formato);
      EXPECT_TRUE(csv.ends_with(fila)) << csv;
      EXPECT_EQ(CsvARegistros(Tipo::Clientes, csv, "c.csv").bytes, bytes) << csv;
    }
  }
  // From elsewhere: one "'" goes before those characters, none before
  // others; a number is read as a number.
  const struct {
    // These cells need not come from the export. "'abc" keeps its "'" because a is not one of the
    // marked characters, and "''x" loses one of two. A lone "'" has nothing after it to protect
    // and stays, and an unmarked "=A1" is taken as it stands.
    std::string_view celda, texto;
  } ajenos[] = {{"'=A1", "=A1"}, {"'abc", "'abc"}, {"''x", "'x"}, {"=A1", "=A1"}, {"'", "'"}};
  for (const auto& c : ajenos) {
    Cliente cliente{};
    PonerTexto(cliente.Nombre, c.texto);
    const Importacion r =
        CsvARegistros(Tipo::Clientes, cabecera + "+1," + std::string(c.celda) + ",,,,\n", "c.csv");
    EXPECT_EQ(r.fallos, std::vector<std::string>{}) << c.celda;
    EXPECT_EQ(r.bytes, Bytes(std::vector{cliente})) << c.celda;
  }
  // Here a leading minus belongs to a number, so no "'" goes before it; one would turn the cell
  // into text in a spreadsheet.
  EXPECT_EQ(RegistrosACsv(Tipo::Pedidos, Bytes(std::vector{HacerPedido(-3, -2, -1)})),
            "CodProducto,NumCliente,Cantidad\n-3,-2,-1\n");
}

// The glyphs of control bytes, refused by default, are those bytes with
// --exacto; a control character itself is refused either way.
TEST(Importar, ExactoTakesBackTheGlyphsOfControlBytes) {
  const std::string csv =
      "NumCliente;Nombre;RefCliente;Direccion1;Direccion2;Direccion3\n1;♪◙;←;⌂;␀;♀\n";
  Cliente c{};
  c.Nombre.Poner("\r\n");
  c.RefCliente.Poner("\x1B");
  c.Direccion1.Poner("\x7F");
  // A length and a fill character are needed here, because the literal "\0" would convert to an
  // empty string.
  c.Direccion2.Poner(std::string(1, '\0'));
  c.Direccion3.Poner("\f");
  const Importacion exacta = CsvARegistros(Tipo::Clientes, csv, "e.csv", true);
  EXPECT_EQ(exacta.fallos, std::vector<std::string>{});
  EXPECT_EQ(exacta.bytes, Bytes(std::vector{c}));
  const Importacion normal = CsvARegistros(Tipo::Clientes, csv, "e.csv");
  EXPECT_EQ(normal.bytes, "");
  // One fault for each cell, not for each glyph: Nombre holds two glyphs, ♪ and ◙, and counts once
  // among the five.
  ASSERT_EQ(normal.fallos.size(), 5u);
  EXPECT_EQ(normal.fallos[1],
            "e.csv, row 2, RefCliente: \"←\" stands for the control character U+001B "
            "(escape), which would reach the printer; remove it (importar --exacto keeps it)");
  // The export writes a tab as ○, so a real tab in a cell cannot come from it. Taking glyphs back
  // therefore gives no reason to let the control characters themselves through.
  EXPECT_EQ(CsvARegistros(Tipo::Clientes,
                          "NumCliente;Nombre;RefCliente;Direccion1;Direccion2;"
                          "Direccion3\n1;a\tb;;;;\n",
                          "e.csv", true)
                .fallos,
            std::vector<std::string>{"e.csv, row 2, Nombre: a tab inside the cell; use spaces"});
}

TEST(Importar, WritesTheRecordLayouts) {
  const Importacion pedidos = CsvARegistros(
      Tipo::Pedidos, "CodProducto,NumCliente,Cantidad\n3,-2,300\n-1,+7,-32768\n", "p.csv");
  EXPECT_EQ(pedidos.fallos, std::vector<std::string>{});
  // An order is 5 bytes: the code in one, then client and quantity in two each, low byte first. So
  // 300, which is 0x012C, is 2C 01, and -2 is FE FF. The length 10 is given because the bytes
  // include NULs.
  EXPECT_EQ(pedidos.bytes, std::string("\x03\xFE\xFF\x2C\x01"
                                       "\xFF\x07\x00\x00\x80",
                                       10));

  // A spreadsheet's file: byte order mark, CR LF, another letter case in
  // the header, blanks around numbers. Bytes beyond each text are 0.
  const Importacion productos =
      CsvARegistros(Tipo::Productos,
                    "\xEF\xBB\xBF"
                    "codigo,NOMBRE,RefProducto,Precio,StockMinimo,Existencias,"
                    "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
                    "ProveedorDireccion3\r\n"
                    " 12 ,Año,R,-1, 4,300,,,,Jaén\r\n",
                    "p.csv");
  EXPECT_EQ(productos.fallos, std::vector<std::string>{});
  // The size is checked first and stops the test if wrong, since the offsets used below make sense
  // for a record of 114 bytes.
  ASSERT_EQ(productos.bytes.size(), 114u);
  // Each text is a length byte followed by its full capacity. Nombre starts at 1 and takes 1 + 11
  // bytes, so RefProducto starts at 13; that takes 1 + 10, so the three numbers start at 24. Each
  // replace below puts in as many bytes as it takes out, which keeps the size at 114.
  std::string esperado(114, '\0');
  esperado[0] = 12;
  esperado.replace(1, 4,
                   "\x03"
                   "A\xA4o");
  esperado.replace(13, 2, "\x01R");
  // The explicit 6 carries the NUL in the high byte of StockMinimo; without it the text would end
  // after three bytes and shorten the record.
  esperado.replace(24, 6, "\xFF\xFF\x04\x00\x2C\x01", 6);
  esperado.replace(103, 5, "\x04Ja\x82n");
  EXPECT_EQ(productos.bytes, esperado);
}

TEST(Importar, EveryFaultOfARowHasItsMessage) {
  const std::string kPedidos = "CodProducto,NumCliente,Cantidad\n";
  const std::string kClientes = "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3\n";
  const std::string kProductos =
      "Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,"
      "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
      "ProveedorDireccion3\n";
  // Rows are counted with the header as row 1. A client's expected number comes from its position:
  // after "3,Luis" is refused as client 2, the next row must still be 3. Lengths are counted after
  // conversion, so ten Ñ, 20 bytes in UTF-8, fit a field of 10.
  const struct {
    Tipo tipo;
    std::string csv;
    std::vector<std::string> fallos;
  } casos[] = {
      {Tipo::Pedidos,
       kPedidos + "1,2\n",
       {"e.csv, row 2, Cantidad: missing: the row ends after column 2 of 3"}},
      {Tipo::Pedidos,
       kPedidos + "1,2,3,4\n",
       {"e.csv, row 2, column 4: extra: the row has 4 columns, the header 3"}},
      {Tipo::Pedidos,
       kPedidos + "128,1,1\n-129,1,1\n127,-32768,32767\n",
       {"e.csv, row 2, CodProducto: 128 is not between -128 and 127",
        "e.csv, row 3, CodProducto: -129 is not between -128 and 127"}},
      {Tipo::Pedidos,
       kPedidos + "1,32768,99999999999999999999\n",
       {"e.csv, row 2, NumCliente: 32768 is not between -32768 and 32767",
        "e.csv, row 2, Cantidad: 99999999999999999999 is not between -32768 and 32767"}},
      {Tipo::Pedidos,
       kPedidos + "x,1.5,\n",
       {"e.csv, row 2, CodProducto: \"x\" is not a whole number",
        "e.csv, row 2, NumCliente: \"1.5\" is not a whole number",
        "e.csv, row 2, Cantidad: empty; write a whole number from -32768 to 32767"}},
      // A shown value keeps the message on one line, free of escapes.
      {Tipo::Pedidos,
       kPedidos + "\"1\n\x1B[2J\",1,1\n",
       {"e.csv, row 2, CodProducto: \"1◙←[2J\" is not a whole number"}},
      {Tipo::Pedidos,
       kPedidos + "1,\"2\"x,3\n",
       {"e.csv, row 2, NumCliente: text after the closing quote"}},
      {Tipo::Pedidos,
       "Codigo,Nombre\n1,2\n",
       {"e.csv, row 1, header: none of its columns is a column of Pedidos.dat",
        "e.csv, row 1, header: the header must be: CodProducto,NumCliente,Cantidad"}},
      {Tipo::Pedidos,
       "",
       {"e.csv, row 1, header: the file is empty",
        "e.csv, row 1, header: the header must be: CodProducto,NumCliente,Cantidad"}},
      {Tipo::Clientes,
       kClientes + "1,Ana,,,,\n3,Luis,,,,\n2,Eva,,,,\n",
       {"e.csv, row 3, NumCliente: 3, but this is client 2: clients are numbered "
        "1, 2, 3, ... in row order",
        "e.csv, row 4, NumCliente: 2, but this is client 3: clients are numbered "
        "1, 2, 3, ... in row order"}},
      // Texts are counted in code page 437 characters; the row is the
      // spreadsheet's, a line break inside a quoted field (itself
      // refused) staying in its cell.
      {Tipo::Clientes,
       kClientes + "1,\"dos\nlíneas\",ÑÑÑÑÑÑÑÑÑÑ,,,\n2,€uro,,,,12345678901\n",
       {"e.csv, row 2, Nombre: a line break inside the cell; keep the text on one line",
        "e.csv, row 3, Nombre: \"€\" cannot be written in the letters; write EUR",
        "e.csv, row 3, Direccion3: 11 characters; 10 fit"}},
      // After a byte order mark the file is UTF-8, whatever it holds.
      {Tipo::Productos,
       "\xEF\xBB\xBF" + kProductos + "1,Garbanzos ricos,\xFFREF,1,1,1,,,,\n",
       {"e.csv, row 2, Nombre: 15 characters; 11 fit",
        "e.csv, row 2, RefProducto: not valid UTF-8; save the file as CSV UTF-8"}},
  };
  for (const auto& c : casos) {
    const Importacion r = CsvARegistros(c.tipo, c.csv, "e.csv");
    EXPECT_EQ(r.fallos, c.fallos) << c.csv;
    // Each case here expects a fault, so the bytes must be empty each time. One bad cell discards
    // the whole file, its good rows included, as with the row of limits "127,-32768,32767".
    EXPECT_TRUE(r.bytes.empty() || c.fallos.empty()) << c.csv;
  }
}

// A header that differs names each column that differs, then the header
// expected; nothing else of the file is looked at.
TEST(Importar, AHeaderThatDiffersNamesTheColumn) {
  const std::string kDebe =
      "e.csv, row 1, header: the header must be: CodProducto,NumCliente,Cantidad";
  // Names are matched without regard to letter case, so "cantidad" draws no message. "Cód
  // producto" is near enough to be paired with CodProducto and gets the spelling to write, where
  // an unknown name such as "Notas" is reported as no column of the file.
  const struct {
    std::string cabecera;
    std::vector<std::string> fallos;  // before the header expected
  } casos[] = {
      {"CodProducto,NumCliente,Cantidad,Notas",
       {"column 4, \"Notas\", is not a column of this file"}},
      {"Cód producto,NumCliente,cantidad",
       {"column 1 is \"Cód producto\"; write it \"CodProducto\""}},
      {"NumCliente,CodProducto,Cantidad",
       {"the columns are in another order: column 1 is \"NumCliente\", expected \"CodProducto\""}},
      {"CodProducto,Cantidad", {"column \"NumCliente\" is missing"}},
      {"CodProducto,NumCliente,Cantidad,NumCliente", {"column 4, \"NumCliente\", comes twice"}},
  };
  for (const auto& c : casos) {
    std::vector<std::string> esperados;
    for (const std::string& f : c.fallos) esperados.push_back("e.csv, row 1, header: " + f);
    esperados.push_back(kDebe);
    // The data row holds an x where a number belongs. That its fault is absent from the list shows
    // that the rows are not read once the header is refused.
    const Importacion r = CsvARegistros(Tipo::Pedidos, c.cabecera + "\n1,2,x\n", "e.csv");
    EXPECT_EQ(r.fallos, esperados) << c.cabecera;
    EXPECT_EQ(r.bytes, "");
  }
}

// What spreadsheets save: either separator, a byte order mark or none,
// CR LF or LF, Windows-1252, rows of empty cells.
TEST(Importar, WhatASpanishOfficeSaves) {
  auto cliente = [](std::string_view nombre, std::string_view ref) {
    Cliente c{};
    PonerTexto(c.Nombre, nombre);
    PonerTexto(c.RefCliente, ref);
    return c;
  };
  auto producto = [](int codigo) {
    Producto p{};
    p.Codigo = static_cast<std::int8_t>(codigo);
    return p;
  };
  const std::string kClientes = "NumCliente;Nombre;RefCliente;Direccion1;Direccion2;Direccion3";
  const std::string kProductos =
      "Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,"
      "ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,"
      "ProveedorDireccion3\n";
  // This note names no row because the encoding is settled once for the whole file: a single byte
  // that is not valid UTF-8 changes how every cell is read.
  const std::string kWindows = "e.csv: not valid UTF-8, so read as Windows-1252";
  using Textos = std::vector<std::string>;
  // Faults and notes are listed apart because they end differently: a lost accent is noted and the
  // record still made. A repeated code names the row where it first came, so the third 3, in row
  // 5, points to row 2 and not to row 4. A row with too few columns is reported for that alone, so
  // the "1,2,3" read as one cell is not also called a bad number.
  const struct {
    Tipo tipo;
    std::string csv;
    std::string bytes;
    Textos fallos, avisos;
  } casos[] = {
      // Excel's "CSV UTF-8": byte order mark, ';', CR LF.
      {Tipo::Pedidos,
       "\xEF\xBB\xBF"
       "CodProducto;NumCliente;Cantidad\r\n3;-2;300\r\n",
       Bytes(std::vector{HacerPedido(3, -2, 300)}),
       {},
       {}},
      // LibreOffice's: ';', LF, no mark; a comma is then part of a text.
      {Tipo::Clientes,
       kClientes + "\n1;Pérez, S.A.;007;;;\n2;\"a;b\";1-2;;;\n",
       Bytes(std::vector{cliente("Pérez, S.A.", "007"), cliente("a;b", "1-2")}),
       {},
       {}},
      // Excel's "CSV (delimitado por comas)": Windows-1252.
      {Tipo::Clientes,
       kClientes + "\r\n1;Jos\xE9 Mu\xF1oz;\xBFS\xED?;;;\r\n",
       Bytes(std::vector{cliente("José Muñoz", "¿Sí?")}),
       {},
       {kWindows}},
      {Tipo::Clientes,
       kClientes + "\n1;a\x81;\x8D\x8F;;;\n\x9D;\x90;;;;\n",
       "",
       {"e.csv, row 2, Nombre: byte 0x81 is no character in "
        "Windows-1252; save the file as CSV UTF-8",
        "e.csv, row 2, RefCliente: byte 0x8D is no character in "
        "Windows-1252; save the file as CSV UTF-8",
        "e.csv, row 3, NumCliente: byte 0x9D is no character in "
        "Windows-1252; save the file as CSV UTF-8",
        "e.csv, row 3, Nombre: byte 0x90 is no character in "
        "Windows-1252; save the file as CSV UTF-8"},
       {kWindows}},
      // Capitals code page 437 lacks lose their accent, with a note; in
      // either encoding. É and Ñ it has.
      {Tipo::Clientes,
       kClientes + "\n1;ÁLVARO ÍÑIGO;ÓSCAR;;;\n2;ÚRSULA ÉRIKA;;;;\n",
       Bytes(std::vector{cliente("ALVARO IÑIGO", "OSCAR"), cliente("URSULA ÉRIKA", "")}),
       {},
       {"e.csv, row 2, Nombre: Á, Í written without the accent: the letters have "
        "no such capital",
        "e.csv, row 2, RefCliente: Ó written without the accent: the letters have "
        "no such capital",
        "e.csv, row 3, Nombre: Ú written without the accent: the letters have no "
        "such capital"}},
      {Tipo::Clientes,
       kClientes + "\n1;\xC1NGEL;;;;\n",
       Bytes(std::vector{cliente("ANGEL", "")}),
       {},
       {kWindows,
        "e.csv, row 2, Nombre: Á written without the accent: the "
        "letters have no such capital"}},
      // A spreadsheet's empty rows, between and after, are no records:
      // the clients' numbers go on over them.
      {Tipo::Clientes,
       kClientes + "\n1;Ana;;;;\n;;;;;\n\n2;Eva;;;;\n;;;;;\n;;;;;\n",
       Bytes(std::vector{cliente("Ana", ""), cliente("Eva", "")}),
       {},
       {}},
      {Tipo::Pedidos, "CodProducto,NumCliente,Cantidad\n,,\n\"\",,\n", "", {}, {}},
      // Control characters in a text are refused, named, and so are the
      // glyphs that stand for control bytes (see ExactoTakesBack...).
      {Tipo::Clientes,
       kClientes + "\n1;\"dos\r\nlíneas\";a\tb;\x01;\x7F;\"\r\"\n2;♪◙;☺;⌂;␀;\n",
       "",
       {"e.csv, row 2, Nombre: a line break inside the cell; keep the text on one line",
        "e.csv, row 2, RefCliente: a tab inside the cell; use spaces",
        "e.csv, row 2, Direccion1: a control character (U+0001); remove it",
        "e.csv, row 2, Direccion2: a control character (U+007F); remove it",
        "e.csv, row 2, Direccion3: a line break inside the cell; keep the text on one line",
        "e.csv, row 3, Nombre: \"♪\" stands for the control character U+000D (carriage "
        "return), which would reach the printer; remove it (importar --exacto keeps it)",
        "e.csv, row 3, RefCliente: \"☺\" stands for the control character U+0001, which "
        "would reach the printer; remove it (importar --exacto keeps it)",
        "e.csv, row 3, Direccion1: \"⌂\" stands for the control character U+007F, which "
        "would reach the printer; remove it (importar --exacto keeps it)",
        "e.csv, row 3, Direccion2: \"␀\" stands for the control character U+0000, which "
        "would reach the printer; remove it (importar --exacto keeps it)"},
       {}},
      // Two products of one code in 1..100: the later would take the
      // first's place, so both lines are named. Outside 1..100 codes are
      // passed over by a run and may repeat.
      {Tipo::Productos,
       kProductos + "3,,,0,0,0,,,,\n5,,,0,0,0,,,,\n3,,,0,0,0,,,,\n"
                    "3,,,0,0,0,,,,\n100,,,0,0,0,,,,\n100,,,0,0,0,,,,\n",
       "",
       {"e.csv, row 4, Codigo: 3 is also the code of row 2",
        "e.csv, row 5, Codigo: 3 is also the code of row 2",
        "e.csv, row 7, Codigo: 100 is also the code of row 6"},
       {}},
      {Tipo::Productos,
       kProductos + "0,,,0,0,0,,,,\n0,,,0,0,0,,,,\n101,,,0,0,0,,,,\n"
                    "101,,,0,0,0,,,,\n-3,,,0,0,0,,,,\n1,,,0,0,0,,,,\n",
       Bytes(std::vector{producto(0), producto(0), producto(101), producto(101), producto(-3),
                         producto(1)}),
       {},
       {}},
      // The header's separator holds for the whole file.
      {Tipo::Pedidos,
       "CodProducto;NumCliente;Cantidad\n1,2,3\n",
       "",
       {"e.csv, row 2, NumCliente: missing: the row ends after column 1 of 3"},
       {}},
      {Tipo::Pedidos,
       "CodProducto,NumCliente;Cantidad\n",
       "",
       {"e.csv, row 1, header: column 2, \"NumCliente;Cantidad\", holds a \";\": the header "
        "separates its columns with \",\"",
        "e.csv, row 1, header: column \"NumCliente\" is missing",
        "e.csv, row 1, header: column \"Cantidad\" is missing",
        "e.csv, row 1, header: the header must be: CodProducto,NumCliente,Cantidad"},
       {}},
  };
  for (const auto& c : casos) {
    const Importacion r = CsvARegistros(c.tipo, c.csv, "e.csv");
    EXPECT_EQ(r.fallos, c.fallos) << c.csv;
    // Notes are compared even where the import is refused: the file with the byte 0x81 has its
    // faults and still the note that it was read as Windows-1252.
    EXPECT_EQ(r.avisos, c.avisos) << c.csv;
    EXPECT_EQ(r.bytes, c.bytes) << c.csv;
  }
}

TEST(Importar, NotesGoToStandardErrorAndTheFileIsWritten) {
  DirectorioTemporal dir;
  Escribir(dir / "c.csv",
           "NumCliente;Nombre;RefCliente;Direccion1;Direccion2;Direccion3\r\n"
           "1;\xC1lvaro;;;;\r\n;;;;;\r\n");
  std::ostringstream errores;
  // Notes come out before the line that counts the records. The row of empty cells is no client,
  // so the count is 1.
  EXPECT_EQ(Importar(dir / "c.csv", dir / "Clientes.dat", Tipo::Clientes, errores), kSalidaBien);
  const std::string csv = dir.Ruta("c.csv");
  EXPECT_EQ(errores.str(), csv + ": not valid UTF-8, so read as Windows-1252\n" + csv +
                               ", row 2, Nombre: Á written without the accent: the letters "
                               "have no such capital\n" +
                               dir.Ruta("Clientes.dat") + ": 1 client written\n");
  Cliente c{};
  PonerTexto(c.Nombre, "Alvaro");
  EXPECT_EQ(Leer(dir / "Clientes.dat"), Bytes(std::vector{c}));

  // A repeated code writes nothing.
  Escribir(dir / "p.csv",
           "Codigo;Nombre;RefProducto;Precio;StockMinimo;Existencias;"
           "ProveedorNombre;ProveedorDireccion1;ProveedorDireccion2;"
           "ProveedorDireccion3\n7;a;;1;1;1;;;;\n7;b;;1;1;1;;;;\n");
  // This content is no valid record file, so finding it unchanged shows that the old file was left
  // alone and not written again from parsed records.
  Escribir(dir / "Almacen.dat", "antes");
  errores.str("");
  EXPECT_EQ(Importar(dir / "p.csv", dir / "Almacen.dat", Tipo::Productos, errores), kSalidaFallos);
  EXPECT_EQ(errores.str(), dir.Ruta("p.csv") + ", row 3, Codigo: 7 is also the code of row 2\n" +
                               dir.Ruta("Almacen.dat") + " has not been changed\n");
  EXPECT_EQ(Leer(dir / "Almacen.dat"), "antes");
  // The list of names also shows that no temporary file stays in the directory.
  EXPECT_EQ(dir.Nombres(),
            (std::vector<std::string>{"Almacen.dat", "Clientes.dat", "c.csv", "p.csv"}));
}

TEST(Importar, FaultsLeaveTheFileAsItWas) {
  DirectorioTemporal dir;
  Escribir(dir / "malo.csv", "CodProducto,NumCliente,Cantidad\n1,2,3\n1,x,3\n");
  std::ostringstream errores;

  // Row 2 is good and row 3 is not, yet no file appears, so nothing is written until every row has
  // been read. The message says "written" when there was no file before, and "changed" when there
  // was one.
  EXPECT_EQ(Importar(dir / "malo.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores), kSalidaFallos);
  EXPECT_EQ(errores.str(), dir.Ruta("malo.csv") +
                               ", row 3, NumCliente: \"x\" is not a whole number\n" +
                               dir.Ruta("Pedidos.dat") + " has not been written\n");
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"malo.csv"});

  Escribir(dir / "Pedidos.dat", "antes");
  errores.str("");
  EXPECT_EQ(Importar(dir / "malo.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores), kSalidaFallos);
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), "antes");
  EXPECT_TRUE(errores.str().ends_with(dir.Ruta("Pedidos.dat") + " has not been changed\n"));
}

TEST(Importar, ReplacesTheFileWhole) {
  DirectorioTemporal dir;
  Escribir(dir / "p.csv", "CodProducto,NumCliente,Cantidad\n1,2,3\n");
  // The old file is much longer than the 5 bytes that replace it. Writing over it in place without
  // cutting it would leave 495 old bytes, which would read as 99 more orders.
  Escribir(dir / "Pedidos.dat", std::string(500, 'x'));
  std::ostringstream errores;
  EXPECT_EQ(Importar(dir / "p.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores), kSalidaBien);
  EXPECT_EQ(errores.str(), dir.Ruta("Pedidos.dat") + ": 1 order written\n");
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), std::string("\x01\x02\x00\x03\x00", 5));
  EXPECT_EQ(dir.Nombres(), (std::vector<std::string>{"Pedidos.dat", "p.csv"}));

  // An unreadable input is the command's own failure.
  errores.str("");
  // Input that cannot be read has an exit status of its own, apart from that for faults in the
  // rows, and the message carries the system's reason.
  EXPECT_EQ(Importar(dir / "no.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores), kSalidaUso);
  EXPECT_EQ(errores.str(),
            "almacen-datos: " + dir.Ruta("no.csv") + ": No such file or directory\n");
}

// The calls that put the new file in place, as the table of system calls
// sees them: the temporary made, written, flushed and renamed.
struct Diario {
  // The table holds plain function pointers, which cannot carry an object, so what the
  // replacements share has to be static. The value -1 means that no temporary file is open.
  static inline int temporal = -1;
  static inline std::string nombre;
  static inline std::vector<std::string> pasos;

  static int Mkostemp(char* plantilla, int banderas) {
    const int fd = sistema::kOriginales.mkostemp(plantilla, banderas);
    temporal = fd;
    // mkostemp writes the name it chose over the template, so the name can be copied once the call
    // has returned, not before.
    nombre = plantilla;
    pasos.push_back("mkostemp");
    return fd;
  }
  static ssize_t Write(int fd, const void* datos, std::size_t cuantos) {
    // Writes to other descriptors pass through without a record. Each call on the temporary adds a
    // step, so content written in two pieces would show as two writes.
    if (fd == temporal) pasos.push_back("write");
    return sistema::kOriginales.write(fd, datos, cuantos);
  }
  static int Fsync(int fd) {
    pasos.push_back(fd == temporal ? "fsync" : "fsync other");
    return sistema::kOriginales.fsync(fd);
  }
  static int Close(int fd) {
    if (fd == temporal) {
      pasos.push_back("close");
      // The system gives a closed descriptor's number out again. If the old number were kept, the
      // directory opened next could receive it, and its flush would be recorded as "fsync" in
      // place of "fsync other".
      temporal = -1;
    }
    return sistema::kOriginales.close(fd);
  }
  static int Rename(const char* de, const char* a) {
    // Comparing with a std::string compares the characters, not the pointers. The name is used
    // because the descriptor has been closed and forgotten by the time of the rename.
    pasos.push_back(de == nombre ? "rename" : "rename other");
    return sistema::kOriginales.rename(de, a);
  }

  // The static members outlive each object, so they are cleared before the functions are put in
  // the table; otherwise the steps of an earlier import would come before those of the next.
  Diario() {
    temporal = -1;
    nombre.clear();
    pasos.clear();
    sistema::tabla.mkostemp = Mkostemp;
    sistema::tabla.write = Write;
    sistema::tabla.fsync = Fsync;
    sistema::tabla.close = Close;
    sistema::tabla.rename = Rename;
  }
  // Puts the system's own functions back when the block ends, so that later calls and tests are
  // not recorded.
  ~Diario() { sistema::RestaurarTodas(); }
};

// The new content is on disk before it takes the old one's place, and the
// directory that holds the new name after; for a file that is replaced and
// for one that is new, a record file of importar and a CSV of exportar.
TEST(ImportarYExportar, FlushTheNewFileBeforeTheRenameAndTheDirectoryAfter) {
  for (const bool habia : {true, false}) {
    DirectorioTemporal dir;
    Escribir(dir / "p.csv", "CodProducto,NumCliente,Cantidad\n1,2,3\n");
    if (habia) Escribir(dir / "Pedidos.dat", "antes");
    std::ostringstream errores;
    std::vector<std::string> pasos;
    {
      Diario diario;
      EXPECT_EQ(Importar(dir / "p.csv", dir / "Pedidos.dat", Tipo::Pedidos, errores), kSalidaBien);
      // The copy is needed because the Diario made further down for the export clears the shared
      // list.
      pasos = Diario::pasos;
    }
    // The order is the point. A rename before the flush could leave the final name on incomplete
    // content after a power cut, and without the last flush the directory might still hold the old
    // entry.
    EXPECT_EQ(pasos, (std::vector<std::string>{"mkostemp", "write", "fsync", "close", "rename",
                                               "fsync other"}))
        << (habia ? "replacing a file" : "a new file") << "; " << errores.str();
    EXPECT_EQ(Leer(dir / "Pedidos.dat"), std::string("\x01\x02\x00\x03\x00", 5));

    // exportar into a CSV file the same way.
    if (habia) Escribir(dir / "p.csv", "lo de antes");
    std::ostringstream salida;
    {
      Diario diario;
      // The input is the Pedidos.dat that the import above has just made. In the second round
      // p.csv already exists as the source of that import, so the new file has to be q.csv.
      EXPECT_EQ(Exportar(dir / "Pedidos.dat", std::nullopt, {}, dir / (habia ? "p.csv" : "q.csv"),
                         salida, errores),
                kSalidaBien);
      pasos = Diario::pasos;
    }
    EXPECT_EQ(pasos, (std::vector<std::string>{"mkostemp", "write", "fsync", "close", "rename",
                                               "fsync other"}))
        << "exportar, " << (habia ? "replacing a file" : "a new file") << "; " << errores.str();
    // The export gives back the very text that the import started from, which closes the circle
    // through the files on disk.
    EXPECT_EQ(Leer(dir / (habia ? "p.csv" : "q.csv")), "CodProducto,NumCliente,Cantidad\n1,2,3\n");
  }
}

}  // namespace
