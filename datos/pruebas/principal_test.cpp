#include <gtest/gtest.h>

#include <sstream>

#include "datos/comandos.h"
#include "pruebas/apoyo/registros.h"

namespace {

using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::Escribir;
using pruebas::NuevoPedido;
using pruebas::Leer;

struct Resultado {
  int salida;
  std::string normal, errores;
};

Resultado Ejecutar(const std::vector<std::string>& argumentos) {
  std::ostringstream normal, errores;
  const int r = Principal(argumentos, normal, errores);
  return {r, normal.str(), errores.str()};
}

TEST(Principal, HelpVersionAndUsageErrors) {
  const struct {
    std::vector<std::string> argumentos;
    int salida;
    std::string_view normal, errores;  // text each must hold
  } casos[] = {
      {{"--help"}, 0, "comprobar [DIRECTORIO]", ""},
      {{"-h"}, 0, "importar [--tipo T] ENTRADA.csv FICHERO", ""},
      {{"exportar", "--help"}, 0, "exportar [--tipo T] [--separador S | --excel] FICHERO", ""},
      {{"--version"}, 0, "almacen-datos " ALMACEN_VERSION "\n", ""},
      {{"-V"}, 0, "almacen-datos " ALMACEN_VERSION "\n", ""},
      {{}, 2, "", "a command is missing"},
      {{"borrar"}, 2, "", "unknown command: 'borrar'"},
      {{"exportar"}, 2, "", "exportar needs one FICHERO"},
      {{"exportar", "a.dat", "b.dat"}, 2, "", "exportar needs one FICHERO"},
      {{"importar", "a.csv"}, 2, "", "importar needs ENTRADA.csv and FICHERO"},
      {{"comprobar", "a", "b"}, 2, "", "at most one DIRECTORIO"},
      {{"comprobar", "--tipo", "pedidos"}, 2, "", "comprobar takes no --tipo"},
      {{"exportar", "stock.bin"},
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
      {{"importar", "--excel", "a.csv", "Almacen.dat"}, 2, "", "options of exportar only"},
  };
  for (const auto& c : casos) {
    const Resultado r = Ejecutar(c.argumentos);
    const std::string cual = c.argumentos.empty() ? "" : c.argumentos[0];
    EXPECT_EQ(r.salida, c.salida) << cual;
    EXPECT_NE(r.normal.find(c.normal), std::string::npos) << cual << r.normal;
    EXPECT_NE(r.errores.find(c.errores), std::string::npos) << cual << r.errores;
    if (c.salida == 2) {
      EXPECT_EQ(r.normal, "") << cual;
      // One line, pointing at the help.
      EXPECT_EQ(r.errores.find('\n'), r.errores.size() - 1) << cual;
      EXPECT_TRUE(r.errores.starts_with("almacen-datos: ")) << cual;
    } else {
      EXPECT_EQ(r.errores, "") << cual;
    }
  }
}

TEST(Principal, TheKindComesFromTheNameOrFromTipo) {
  DirectorioTemporal dir;
  const std::string pedidos = Bytes(std::vector{NuevoPedido(4, 2, 6), NuevoPedido(105, 5, 12)});
  Escribir(dir / "pedidos.DAT", pedidos);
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
  EXPECT_EQ(Leer(dir / "Pedidos.dat"), pedidos);
}

TEST(Principal, ExportingADamagedOrMissingFile) {
  DirectorioTemporal dir;
  Escribir(dir / "Pedidos.dat", Bytes(std::vector{NuevoPedido(4, 2, 6)}) + "xy");
  const Resultado r = Ejecutar({"exportar", dir.Ruta("Pedidos.dat")});
  EXPECT_EQ(r.salida, 1);
  EXPECT_EQ(r.normal, "CodProducto,NumCliente,Cantidad\n4,2,6\n");
  EXPECT_EQ(r.errores, "almacen-datos: " + dir.Ruta("Pedidos.dat") +
                           ": the last record is partial and is not "
                           "exported; its bytes, of a whole record's: 2/5\n");

  const Resultado falta = Ejecutar({"exportar", dir.Ruta("Almacen.dat")});
  EXPECT_EQ(falta.salida, 2);
  EXPECT_EQ(falta.normal, "");
  EXPECT_EQ(falta.errores,
            "almacen-datos: " + dir.Ruta("Almacen.dat") + ": No such file or directory\n");
}

}  // namespace
