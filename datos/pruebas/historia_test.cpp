// diferencias: what changed from one stock file to another, product by
// product, and its exit status; deshacer: any change undone from the
// stock the history kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "datos/comandos.h"
#include "datos/ficheros.h"
#include "historia/historia.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::HacerProducto;
using pruebas::Leer;

const Producto kAceite = HacerProducto(1, "Aceite", 300, 10, 60);
const Producto kArroz = HacerProducto(2, "Arroz", 120, 10, 80);
const Producto kSal = HacerProducto(7, "Sal", 50, 5, 30);

Producto Con(Producto p, int existencias) {
  p.Existencias.Poner(static_cast<std::int16_t>(existencias));
  return p;
}

struct Caso {
  const char* nombre;
  std::vector<Producto> antes, despues;
  int estado;
  std::string lineas;  // after the two tag lines
};

TEST(Diferencias, TablaDeCasos) {
  const Producto fuera = HacerProducto(120, "Fuera", 10, 1, 5);
  const std::vector<Caso> casos = {
      {"no change", {kAceite, kArroz}, {kAceite, kArroz}, 0, "units out: 0\n"},
      {"the same records in another order",
       {kArroz, kAceite},
       {kAceite, kArroz},
       0,
       "units out: 0\n"},
      {"one product",
       {kAceite, kArroz},
       {Con(kAceite, 45), kArroz},
       1,
       "001 Aceite: stock 60 -> 45 (-15)\nunits out: 15\n"},
      {"a return adds, and is no unit out",
       {kAceite},
       {Con(kAceite, 62)},
       1,
       "001 Aceite: stock 60 -> 62 (+2)\nunits out: 0\n"},
      {"a change other than the stock",
       {kAceite},
       {HacerProducto(1, "Aceite", 310, 10, 60)},
       1,
       "001 Aceite: stock 60 -> 60 (0)\nunits out: 0\n"},
      {"added and removed codes",
       {kAceite, kArroz},
       {kAceite, kSal},
       1,
       "added: 007 Sal: stock 30\nremoved: 002 Arroz: stock 80\nunits out: 0\n"},
      {"a record outside 1..100 that changed",
       {fuera, kAceite},
       {kAceite, Con(fuera, 2)},
       1,
       "120 Fuera: stock 5 -> 2 (-3)\nunits out: 3\n"},
      {"a repeated code: both records count",
       {Con(kAceite, 1), kAceite},
       {kAceite},
       1,
       "001 Aceite: stock 60 -> 60 (0)\nunits out: 0\n"},
      {"an empty file after", {kAceite}, {}, 1, "removed: 001 Aceite: stock 60\nunits out: 0\n"},
      {"a product renamed shows both names",
       {kAceite},
       {Con(HacerProducto(1, "Aceite puro", 300, 10, 60), 58)},
       1,
       "001 Aceite puro (formerly Aceite): stock 60 -> 58 (-2)\nunits out: 2\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal d;
    Escribir(d / "a.dat", Bytes(c.antes));
    Escribir(d / "b.dat", Bytes(c.despues));
    std::ostringstream salida, errores;
    EXPECT_EQ(Diferencias(d / "a.dat", d / "b.dat", std::nullopt, salida, errores), c.estado);
    const std::string s = salida.str();
    const std::string cabecera = (d / "a.dat") + ": no tag of the orders that built it\n" +
                                 (d / "b.dat") + ": no tag of the orders that built it\n";
    ASSERT_EQ(s.substr(0, cabecera.size()), cabecera);
    EXPECT_EQ(s.substr(cabecera.size()), c.lineas);
    EXPECT_EQ(errores.str(), "");
  }
}

// The CSV forms of exportar; a renamed product has its old name in the
// last column, and a name a spreadsheet would run as a formula its "'".
TEST(Diferencias, EnCsv) {
  DirectorioTemporal d;
  Escribir(d / "a.dat", Bytes(std::vector{kAceite, kArroz}));
  Escribir(d / "b.dat",
           Bytes(std::vector{Con(HacerProducto(1, "-Aceite", 300, 10, 60), 50), kSal}));
  const struct {
    FormatoCsv formato;
    std::string csv;
  } casos[] = {
      {{},
       "Codigo,Nombre,Antes,Despues,Cambio,Estado,NombreAntes\n"
       "1,'-Aceite,60,50,-10,cambiado,Aceite\n"
       "7,Sal,,30,30,nuevo,\n"
       "2,Arroz,80,,-80,quitado,\n"},
      {{';', "\n", false},
       "Codigo;Nombre;Antes;Despues;Cambio;Estado;NombreAntes\n"
       "1;'-Aceite;60;50;-10;cambiado;Aceite\n"
       "7;Sal;;30;30;nuevo;\n"
       "2;Arroz;80;;-80;quitado;\n"},
      {kFormatoExcel,
       "\xEF\xBB\xBF"
       "Codigo;Nombre;Antes;Despues;Cambio;Estado;NombreAntes\r\n"
       "1;'-Aceite;60;50;-10;cambiado;Aceite\r\n"
       "7;Sal;;30;30;nuevo;\r\n"
       "2;Arroz;80;;-80;quitado;\r\n"},
  };
  for (const auto& c : casos) {
    std::ostringstream salida, errores;
    EXPECT_EQ(Diferencias(d / "a.dat", d / "b.dat", c.formato, salida, errores), 1);
    EXPECT_EQ(salida.str(), c.csv);
  }
}

// Exit status 2, as diff: a file missing or cut short is not compared.
TEST(Diferencias, SinLeerEsDos) {
  DirectorioTemporal d;
  Escribir(d / "a.dat", Bytes(std::vector{kAceite}));
  Escribir(d / "corto.dat", Bytes(std::vector{kAceite}).substr(0, 100));
  for (const char* otro : {"falta.dat", "corto.dat"}) {
    SCOPED_TRACE(otro);
    std::ostringstream salida, errores;
    EXPECT_EQ(Diferencias(d / "a.dat", d / otro, std::nullopt, salida, errores), 2);
    EXPECT_NE(errores.str().find(otro), std::string::npos) << errores.str();
  }
}

// With no files named, the backup beside the file that a linked stock
// file leads to, as the run keeps it there, and the stock file.
TEST(Diferencias, PorDefectoLaCopiaJuntoAlAlmacenEnlazado) {
  pruebas::EnDirectorioTemporal aqui;
  ASSERT_EQ(::mkdir("X", 0755), 0);
  Escribir("X/Almacen.dat", Bytes(std::vector{Con(kAceite, 50)}));
  Escribir("X/Almacen.bak", Bytes(std::vector{kAceite}));
  Escribir("Almacen.bak", Bytes(std::vector{kArroz}));  // not this run's
  ASSERT_EQ(::symlink("X/Almacen.dat", "Almacen.dat"), 0);
  std::ostringstream salida, errores;
  EXPECT_EQ(Principal({"diferencias"}, salida, errores), 1) << errores.str();
  EXPECT_NE(salida.str().find("X/Almacen.bak: "), std::string::npos) << salida.str();
  EXPECT_NE(salida.str().find("stock 60 -> 50 (-10)"), std::string::npos) << salida.str();
}

// deshacer N puts back the stock from before change N, whatever came
// after: imports, undos, undos of undos; the backup follows the last
// applied change.
TEST(Deshacer, VuelveACualquierPuntoDeLaHistoria) {
  const std::string s0 = Bytes(std::vector{kAceite}), s1 = Bytes(std::vector{kAceite, kArroz}),
                    s2 = Bytes(std::vector{Con(kAceite, 5), kSal});
  DirectorioTemporal d;
  Escribir(d / "Almacen.dat", s0);
  const std::string stock = d / "Almacen.dat";
  struct Paso {
    const char* que;
    std::string importa;                // import these bytes
    std::optional<std::int64_t> deshace;  // or undo this change (nullopt: the last)
    int estado;
    std::string almacen, copia;
    const char* dice;
  };
  const std::vector<Paso> pasos = {
      {"import 1", s1, {}, 0, s1, s0, ""},
      {"import 2", s2, {}, 0, s2, s1, ""},
      {"undo 2", "", 2, 0, s1, s2, "undone: change 2 of "},
      {"undo the undo", "", std::nullopt, 0, s2, s1, "undone: change 3 of "},
      {"undo 1 and all after", "", 1, 0, s0, s2, "also undoes changes 2, 3 and 4"},
      {"change 0 started from no stock", "", 0, 1, s0, s2, "started from no stock file"},
      {"a number that names no change", "", 99, 1, s0, s2, "change 99 is not in the history"},
  };
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.que);
    std::ostringstream salida, errores;
    if (!p.importa.empty()) {
      EXPECT_EQ(CambiarStock(stock, p.importa, CambioDeStock{}, nullptr), "");
    } else {
      const bool ultimo = p.deshace == std::nullopt;
      EXPECT_EQ(Deshacer(d.Ruta(), ultimo ? std::nullopt : p.deshace, salida, errores),
                p.estado);
    }
    EXPECT_EQ(Leer(d / "Almacen.dat"), p.almacen);
    EXPECT_EQ(Leer(d / "Almacen.bak"), p.copia);
    EXPECT_NE((salida.str() + errores.str()).find(p.dice), std::string::npos)
        << salida.str() << errores.str();
  }
  historia::Error e;
  auto h = historia::Historia::Abrir(stock, historia::Historia::Modo::Lectura, e);
  ASSERT_TRUE(h) << e.detalle;
  const auto cambios = h->Cambios();
  ASSERT_EQ(cambios.size(), 6u);
  std::vector<std::int64_t> deshecho_por;
  for (const auto& c : cambios) {
    EXPECT_EQ(c.estado, historia::Estado::Aplicado);
    deshecho_por.push_back(c.deshecho_por);
  }
  EXPECT_EQ(deshecho_por, (std::vector<std::int64_t>{-1, 5, 5, 5, 5, -1}));
  EXPECT_EQ(cambios[0].clase, historia::Clase::Primera);
  EXPECT_EQ(cambios[3].deshace, 2);
  EXPECT_EQ(h->Ultimo()->numero, 5);
}

