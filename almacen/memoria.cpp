#include "almacen/memoria.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "comun/ficheros.h"
#include "consola/consola.h"
#include "cp437/cp437.h"
#include "historia/cuentas.h"
#include "historia/historia.h"
#include "sistema/errores.h"
#include "sistema/en_proceso.h"
#include "sistema/fallo.h"
#include "sistema/huella.h"
#include "sistema/reemplazo.h"
#include "sistema/registros.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

namespace {

constexpr std::string_view kLugar = ".Almacen.historia";

struct Memoria {
  std::unique_ptr<historia::Historia> h;
  std::string stock;  // the resolved stock file
  std::string sha_antes;
  std::int64_t tamano_antes = -1;
  bool repeticion = false;
  std::int64_t cambio_pendiente = -1;  // the change recorded as pending, its number
  // With no history yet, it is made only when the run changes the stock:
  // a run that ends before leaves the folder as it found it. What the
  // load found is kept for its change 0.
  bool por_crear = false;
  // Pedidos.dat as the load read it, open until the process ends: the
  // write-back copies it from here.
  int pedidos = -1;
  historia::Historia::Estado0 carga;
  TablaAlmacen tabla_carga{};
};

// The history's side of the run, from the load to the write-back. It
// lives as long as the process, not in the run's data, so that the exit of
// a failure stop still closes the history (its destructor runs at exit).
Memoria LaMemoria;

// The blocks of the orders file's hash pass, kept off the stack.
char BloqueDePedidos[64 * 1024];

// The system's code for a history that cannot be used: one that may not
// be opened or written, or is locked, is refused (5); a full file system
// is a full disk (101); one that is not this program's or is damaged is
// any other failure (162).
std::uint16_t CodigoDe(const historia::Error& e) {
  switch (e.problema) {
    case historia::Problema::Acceso:
      return e.numero != 0 ? CodigoDesdeErrno(e.numero, Operacion::Abrir) : codigo::AccesoDenegado;
    case historia::Problema::Bloqueada:
      return codigo::AccesoDenegado;
    case historia::Problema::Llena:
      return codigo::DiscoLleno;
    case historia::Problema::Otro:
      return e.numero != 0 ? CodigoDesdeErrno(e.numero, Operacion::Escribir)
                           : codigo::FalloGeneral;
    default:
      return codigo::FalloGeneral;
  }
}

void FallarCon(const historia::Error& e, std::string_view fase, std::string_view operacion) {
  Fallar(CodigoDe(e));
  Verificar(fase, operacion, kLugar);
}

std::string Dueno(const std::string& ruta) {
  struct stat st {};
  if (sistema::DatosDeRuta(ruta.c_str(), &st) != 0) return "?";
  passwd pw{};
  passwd* hallado = nullptr;
  char buf[1024];
  if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &hallado) == 0 && hallado != nullptr)
    return hallado->pw_name;
  return std::to_string(st.st_uid);
}

// The warning of orders already applied, in the status screen's layout.
// S or s goes on; any other key ends the run with nothing changed.
void Advertir(std::int64_t hora, const std::string& usuario) {
  constexpr std::string_view kFase = "ProcesoDeCarga";
  const std::time_t t = static_cast<std::time_t>(hora);
  std::tm tm{};
  char cuando[64] = "?";
  if (::localtime_r(&t, &tm) != nullptr)
    std::strftime(cuando, sizeof cuando, "el %d-%m-%Y a las %H:%M", &tm);
  // Row 12 from column 18 has 62 columns: the name is cut to fit.
  std::string linea = std::string(cuando) + " (usuario ";
  const std::size_t cabe = 62 - linea.size() - 2;
  linea += cp437::DesdeUtf8(usuario).substr(0, cabe);
  linea += ").";
  BorrarPantalla();
  IrA(18, 10);
  CampoAlineado(Consola, "ATENCION: estos pedidos ya se aplicaron"_437, 0);
  IrA(18, 12);
  CampoAlineado(Consola, linea, 0);
  IrA(18, 14);
  CampoAlineado(Consola, "Pulse S para aplicarlos otra vez;"_437, 0);
  IrA(18, 15);
  CampoAlineado(Consola, "otra tecla termina sin cambiar nada."_437, 0);
  Verificar(kFase, "Advertencia");
  const std::uint8_t tecla = LeerTecla();
  if (tecla != 'S' && tecla != 's') TerminarSinCambios(1);
  BorrarPantalla();
  LaMemoria.repeticion = true;
}

