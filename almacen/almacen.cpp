#include "almacen/almacen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "almacen/memoria.h"
#include "comun/estado.h"
#include "consola/consola.h"
#include "cp437/cp437.h"
#include "historia/cuentas.h"
#include "sistema/errores.h"
#include "reglas/propios.h"
#include "sistema/sistema.h"

namespace {

constexpr std::string_view kFaseActualizacion = "ProcesoDeActualizacion";

bool EnTabla(int codigo) { return codigo >= 1 && codigo <= MaxProductos; }

// Calls `hacer(numero, registro)` with every record of the stock file as
// it stands on disk, in order, the first numbered 0. A stock file removed
// during the run has none: the write-back creates it anew.
template <typename F>
void RecorrerElViejo(F hacer) {
  constexpr std::string_view kFase = kFaseActualizacion;
  if (!ExisteFichero(kFicheroAlmacen)) return;
  FicheroDeRegistros viejo;
  AbrirLectura(viejo, kFicheroAlmacen, kTamanoProducto);
  Verificar(kFase, "AbrirLectura", kFicheroAlmacen);
  Producto p{};
  bool fin = false;
  std::int64_t numero = 0;
  LeerSiguiente(viejo, p, fin, kFase);
  while (!fin) {
    hacer(numero++, p);
    LeerSiguiente(viejo, p, fin, kFase);
  }
  Cerrar(viejo);
  Verificar(kFase, "Cerrar", kFicheroAlmacen);
}

// The records of the stock file that the table does not hold are kept in
// it, unchanged and in the order they stood: a record that lost its slot
// to a later one of the same code goes before the table's records (so that
// the one holding the slot still comes last and wins again at the next
// load), and one whose code has no slot goes after them. They are copied
// from the old file as the new one is written, so memory does not grow
// with the file.
struct Conservados {
  std::array<std::int64_t, MaxProductos + 1> ultimo{};  // -1: no record
  bool desplazados = false;
  bool sin_ranura = false;

  bool Desplazado(std::int64_t numero, const Producto& p) const {
    return EnTabla(p.Codigo) && ultimo[static_cast<std::size_t>(p.Codigo)] != numero;
  }
};

Conservados Examinar() {
  Conservados c;
  c.ultimo.fill(-1);
  RecorrerElViejo([&c](std::int64_t numero, const Producto& p) {
    if (!EnTabla(p.Codigo)) {
      c.sin_ranura = true;
      return;
    }
    auto& ultimo = c.ultimo[static_cast<std::size_t>(p.Codigo)];
    if (ultimo >= 0) c.desplazados = true;
    ultimo = numero;
  });
  return c;
}

// The supply letters replace "Aprovisi.dat" after every order was
// handled: one that is another of the run's files, or cannot take them,
// ends the run before the orders (see propios::RechazoDeAprovisionamiento).
void ComprobarAprovisionamiento(std::string_view fase) {
  const propios::Propios ficheros = propios::DeLaEjecucion();
  const propios::Rechazo r = propios::RechazoDeAprovisionamiento(ficheros);
  if (r) Fallar(codigo::AccesoDenegado);
  Verificar(fase, "CrearTexto", kFicheroAprovisionamiento + r.Detalle());
  // A link into another directory: that one must take the new file too
  // (the stock file's own directory is probed already).
  const std::string destino = ficheros.Buscar(kFicheroAprovisionamiento)->ruta;
  const std::string dir = reemplazo::Directorio(destino);
  if (dir == reemplazo::Directorio(ficheros.Buscar(kFicheroAlmacen)->ruta) ||
      EsDispositivo(destino))
    return;
  if (const reemplazo::Fallo f = reemplazo::ProbarDirectorio(destino))
    Fallar(CodigoDesdeErrno(f.numero, f.operacion));
  Verificar(fase, "CrearTexto",
            std::string(kFicheroAprovisionamiento) + " (directory " + dir + ")");
}

// The new stock's records, gathered to go out in one write (a stock of
// more than 64 KiB in blocks of that size). Every record written goes into
// the new stock's hash, for the history.
class Escritura {
 public:
  Escritura(FicheroDeRegistros& f, huella::Huella& nuevo) : f_(f), nuevo_(nuevo) {}
  void Poner(const Producto& p) {
    lote_.push_back(p);
    if (lote_.size() == kPorBloque) Vaciar();
  }
  void Vaciar() {
    if (lote_.empty()) return;
    EscribirRegistros(f_, std::span<const Producto>(lote_));
    Verificar(kFaseActualizacion, "EscribirRegistro", kFicheroAlmacen);
    nuevo_.Anadir(lote_.data(), lote_.size() * sizeof(Producto));
    lote_.clear();
  }

 private:
  static constexpr std::size_t kPorBloque = 64 * 1024 / sizeof(Producto);
  FicheroDeRegistros& f_;
  huella::Huella& nuevo_;
  std::vector<Producto> lote_;
};

// The new stock file carries which orders built it, so that the same
// orders run twice can be seen; where the file system keeps no extended
// attributes the stock goes untagged.
void Etiquetar(FicheroDeRegistros& f, const huella::Etiqueta& e) {
  if (!e.sha256.empty()) reemplazo::Etiquetar(f.nuevo, huella::kAtributoPedidos, huella::ATexto(e));
}

}  // namespace

