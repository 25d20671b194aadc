// Writes the report of the sample history to a file, for the tests that
// look at it in a browser and for the README's picture.
// Usage: escribir_informe FICHERO [--nombres-peligrosos]
// (the second form names a product "<script>" and a client with quotes and
// ampersands, to show that the page escapes every name).
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>

#include "datos/pruebas/muestra_informe.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: escribir_informe FICHERO [--nombres-peligrosos]\n";
    return 2;
  }
  std::setlocale(LC_ALL, "");
  if (const char* d = std::getenv("ALMACEN_DATOS_LOCALEDIR"); d && *d)
    ::bindtextdomain("almacen-datos", d);
  DatosInforme datos = pruebas::InformeDeMuestra();
  if (argc > 2 && std::string_view(argv[2]) == "--nombres-peligrosos") {
    for (ProductoEnCambio& p : datos.filas.productos)
    if (p.codigo == 1) p.nombre.Poner("<script>");
    for (ClienteEnCambio& c : datos.filas.clientes)
    if (c.numero == 1) c.nombre.Poner("\"Tom & Jerry's\" </td>");
    datos.carpeta = "/tmp/<b>carpeta</b>";
  }
  std::ofstream salida(argv[1], std::ios::binary);
  salida << InformeHtml(datos);
  salida.close();
  if (!salida) {
    std::cerr << "escribir_informe: " << argv[1] << ": write failed\n";
    return 1;
  }
  return 0;
}
