// Writes the report of the sample history to a file, for the tests that
// look at it in a browser and for the README's picture.
// Usage: escribir_informe FICHERO [--nombres-peligrosos]
// Beside FICHERO it writes FICHERO.totales: the period's totals summed
// here from the rows, one "name value" a line, for the tests to compare
// with what the browser shows. The second form names a product "<script>"
// and a client with quotes and ampersands, to show that the page escapes
// every name.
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
  // The counted runs: applied, and undone by no later change.
  std::int64_t t[8] = {};
  for (const CambioHistoria& c : datos.filas.cambios)
    if (c.clase == ClaseCambio::Ejecucion && c.estado == EstadoCambio::Aplicado &&
        c.deshecho_por < 0) {
      const std::int64_t v[8] = {1,          c.tratados, c.aceptados, c.rechazados,
                                 c.saltados, c.unidades, c.valor,     c.cartas};
      for (int i = 0; i < 8; ++i) t[i] += v[i];
    }
  const char* nombres[8] = {"ejecuciones", "tratados", "aceptados", "rechazados",
                            "saltados",    "unidades", "valor",     "cartas"};
  std::ofstream totales(std::string(argv[1]) + ".totales");
  for (int i = 0; i < 8; ++i) totales << nombres[i] << ' ' << t[i] << '\n';
  totales.close();

  std::ofstream salida(argv[1], std::ios::binary);
  salida << InformeHtml(datos);
  salida.close();
  if (!salida || !totales) {
    std::cerr << "escribir_informe: " << argv[1] << ": write failed\n";
    return 1;
  }
  return 0;
}