void ProcesoDeInicializacion(TablaAlmacen& Almacen) {
  BorrarPantalla();
  for (int n = 1; n <= MaxProductos; ++n) Almacen[n].Precio.Poner(PrecioLibre);
  PantallaDeEstado("Proceso de inicialización concluido."_437, kAvisoContinuar, true,
                   "ProcesoDeInicializacion");
}

void ProcesoDeCarga(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroAlmacen) {
  constexpr std::string_view kFase = "ProcesoDeCarga";
  BorrarPantalla();
  AbrirLectura(FicheroAlmacen, kFicheroAlmacen, kTamanoProducto);
  Verificar(kFase, "AbrirLectura", kFicheroAlmacen);
  const LugarDeFallo cerrojo = TomarCerrojoDeEjecucion(FicheroAlmacen);
  Verificar(kFase, cerrojo.operacion, cerrojo.lugar);
  const LugarDeFallo lugar = PrepararReemplazo(FicheroAlmacen, kFicheroCopia);
  Verificar(kFase, lugar.operacion, lugar.lugar);
  ComprobarAprovisionamiento(kFase);
  Producto registro{};
  bool fin = false;
  // Every record read goes into the stock's hash, for the history: a
  // partial record ends the run, so it is the hash of the whole file.
  huella::Huella stock;
  LeerSiguiente(FicheroAlmacen, registro, fin, kFase);
  while (!fin) {
    stock.Anadir(&registro, sizeof registro);
    const int n = registro.Codigo;
    if (EnTabla(n)) Almacen[n] = registro;
    LeerSiguiente(FicheroAlmacen, registro, fin, kFase);
  }
  Cerrar(FicheroAlmacen);
  Verificar(kFase, "Cerrar", kFicheroAlmacen);
  historia::Cuentas().Reiniciar();
  historia::Cuentas().antes = Almacen;
  const auto tamano = static_cast<std::int64_t>(stock.Tamano());
  HistoriaEnLaCarga(Almacen, stock.Hex(), tamano);
  PantallaDeEstado("Proceso de carga concluido."_437, kAvisoContinuar, false, kFase);
}

void ProcesoDeActualizacion(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroAlmacen,
                            huella::Huella& PedidosLeidos) {
  constexpr std::string_view kFase = kFaseActualizacion;
  BorrarPantalla();
  const Conservados c = Examinar();
  // A device is written in place, over what it holds: its kept records are
  // read first.
  const bool en_memoria = (c.desplazados || c.sin_ranura) && EsDispositivo(kFicheroAlmacen);
  std::vector<Producto> antes, despues;
  if (en_memoria)
    RecorrerElViejo([&](std::int64_t numero, const Producto& p) {
      if (!EnTabla(p.Codigo))
        despues.push_back(p);
      else if (c.Desplazado(numero, p))
        antes.push_back(p);
    });
  CrearNuevo(FicheroAlmacen, kFicheroAlmacen, kTamanoProducto);
  Verificar(kFase, "CrearNuevo", kFicheroAlmacen);
  // The stock this run started from stays beside it as "Almacen.bak".
  reemplazo::ConservarCopia(FicheroAlmacen.nuevo, kFicheroCopia);
  huella::Etiqueta etiqueta;
  etiqueta.tamano = PedidosLeidos.Tamano();
  etiqueta.sha256 = PedidosLeidos.Hex();
  etiqueta.hora = sistema::Ahora();
  Etiquetar(FicheroAlmacen, etiqueta);
  huella::Huella nuevo;
  Escritura escritura(FicheroAlmacen, nuevo);
  if (en_memoria) {
    for (const Producto& p : antes) escritura.Poner(p);
  } else if (c.desplazados) {
    RecorrerElViejo([&](std::int64_t numero, const Producto& p) {
      if (c.Desplazado(numero, p)) escritura.Poner(p);
    });
  }
  // Every used slot, in code order; a free slot below a used one does not
  // end the writing.
  for (int n = 1; n <= MaxProductos; ++n)
    if (!EstaLibre(Almacen[n])) escritura.Poner(Almacen[n]);
  if (en_memoria) {
    for (const Producto& p : despues) escritura.Poner(p);
  } else if (c.sin_ranura) {
    RecorrerElViejo([&](std::int64_t, const Producto& p) {
      if (!EnTabla(p.Codigo)) escritura.Poner(p);
    });
  }
  escritura.Vaciar();
  // The change is recorded as pending before the new stock takes the old
  // one's place, and marked applied once it is there.
  const std::string sha_nuevo = nuevo.Hex();
  HistoriaAntesDelCambio(Almacen, etiqueta.sha256, static_cast<std::int64_t>(etiqueta.tamano),
                         sha_nuevo, static_cast<std::int64_t>(nuevo.Tamano()));
  Cerrar(FicheroAlmacen);
  Verificar(kFase, "Cerrar",
            FicheroAlmacen.colocado
                ? "Almacen.dat (the new file is in place but may not be on disk yet)"
                : kFicheroAlmacen);
  HistoriaTrasElCambio(sha_nuevo);
  PantallaDeEstado("Proceso de actualización concluido."_437, kAvisoTerminar, true, kFase);
}