// A run holding the lock stops deshacer, with nothing written.
TEST(Deshacer, RechazadoMientrasUnaEjecucionTieneElCerrojo) {
  DirectorioTemporal d;
  const std::string s0 = Bytes(std::vector{kAceite});
  Escribir(d / "Almacen.dat", s0);
  ASSERT_EQ(CambiarStock(d / "Almacen.dat", Bytes(std::vector{kArroz}), CambioDeStock{}, nullptr),
            "");
  std::string motivo;
  const int cerrojo = TomarCerrojo(d / "Almacen.dat", motivo);
  ASSERT_GE(cerrojo, 0) << motivo;
  std::ostringstream salida, errores;
  EXPECT_EQ(Deshacer(d.Ruta(), std::nullopt, salida, errores), 2);
  EXPECT_NE(errores.str().find("in use by a run"), std::string::npos) << errores.str();
  EXPECT_EQ(Leer(d / "Almacen.dat"), Bytes(std::vector{kArroz}));
  ::close(cerrojo);
}

// historial lists the changes newest first, marks the stock now and what
// an undo undid, and writes the same as CSV; --podar frees the kept files
// of old changes and keeps their lines, after which an undo to before
// them is refused.
TEST(Historial, LineasCsvYPoda) {
  DirectorioTemporal d;
  Escribir(d / "Almacen.dat", Bytes(std::vector{kAceite}));
  for (const auto& otro : {std::vector{kArroz}, std::vector{kSal}})
    ASSERT_EQ(CambiarStock(d / "Almacen.dat", Bytes(otro), CambioDeStock{}, nullptr), "");
  std::ostringstream basura, nada;
  ASSERT_EQ(Deshacer(d.Ruta(), std::nullopt, basura, nada), 0) << nada.str();

  std::ostringstream salida, errores;
  ASSERT_EQ(Principal({"historial", d.Ruta()}, salida, errores), 0) << errores.str();
  std::istringstream lineas(salida.str());
  std::vector<std::string> l;
  for (std::string x; std::getline(lineas, x);) l.push_back(x);
  ASSERT_EQ(l.size(), 4u) << salida.str();
  EXPECT_TRUE(l[0].starts_with("3  ")) << l[0];
  EXPECT_NE(l[0].find("  undo  "), std::string::npos) << l[0];
  EXPECT_TRUE(l[0].ends_with("<- the stock now")) << l[0];
  EXPECT_TRUE(l[1].starts_with("2  ")) << l[1];
  EXPECT_NE(l[1].find("  import  "), std::string::npos) << l[1];
  EXPECT_TRUE(l[1].ends_with("undone by 3")) << l[1];
  EXPECT_TRUE(l[2].ends_with("exit 0")) << l[2];
  EXPECT_NE(l[3].find("  first  "), std::string::npos) << l[3];

  std::ostringstream csv, e2;
  ASSERT_EQ(Principal({"historial", "--csv", "--separador", ";", d.Ruta()}, csv, e2), 0)
      << e2.str();
  EXPECT_TRUE(csv.str().starts_with("Numero;Fecha;Clase;Estado;Usuario;")) << csv.str();
  EXPECT_NE(csv.str().find("\n1;"), std::string::npos);
  EXPECT_NE(csv.str().find(";importacion;aplicado;"), std::string::npos) << csv.str();

  // Ten days later every change is older than five days: the kept files
  // go but for those the last change needs (the stock now and the one it
  // started from), and the lines stay.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((d / ".Almacen.historia").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE cambios SET hora = hora - 864000", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::ostringstream poda, e3;
  ASSERT_EQ(Principal({"historial", "--podar", "5", d.Ruta()}, poda, e3), 0) << e3.str();
  EXPECT_NE(poda.str().find("removed 1 kept files"), std::string::npos) << poda.str();
  std::ostringstream despues, e4;
  ASSERT_EQ(Principal({"historial", d.Ruta()}, despues, e4), 0);
  const std::string lista = despues.str();
  EXPECT_EQ(std::count(lista.begin(), lista.end(), '\n'), 4);
  std::ostringstream s5, e5;
  EXPECT_EQ(Deshacer(d.Ruta(), 1, s5, e5), 1);
  EXPECT_NE(e5.str().find("no longer kept"), std::string::npos) << e5.str();
  EXPECT_EQ(Leer(d / "Almacen.dat"), Bytes(std::vector{kArroz}));
  std::ostringstream s6, e6;
  EXPECT_EQ(Deshacer(d.Ruta(), std::nullopt, s6, e6), 0) << e6.str();
  EXPECT_EQ(Leer(d / "Almacen.dat"), Bytes(std::vector{kSal}));
}

}  // namespace
