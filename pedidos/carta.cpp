// The letter of apology for a refused order.
#include <algorithm>
#include <array>
#include <cstring>

#include "comun/estado.h"
#include "comun/marcos.h"
#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "pedidos/filas.h"
#include "pedidos/pedidos.h"
#include "sistema/fallo.h"
#include "sistema/impresora.h"
#include "sistema/texto.h"

namespace {

constexpr std::string_view kFase = "CartaRechazo";

// The letter's twelve lines, the same on the screen (rows 2 to 13) and on
// paper: the fixed ones, and empty where a line carries the client or the
// product (DatosDeLaCarta).
constexpr std::array<std::string_view, 12> kLineas = {
    kMarcoSuperior,
    {},  // the client
    kMarcoSeparador,
    {},  // the address
    kMarcoSeparador,
    {},  // the product
    "║ por no poseer la cantidad de género requerida. Lamentamos las ║"_437,
    "║ molestias, y le agradeceríamos que volviese a cursar su       ║"_437,
    "║ solicitud dentro de unos días.                                ║"_437,
    kLineaEnBlanco,
    kLineaFirma,
    kMarcoInferior,
};
static_assert(kLineas[6].size() == 65 && kLineas[7].size() == 65 && kLineas[8].size() == 65);
constexpr int kLineaCliente = 1, kLineaDireccion = 3, kLineaProducto = 5;
// On paper a line with data ends with these, in place of the screen's
// border at column 65.
constexpr std::string_view kFinEnPapel[] = {"", "  ║"_437, "", "   ║"_437, "", "      ║"_437};

constexpr std::string_view kCampoDireccion = "║ Direccion :             C\\ "_437;
constexpr std::string_view kCampoProducto = "║ Lamentamos no poder atender su solicitud de   "_437;

// A line with data, up to its end. On paper the address of a client
// numbered 10 or more is written with shorter separators.
template <typename Hoja>
void DatosDeLaCarta(Hoja& hoja, int linea, const Cliente& DatosCliente,
                    std::string_view NombreProducto, bool corto) {
  switch (linea) {
    case kLineaCliente:
      FilaDelCliente(hoja, DatosCliente);
      break;
    case kLineaDireccion:
      hoja.Campo(kCampoDireccion);
      if (corto)
        CampoDireccion(hoja, DatosCliente, ". ", ". (");
      else
        CampoDireccion(hoja, DatosCliente);
      break;
    case kLineaProducto:
      hoja.Campo(kCampoProducto);
      hoja.Campo(NombreProducto);
      break;
  }
}

// The letter on the screen, made once but for the lines with data: a
// blank row above it, two below it, the prompt, the cursor after it.
const Pantalla& MarcoDeLaCarta() {
  static const Pantalla marco = MarcoDePagina(kLineas, 2, 16, kAvisoContinuar);
  return marco;
}

}  // namespace

void CartaRechazo(const TablaAlmacen& Almacen, Pedido DatosPedido,
                  FicheroDeClientes& FicheroClientes, char Destino) {
  EsperarIntro();
  Verificar(kFase, "EsperarIntro");
  // The letter on the screen replaces all of it; the clear before it
  // matters only where the lookup may stop the run with its report on the
  // cleared screen. Letters to the printer leave the cleared screen.
  if (Destino != kDestinoPantalla || !ClienteAMano(FicheroClientes, DatosPedido.NumCliente.Valor()))
    BorrarPantalla();
  const Cliente cliente = LeerCliente(FicheroClientes, DatosPedido.NumCliente.Valor());
  const std::string_view producto = Almacen[DatosPedido.CodProducto].Nombre.Texto();
  if (Destino == kDestinoPantalla)
    CartaEnPantalla(cliente, producto);
  else if (Destino == kDestinoImpresora)
    CartaEnImpresora(cliente, producto, DatosPedido.NumCliente.Valor(), FicheroClientes.en_curso);
}

namespace {

// What the letter's rows on the screen are made from, kept with the page
// until it is made: the client and the product's name.
struct DatosDeLaCartaEnPantalla {
  Cliente cliente;
  std::uint8_t largo_producto;
  char producto[64];  // more than the row has room for after its text
};
static_assert(sizeof(DatosDeLaCartaEnPantalla) <= Pantalla::kDatos);

void ComponerCarta(Pantalla& pagina, const void* datos) {
  const auto& d = *static_cast<const DatosDeLaCartaEnPantalla*>(datos);
  const std::string_view producto(d.producto, d.largo_producto);
  std::array<FilaCompuesta, 3> filas;
  int n = 0;
  for (const int linea : {kLineaCliente, kLineaDireccion, kLineaProducto}) {
    FilaDePantalla fila(filas[static_cast<std::size_t>(n++)], linea + 2);
    DatosDeLaCarta(fila, linea, d.cliente, producto, false);
    fila.Borde();
  }
  for (const FilaCompuesta& f : filas) pagina.PonerFila(f.fila, f.celdas);
}

}  // namespace

// The letter is made on the screen only when it is shown: with the keys
// typed ahead, most letters are replaced unseen.
void CartaEnPantalla(const Cliente& DatosCliente, std::string_view NombreProducto) {
  DatosDeLaCartaEnPantalla datos{};
  datos.cliente = DatosCliente;
  const std::size_t largo = std::min(NombreProducto.size(), sizeof datos.producto);
  datos.largo_producto = static_cast<std::uint8_t>(largo);
  std::memcpy(datos.producto, NombreProducto.data(), largo);
  PonerPantalla(Pantalla::Diferida(MarcoDeLaCarta(), ComponerCarta, datos), {});
  Verificar(kFase, "Pantalla");
}

void CartaEnImpresora(const Cliente& DatosCliente, std::string_view NombreProducto,
                      std::int16_t NumCliente, const PedidoEnCurso& EnCurso) {
  FinDeLinea(Consola);
  Verificar(kFase, "Pantalla");

  const std::string& ruta = Impresora.nombre;
  HojaDeTexto papel(Impresora, [&] { EnCurso.Verificar(kFase, "Impresora", ruta); });
  const bool corto = NumCliente >= 10;
  // A file or a print command gathers the letters; a device gets each
  // line at its own test.
  EmpezarCarta();
  for (std::size_t n = 0; n < kLineas.size(); ++n) {
    const int linea = static_cast<int>(n);
    if (kLineas[n].empty()) {
      DatosDeLaCarta(papel, linea, DatosCliente, NombreProducto, corto);
      // The console's cursor goes where the screen's border would stand.
      if (linea == kLineaDireccion) IrA(65, 5);
      papel.Campo(kFinEnPapel[n]);
    } else {
      papel.Campo(kLineas[n]);
    }
    papel.Fin();
  }
}