// The SHA-256 and size of "Pedidos.dat", one pass in 64 KiB blocks (the
// order run then reads it from the page cache). A missing file, or one
// that is not a regular file, is left for the order run; any other
// failure ends the run here. The file stays open in `abierto`.
bool HuellaDePedidos(std::string& sha, std::int64_t& tamano, int& abierto) {
  constexpr std::string_view kFase = "ProcesoDeCarga";
  // Only a regular file: what a pipe or a device gives is read once, by
  // the order run.
  struct stat st {};
  if (sistema::DatosDeRuta(kFicheroPedidos, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = sistema::Abrir(kFicheroPedidos, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fallar(CodigoDesdeErrno(errno, Operacion::Abrir));
    Verificar(kFase, "AbrirLectura", kFicheroPedidos);
  }
  huella::Huella h;
  for (;;) {
    const ssize_t n = sistema::Leer(fd, BloqueDePedidos, sizeof BloqueDePedidos);
    if (n < 0) {
      Fallar(CodigoDesdeErrno(errno, Operacion::Leer));
      sistema::CerrarDescriptor(fd);
      Verificar(kFase, "LeerRegistro", kFicheroPedidos);
    }
    if (n <= 0) break;
    h.Anadir(BloqueDePedidos, static_cast<std::size_t>(n));
  }
  abierto = fd;
  tamano = static_cast<std::int64_t>(h.Tamano());
  sha = h.Hex();
  return true;
}

}  // namespace

void HistoriaEnLaCarga(const TablaAlmacen& Almacen, const std::string& sha_stock,
                       std::int64_t tamano_stock) {
  // Runs inside another process (the fuzzers) keep no history: many runs
  // in one process, each in a folder of its own.
  if (en_proceso::Activo()) return;
  constexpr std::string_view kFase = "ProcesoDeCarga";
  // A device in the stock file's place keeps no history.
  if (EsDispositivo(kFicheroAlmacen)) return;
  Memoria& m = LaMemoria;
  if (m.pedidos >= 0) sistema::CerrarDescriptor(m.pedidos);  // another run in this process
  m = Memoria{};
  m.stock = reemplazo::Resolver(kFicheroAlmacen);
  m.sha_antes = sha_stock;
  m.tamano_antes = tamano_stock;
  // The stock's tag names the orders that built it.
  std::optional<huella::Etiqueta> etiqueta;
  char valor[256];
  const ssize_t n = sistema::LeerAtributo(m.stock.c_str(), huella::kAtributoPedidos, valor,
                                          sizeof valor);
  if (n > 0) etiqueta = huella::DeTexto(std::string_view(valor, static_cast<std::size_t>(n)));

  historia::Historia::Estado0& ahora = m.carga;
  ahora.stock = m.stock;
  ahora.sha = m.sha_antes;
  ahora.tamano = m.tamano_antes;
  const std::string copia = reemplazo::Directorio(m.stock) + "/" + kFicheroCopia;
  if (ExisteFichero(copia)) ahora.copia = copia;
  ahora.copia_destino = copia;
  if (etiqueta) {
    ahora.pedidos_sha = etiqueta->sha256;
    ahora.pedidos_tamano = static_cast<std::int64_t>(etiqueta->tamano);
    ahora.pedidos_hora = etiqueta->hora;
  }
  if (!ExisteFichero(historia::RutasDe(m.stock).base)) {
    m.por_crear = true;
    m.tabla_carga = Almacen;
  } else {
    historia::Error e;
    m.h = historia::Historia::Abrir(m.stock, historia::Historia::Modo::Escritura, e);
    if (!m.h) FallarCon(e, kFase, "AbrirHistoria");
    ahora.tabla = &Almacen;
    if (const historia::Error a = m.h->Asentar(ahora)) FallarCon(a, kFase, "AbrirHistoria");
  }

  // The same orders twice. A file that cannot be read here is left for the
  // order run to report at its own place; an empty one applies nothing.
  std::string sha;
  std::int64_t tamano = 0;
  if (!HuellaDePedidos(sha, tamano, m.pedidos) || tamano == 0) return;
  if (const auto c = m.h ? m.h->YaAplicados(tamano, sha) : std::nullopt) {
    Advertir(c->hora, c->usuario);
  } else if (etiqueta && etiqueta->sha256 == sha &&
             static_cast<std::int64_t>(etiqueta->tamano) == tamano) {
    Advertir(etiqueta->hora, Dueno(m.stock));
  }
}

void HistoriaAntesDelCambio(const TablaAlmacen& Almacen, const std::string& sha_pedidos,
                            std::int64_t tamano_pedidos, const std::string& sha_nuevo,
                            std::int64_t tamano_nuevo) {
  constexpr std::string_view kFase = "ProcesoDeActualizacion";
  Memoria& m = LaMemoria;
  if (m.por_crear) {
    // The first change here: the history is made, and what the load found
    // is its change 0.
    historia::Error e;
    m.h = historia::Historia::Abrir(m.stock, historia::Historia::Modo::Escritura, e);
    if (!m.h) FallarCon(e, kFase, "Historia");
    m.carga.tabla = &m.tabla_carga;
    if (const historia::Error a = m.h->Asentar(m.carga)) FallarCon(a, kFase, "Historia");
    m.por_crear = false;
  }
  if (!m.h) return;
  historia::CuentasDeEjecucion& cuentas = historia::Cuentas();
  historia::Cambio c;
  c.hora = sistema::Ahora();
  c.clase = historia::Clase::Ejecucion;
  c.usuario = historia::UsuarioActual();
  c.estado = historia::Estado::Pendiente;
  c.repeticion = m.repeticion;
  c.antes_sha = m.sha_antes;
  c.antes_tamano = m.tamano_antes;
  c.despues_sha = sha_nuevo;
  c.despues_tamano = tamano_nuevo;
  c.pedidos_sha = sha_pedidos;
  c.pedidos_tamano = tamano_pedidos;
  c.totales = {cuentas.atendidos, cuentas.aceptados, cuentas.rechazados, cuentas.pasados,
               cuentas.unidades,  cuentas.valor,     cuentas.cartas};
  // The orders as they were read, and the stock this change starts from,
  // kept before the change is recorded.
  if (tamano_pedidos > 0 && m.pedidos >= 0)
    if (const historia::Error e = m.h->ConservarPedidos(m.pedidos, sha_pedidos))
      FallarCon(e, kFase, "Historia");
  if (!m.sha_antes.empty() && ExisteFichero(m.stock))
    if (const historia::Error e = m.h->ConservarStock(m.stock, m.sha_antes))
      FallarCon(e, kFase, "Historia");
  std::vector<historia::FilaProducto> productos;
  std::vector<historia::FilaCliente> clientes;
  historia::FilasDeLaEjecucion(cuentas, Almacen, productos, clientes);
  if (const historia::Error e = m.h->Registrar(c, productos, clientes))
    FallarCon(e, kFase, "Historia");
  m.cambio_pendiente = c.numero;
}

void HistoriaTrasElCambio(const std::string& sha_nuevo) {
  Memoria& m = LaMemoria;
  if (!m.h || m.cambio_pendiente < 0) return;
  // A mark that cannot be made leaves the change pending: the next start
  // settles it by the stock on disk. The new stock is kept as it is now,
  // for an undo that comes back to it after a change made outside.
  (void)m.h->MarcarAplicado(m.cambio_pendiente);
  (void)m.h->ConservarStock(m.stock, sha_nuevo, false);
  m.h.reset();
}
