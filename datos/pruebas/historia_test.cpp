// diferencias: what changed from one stock file to another, product by
// product, and its exit status; deshacer: the checks before the swap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "datos/comandos.h"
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
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal d;
    Escribir(d / "a.dat", Bytes(c.antes));
    Escribir(d / "b.dat", Bytes(c.despues));
    std::ostringstream salida, errores;
    EXPECT_EQ(Diferencias(d / "a.dat", d / "b.dat", false, salida, errores), c.estado);
    const std::string s = salida.str();
    const std::string cabecera = (d / "a.dat") + ": no tag of the orders that built it\n" +
                                 (d / "b.dat") + ": no tag of the orders that built it\n";
    ASSERT_EQ(s.substr(0, cabecera.size()), cabecera);
    EXPECT_EQ(s.substr(cabecera.size()), c.lineas);
    EXPECT_EQ(errores.str(), "");
  }
}

TEST(Diferencias, EnCsv) {
  DirectorioTemporal d;
  Escribir(d / "a.dat", Bytes(std::vector{kAceite, kArroz}));
  Escribir(d / "b.dat", Bytes(std::vector{Con(kAceite, 50), kSal}));
  std::ostringstream salida, errores;
  EXPECT_EQ(Diferencias(d / "a.dat", d / "b.dat", true, salida, errores), 1);
  EXPECT_EQ(salida.str(),
            "Codigo,Nombre,Antes,Despues,Cambio,Estado\n"
            "1,Aceite,60,50,-10,cambiado\n"
            "7,Sal,,30,30,nuevo\n"
            "2,Arroz,80,,-80,quitado\n");
}

// Exit status 2, as diff: a file missing or cut short is not compared.
TEST(Diferencias, SinLeerEsDos) {
  DirectorioTemporal d;
  Escribir(d / "a.dat", Bytes(std::vector{kAceite}));
  Escribir(d / "corto.dat", Bytes(std::vector{kAceite}).substr(0, 100));
  for (const char* otro : {"falta.dat", "corto.dat"}) {
    SCOPED_TRACE(otro);
    std::ostringstream salida, errores;
    EXPECT_EQ(Diferencias(d / "a.dat", d / otro, false, salida, errores), 2);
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

// deshacer swaps only two whole stock files, and says why not.
TEST(Deshacer, CompruebaLosDosFicheros) {
  struct CasoDeshacer {
    const char* nombre;
    std::string almacen, copia;
    int estado;
    const char* motivo;
  };
  const std::string uno = Bytes(std::vector{kAceite}), dos = Bytes(std::vector{kArroz});
  const std::vector<CasoDeshacer> casos = {
      {"no backup", uno, "", 2, "Almacen.bak: No such file"},
      {"a backup cut short", uno, dos.substr(0, 50), 1, "50 bytes are not a whole number"},
      {"a stock file cut short", uno.substr(0, 20), dos, 1, "20 bytes are not a whole number"},
      {"both whole", uno, dos, 0, ""},
  };
  for (const CasoDeshacer& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal d;
    Escribir(d / "Almacen.dat", c.almacen);
    if (!c.copia.empty()) Escribir(d / "Almacen.bak", c.copia);
    std::ostringstream salida, errores;
    EXPECT_EQ(Deshacer(d.Ruta(), salida, errores), c.estado);
    EXPECT_NE(errores.str().find(c.motivo), std::string::npos) << errores.str();
    if (c.estado == 0) {
      EXPECT_EQ(Leer(d / "Almacen.dat"), c.copia);
      EXPECT_EQ(Leer(d / "Almacen.bak"), c.almacen);
      EXPECT_EQ(d.Nombres(),
                (std::vector<std::string>{".Almacen.dat.cerrojo", "Almacen.bak", "Almacen.dat"}));
    } else {
      EXPECT_EQ(Leer(d / "Almacen.dat"), c.almacen);
    }
  }
}

}  // namespace
