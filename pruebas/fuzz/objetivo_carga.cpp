// The load of "Almacen.dat" from arbitrary bytes: it ends with the table
// the records make, or with code 100 on a partial last record, and leaves
// the file as it was.
#include <cstring>
#include <string>
#include <string_view>

#include "almacen/almacen.h"
#include "consola/consola.h"
#include "pruebas/fuzz/entorno.h"
#include "pruebas/fuzz/modelo.h"
#include "pruebas/fuzz/objetivos.h"

namespace fuzz {

void ProbarCarga(const std::uint8_t* datos, std::size_t tamano) {
  const std::string_view almacen(reinterpret_cast<const char*>(datos), tamano);
  Preparar();
  EscribirFichero(kFicheroAlmacen, almacen);

  TablaAlmacen tabla{};
  for (int n = 1; n <= MaxProductos; ++n) tabla[n].Precio.Poner(PrecioLibre);
  Opciones opciones;
  opciones.impresora = Impresora::Ausente;
  const Resultado r = Ejecutar(opciones, [&tabla] {
    FicheroDeRegistros fichero;
    AbrirConsola();
    ProcesoDeCarga(tabla, fichero);
    CerrarConsola();
    return 0;
  });

  const bool entero = tamano % kTamanoProducto == 0;
  Exigir(r.codigo == (entero ? 0 : 100),
         "the load ends with 0 on whole records, 100 on a partial one");
  Exigir(LeerFichero(kFicheroAlmacen) == almacen, "the load leaves Almacen.dat as it was");
  Exigir(Nombres() == std::vector<std::string>{".Almacen.dat.cerrojo", kFicheroAlmacen},
         "the load leaves no other file than its lock file");
  if (r.codigo != 0) return;
  Exigir(r.descriptores_cerrados, "the load closes what it opened");
  const Tabla esperada = Cargar(almacen);
  for (int n = 1; n <= MaxProductos; ++n)
    Exigir(std::memcmp(&tabla[n], esperada.ranura[static_cast<std::size_t>(n)].data(),
                       kTamanoProducto) == 0,
           "every slot holds the last record of its code, or stays free");
}

}  // namespace fuzz
