#include "almacen/almacen.h"

#include <vector>

#include "consola/consola.h"
#include "consola/cp437.h"
#include "programa/estado.h"

namespace {

constexpr std::string_view kFaseActualizacion = "ProcesoDeActualizacion";

bool EnTabla(int codigo) { return codigo >= 1 && codigo <= MaxProductos; }

// Calls `hacer` with every record of an open stock file whose code has no
// slot, in the order they stand.
template <typename F>
void ParaCadaApartado(FicheroDeRegistros& f, F hacer) {
  constexpr std::string_view kFase = kFaseActualizacion;
  Producto p{};
  bool fin = false;
  LeerSiguiente(f, p, fin, kFase);
  while (!fin) {
    if (!EnTabla(p.Codigo)) hacer(p);
    LeerSiguiente(f, p, fin, kFase);
  }
}

// Records whose code has no slot are kept in the file: they follow the
// table's records in the order they stood. They are copied from the old
// file as it is rewritten, so memory does not grow with the file.
void CopiarApartados(FicheroDeRegistros& nuevo) {
  constexpr std::string_view kFase = kFaseActualizacion;
  // A stock file removed during the run leaves nothing to copy: the
  // write-back creates it anew.
  if (!ExisteFichero(kFicheroAlmacen)) return;
  FicheroDeRegistros viejo;
  AbrirLectura(viejo, kFicheroAlmacen, kTamanoProducto);
  Verificar(kFase, "AbrirLectura", kFicheroAlmacen);
  ParaCadaApartado(viejo, [&nuevo](const Producto& p) {
    EscribirRegistro(nuevo, p);
    Verificar(kFaseActualizacion, "EscribirRegistro", kFicheroAlmacen);
  });
  Cerrar(viejo);
  Verificar(kFase, "Cerrar", kFicheroAlmacen);
}

// Rewriting in place destroys the old file as it goes, so its records
// without a slot are read first.
std::vector<Producto> LeerApartados(FicheroDeRegistros& f) {
  std::vector<Producto> apartados;
  ParaCadaApartado(f, [&apartados](const Producto& p) { apartados.push_back(p); });
  Posicionar(f, 0);
  Verificar(kFaseActualizacion, "Posicionar", kFicheroAlmacen);
  return apartados;
}

}  // namespace

void ProcesoDeInicializacion(TablaAlmacen& Almacen) {
  BorrarPantalla();
  for (int n = 1; n <= MaxProductos; ++n) Almacen[n].Precio.Poner(PrecioLibre);
  PantallaDeEstado("Proceso de inicialización concluido."_437, kAvisoContinuar,
                   true, "ProcesoDeInicializacion");
}

void ProcesoDeCarga(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroAlmacen) {
  constexpr std::string_view kFase = "ProcesoDeCarga";
  BorrarPantalla();
  AbrirLectura(FicheroAlmacen, kFicheroAlmacen, kTamanoProducto);
  Verificar(kFase, "AbrirLectura", kFicheroAlmacen);
  const bool ocupado = BloquearFichero(FicheroAlmacen);
  Verificar(kFase, "AbrirLectura",
            ocupado ? "Almacen.dat (in use by another run)" : kFicheroAlmacen);
  Producto registro{};
  bool fin = false;
  LeerSiguiente(FicheroAlmacen, registro, fin, kFase);
  while (!fin) {
    const int n = registro.Codigo;
    if (EnTabla(n)) Almacen[n] = registro;
    LeerSiguiente(FicheroAlmacen, registro, fin, kFase);
  }
  Cerrar(FicheroAlmacen);
  Verificar(kFase, "Cerrar", kFicheroAlmacen);
  PantallaDeEstado("Proceso de carga concluido."_437, kAvisoContinuar, false,
                   kFase);
}

void ProcesoDeActualizacion(TablaAlmacen& Almacen,
                            FicheroDeRegistros& FicheroAlmacen) {
  constexpr std::string_view kFase = "ProcesoDeActualizacion";
  BorrarPantalla();
  CrearNuevo(FicheroAlmacen, kFicheroAlmacen, kTamanoProducto);
  Verificar(kFase, "CrearNuevo", kFicheroAlmacen);
  std::vector<Producto> apartados;
  if (FicheroAlmacen.en_sitio) apartados = LeerApartados(FicheroAlmacen);
  // Every used slot, in code order; a free slot below a used one does not
  // end the writing.
  for (int n = 1; n <= MaxProductos; ++n) {
    if (EstaLibre(Almacen[n])) continue;
    EscribirRegistro(FicheroAlmacen, Almacen[n]);
    Verificar(kFase, "EscribirRegistro", kFicheroAlmacen);
  }
  if (FicheroAlmacen.en_sitio) {
    for (const Producto& p : apartados) {
      EscribirRegistro(FicheroAlmacen, p);
      Verificar(kFase, "EscribirRegistro", kFicheroAlmacen);
    }
  } else {
    CopiarApartados(FicheroAlmacen);
  }
  Cerrar(FicheroAlmacen);
  Verificar(kFase, "Cerrar", kFicheroAlmacen);
  PantallaDeEstado("Proceso de actualización concluido."_437, kAvisoTerminar,
                   true, kFase);
}
