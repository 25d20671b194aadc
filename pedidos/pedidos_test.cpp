#include "pedidos/pedidos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "consola/consola.h"
#include "consola/pantalla.h"
#include "cp437/cp437.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/pantalla.h"
#include "pruebas/apoyo/registros.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/impresora.h"
#include "sistema/sistema.h"
#include "sistema/texto.h"

namespace fs = std::filesystem;

namespace {

// The phases draw into the console's model without a terminal.
const auto* const kPantalla = ::testing::AddGlobalTestEnvironment(new pruebas::PantallaPrestada);

// ---- Keyboard, files, records ---------------------------------------------

using pruebas::Teclado;

// The printer stream sent to a file, for as long as it lives.
class ImpresoraEnFichero {
 public:
  // Opened as a run opens it: LPT1 naming the file, emptied first.
  explicit ImpresoraEnFichero(const std::string& ruta) {
    ::close(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ::setenv("LPT1", fs::absolute(ruta).c_str(), 1);
    AbrirImpresora();
    PrepararImpresora();
  }
  // The order run's end: what the file gathered is written.
  ~ImpresoraEnFichero() {
    TerminarImpresora();
    ::close(Impresora.fd);
    Impresora.fd = -1;
    Impresora.tipo = FicheroDeTexto::Tipo::Cerrado;
    Impresora.nombre.clear();
  }
  ImpresoraEnFichero(const ImpresoraEnFichero&) = delete;
  ImpresoraEnFichero& operator=(const ImpresoraEnFichero&) = delete;
};

using pruebas::Escribir;
using pruebas::Leer;
using pruebas::NuevoPedido;

template <typename T>
std::string Bytes(const T& registro) {
  return {reinterpret_cast<const char*>(&registro), sizeof registro};
}

Cliente ClienteDe(std::string_view nombre, std::string_view ref, std::string_view d1,
                  std::string_view d2, std::string_view d3) {
  Cliente c{};
  c.Nombre.Poner(nombre);
  c.RefCliente.Poner(ref);
  c.Direccion1.Poner(d1);
  c.Direccion2.Poner(d2);
  c.Direccion3.Poner(d3);
  return c;
}

Producto ProductoDe(std::string_view nombre, std::string_view ref, int precio, int minimo,
                    int existencias) {
  Producto p{};
  p.Nombre.Poner(nombre);
  p.RefProducto.Poner(ref);
  p.Precio.Poner(static_cast<std::int16_t>(precio));
  p.StockMinimo.Poner(static_cast<std::int16_t>(minimo));
  p.Existencias.Poner(static_cast<std::int16_t>(existencias));
  return p;
}

Producto Libre() {
  Producto p{};
  p.Precio.Poner(PrecioLibre);
  return p;
}

// ---- Expected screens -------------------------------------------------------

std::string Blancos(std::size_t n) { return std::string(n, ' '); }

std::string Repetir(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const std::string kSuperior = "╔" + Repetir("═", 63) + "╗";
const std::string kSeparador = "╠" + Repetir("═", 63) + "╣";
const std::string kInferior = "╚" + Repetir("═", 63) + "╝";

std::string SinBlancosAlFinal(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// One expected screen row: each text placed from its column, later texts
// over earlier ones, cut at column 80.
std::string Fila(std::initializer_list<std::pair<int, std::string_view>> trozos) {
  std::string fila(Pantalla::kColumnas, ' ');
  for (const auto& [columna, texto] : trozos) {
    const std::string b = cp437::DesdeUtf8(texto);
    for (std::size_t i = 0; i < b.size(); ++i) {
      const std::size_t c = static_cast<std::size_t>(columna - 1) + i;
      if (c < fila.size()) fila[c] = b[i];
    }
  }
  return SinBlancosAlFinal(cp437::AUtf8(fila));
}

using Filas = std::vector<std::string>;  // rows 1..25 at 0..24

Filas Pantallazo() {
  Filas filas;
  for (int r = 1; r <= Pantalla::kFilas; ++r) {
    const auto& f = ModeloDePantalla().FilaDe(r);
    filas.push_back(SinBlancosAlFinal(
        cp437::AUtf8(std::string_view(reinterpret_cast<const char*>(f.data()), f.size()))));
  }
  return filas;
}

struct Cursor {
  int columna, fila;
  bool operator==(const Cursor&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Cursor& c) {
  return o << "column " << c.columna << ", row " << c.fila;
}
Cursor CursorActual() { return {ModeloDePantalla().Columna(), ModeloDePantalla().FilaActual()}; }

void CompararPantalla(const Filas& real, const Filas& esperado) {
  for (std::size_t r = 0; r < esperado.size(); ++r)
    EXPECT_EQ(real[r], esperado[r]) << "row " << r + 1;
}

Filas Con(Filas base, const std::map<int, std::string>& cambios) {
  for (const auto& [fila, texto] : cambios) base[static_cast<std::size_t>(fila - 1)] = texto;
  return base;
}

// The client and product of the base layouts: short texts everywhere.
const Cliente kCliente = ClienteDe("Perez", "C-0001", "Mayor 5", "Madrid", "28001");
const Producto kProducto = ProductoDe("Caja", "CJ-20", 120, 0, 50);

// Long texts shared by the note and the letter.
const std::string kNombre13 = "Ana Maria Gil";
const std::string kNombre14 = "Ana Maria Gila";
const std::string kNombre20 = "Maria de los Angeles";
const std::string kNombre30 = "Distribuciones Garcia Lopez SA";
const std::string kRef10 = "REF-123456";
const Cliente kDireccionLarga =
    ClienteDe("Perez", "C-0001", "Avenida de Andalucia", "Alcala de Guadaira 4", "Sevilla 41");

// Row 3 of the note and of the screen letter: "RefCliente : " and the
// reference follow the name, the border stands at column 65 over them.
const std::string kFila3 =
    Fila({{1, "║ Cliente : "}, {21, "Perez"}, {35, "RefCliente : "}, {57, "C-0001"}, {65, "║"}});
const std::string kFila3Nombre13 =
    Fila({{1, "║ Cliente : "}, {13, kNombre13}, {35, "RefCliente : "}, {57, "C-0001"}, {65, "║"}});
const std::string kFila3Nombre14 =
    Fila({{1, "║ Cliente : "}, {13, kNombre14}, {36, "RefCliente : "}, {58, "C-0001"}, {65, "║"}});
// The sixth character of the reference gives way to the border.
const std::string kFila3RefBajoElBorde =
    Fila({{1, "║ Cliente : "}, {13, kNombre20}, {42, "RefCliente : "}, {60, kRef10}, {65, "║"}});
// The row runs to column 79, the reference right of the border.
const std::string kFila3Nombre30 =
    Fila({{1, "║ Cliente : "}, {13, kNombre30}, {52, "RefCliente : "}, {74, "C-0001"}, {65, "║"}});

// ---- The accepted-order note ----------------------------------------------

Filas NotaBase() {
  Filas f(Pantalla::kFilas);
  f[1] = kSuperior;
  f[2] = kFila3;
  f[3] = kSeparador;
  f[4] = Fila({{1, "║ Direccion :"}, {25, "c\\ "}, {28, "Mayor 5.  Madrid.  (28001)."}, {65, "║"}});
  f[5] = kSeparador;
  f[6] =
      Fila({{1, "║ Producto : "}, {21, "Caja"}, {34, "RefProducto : "}, {53, "CJ-20"}, {65, "║"}});
  f[7] = Fila({{1, "║"}, {65, "║"}});
  f[8] = Fila({{1, "║   Cantidad"}, {30, "Precio"}, {54, "Total"}, {65, "║"}});
  f[9] = Fila({{1, "║"}, {8, "-5"}, {21, "*"}, {32, "120"}, {45, "="}, {55, "-600"}, {65, "║"}});
  f[10] = kInferior;
  f[13] = "Pulse <CUALQUIER TECLA> para continuar . . .";
  return f;
}

std::string FilaDeImporte(std::string_view cantidad, std::string_view precio,
                          std::string_view total) {
  return Fila(
      {{1, "║"}, {8, cantidad}, {21, "*"}, {32, precio}, {45, "="}, {55, total}, {65, "║"}});
}

// ---- The rejection letter on the screen ---------------------------------

const std::string kLineaGenero =
    "║ por no poseer la cantidad de género requerida. Lamentamos las ║";
const std::string kLineaMolestias =
    "║ molestias, y le agradeceríamos que volviese a cursar su       ║";
const std::string kLineaDias = "║ solicitud dentro de unos días." + Blancos(32) + "║";
const std::string kLineaVacia = "║" + Blancos(63) + "║";
const std::string kLineaFirma = "║ Atentamente : XXXXX   Director comercial de la empresa.       ║";

Filas CartaBase() {
  Filas f(Pantalla::kFilas);
  f[1] = kSuperior;
  f[2] = kFila3;
  f[3] = kSeparador;
  f[4] = Fila({{1, "║ Direccion :"}, {27, "C\\ "}, {30, "Mayor 5.  Madrid.  (28001)."}, {65, "║"}});
  f[5] = kSeparador;
  f[6] = Fila({{1, "║ Lamentamos no poder atender su solicitud de   Caja"}, {65, "║"}});
  f[7] = kLineaGenero;
  f[8] = kLineaMolestias;
  f[9] = kLineaDias;
  f[10] = kLineaVacia;
  f[11] = kLineaFirma;
  f[12] = kInferior;
  f[15] = "Pulse <CUALQUIER TECLA> para continuar . . .";
  return f;
}

// ---- The rejection letter on paper ------------------------------------------

using Lineas = std::vector<std::string>;  // lines 1..12 at 0..11

Lineas ImpresaBase() {
  return {
      kSuperior,
      "║ Cliente : " + Blancos(8) + "Perez" + Blancos(9) + "RefCliente : " + Blancos(9) +
          "C-0001  ║",
      kSeparador,
      "║ Direccion :" + Blancos(13) + "C\\ Mayor 5.  Madrid.  (28001).   ║",
      kSeparador,
      "║ Lamentamos no poder atender su solicitud de   Caja      ║",
      kLineaGenero,
      kLineaMolestias,
      kLineaDias,
      kLineaVacia,
      kLineaFirma,
      kInferior,
  };
}

struct CasoImpreso {
  const char* nombre;
  Cliente cliente;
  std::string producto;
  std::int16_t NumCliente;
  std::map<int, std::string> lineas;  // lines that differ from the base
  std::map<int, std::size_t> largos;  // their length in characters
};

std::string Impreso(const CasoImpreso& c) {
  Lineas l = ImpresaBase();
  for (const auto& [n, texto] : c.lineas) l[static_cast<std::size_t>(n - 1)] = texto;
  std::string bytes;
  for (const std::string& linea : l) bytes += cp437::DesdeUtf8(linea) + "\r\n";
  return bytes;
}

// Clients 9 and 10 have the same address; the order is for "Tornillos".
const Cliente kCliente9 = ClienteDe("Cliente 9", "C-0009", "Calle Mayor 1", "Madrid", "2800");
const Cliente kCliente10 = ClienteDe("Cliente 10", "C-0010", "Calle Mayor 1", "Madrid", "2800");
const std::string kLinea6Tornillos =
    "║ Lamentamos no poder atender su solicitud de   Tornillos      ║";
const CasoImpreso kImpreso9{
    "client 9: the longer separators",
    kCliente9,
    "Tornillos",
    9,
    {{2, "║ Cliente : " + Blancos(4) + "Cliente 9" + Blancos(9) + "RefCliente : " + Blancos(9) +
             "C-0009  ║"},
     {4, "║ Direccion :" + Blancos(13) + "C\\ Calle Mayor 1.  Madrid.  (2800).   ║"},
     {6, kLinea6Tornillos}},
    {{2, 65}, {4, 65}, {6, 64}}};
const CasoImpreso kImpreso10{
    "client 10: line 4 two characters shorter",
    kCliente10,
    "Tornillos",
    10,
    {{2, "║ Cliente : " + Blancos(3) + "Cliente 10" + Blancos(9) + "RefCliente : " + Blancos(9) +
             "C-0010  ║"},
     {4, "║ Direccion :" + Blancos(13) + "C\\ Calle Mayor 1. Madrid. (2800).   ║"},
     {6, kLinea6Tornillos}},
    {{2, 65}, {4, 63}, {6, 64}}};

// ---- Fixture ----------------------------------------------------------------

// Each test works in a scratch directory of its own, with ten clients in
// "Clientes.dat": 1 is kCliente, 9 and 10 share an address.
class PedidosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string clientes = Bytes(kCliente);
    for (int n = 2; n <= 8; ++n) {
      const std::string s = std::to_string(n);
      clientes += Bytes(ClienteDe("Cliente " + s, "C-000" + s, "Calle " + s, "Madrid", "28001"));
    }
    clientes += Bytes(kCliente9) + Bytes(kCliente10);
    Escribir(kFicheroClientes, clientes);
    for (int n = 1; n <= MaxProductos; ++n) almacen_[n] = Libre();
  }

  void PonerPedidos(std::initializer_list<Pedido> pedidos) {
    std::string s;
    for (const Pedido& p : pedidos) s += Bytes(p);
    Escribir(kFicheroPedidos, s);
  }

  // Runs the order run in a child process with `teclas` as the keyboard
  // and leaves the table, the screen and the cursor in files. The child
  // then waits once more, which the exhausted keyboard ends with 255: a run
  // that takes fewer keys than given exits 1, one that takes more leaves
  // no files.
  void EjecutarPedidos(std::string_view teclas) {
    EXPECT_EXIT(
        {
          Teclado t(teclas);
          ProcesoDePedidos(almacen_, pedidos_, clientes_, leidos_);
          Escribir("tabla.bin", Bytes(almacen_));
          std::string pantalla;
          for (const std::string& f : Pantallazo()) pantalla += f + "\n";
          Escribir("pantalla.txt", pantalla);
          const Cursor c = CursorActual();
          Escribir("estado.txt",
                   std::to_string(c.columna) + " " + std::to_string(c.fila) +
                       (pedidos_.abierto || clientes_.registros.abierto ? " open" : " closed"));
          EsperarIntro();
          std::exit(1);
        },
        ::testing::ExitedWithCode(255), "");
    ASSERT_TRUE(fs::exists("tabla.bin")) << "the run waited for more keys than given";
    const std::string tabla = Leer("tabla.bin");
    ASSERT_EQ(tabla.size(), sizeof despues_);
    std::memcpy(&despues_, tabla.data(), sizeof despues_);
    std::istringstream pantalla(Leer("pantalla.txt"));
    pantalla_.clear();
    for (std::string f; std::getline(pantalla, f);) pantalla_.push_back(f);
    std::istringstream estado(Leer("estado.txt"));
    estado >> cursor_.columna >> cursor_.fila >> ficheros_;
  }

  TablaAlmacen almacen_{};
  FicheroDeRegistros pedidos_;
  FicheroDeClientes clientes_;
  huella::Huella leidos_;
  // What the run left behind.
  TablaAlmacen despues_{};
  Filas pantalla_;
  Cursor cursor_{};
  std::string ficheros_;
  pruebas::EnDirectorioTemporal dir_;
};

}  // namespace

// ---- The acceptance rule ----------------------------------------------------

// Each order against a stock and minimum: accepted or not, and the stock
// stored when accepted.
struct CasoDeAceptacion {
  int existencias, minimo, cantidad;
  bool aceptado;
  int nuevas;
};
const CasoDeAceptacion kCasosDeAceptacion[] = {
    {10, 4, 6, true, 4},   // leaves the minimum exactly
    {10, 4, 7, false, 0},  // would leave 3
    {7, 4, 3, true, 4},    // the second of two orders of 3
    {4, 4, 3, false, 0},   // a third one
    {10, 4, 0, true, 10},  // quantity 0
    {3, 4, 0, false, 0},   // quantity 0 below the minimum
    {3, 4, -1, true, 4},   // a negative quantity raises the stock
    {2, 4, -1, false, 0},  // ... but not enough
    {32766, 0, -1, true, 32767},
    {32767, 0, -1, false, 0},       // 32768 cannot be stored
    {32767, -32768, -1, false, 0},  // not even with the lowest minimum
    {0, -32768, -32768, false, 0},  // 32768 again
    {-32768, -32768, 1, false, 0},  // -32769 is below every minimum
    {-32767, -32768, 1, true, -32768},
    {-32768, -32768, 0, true, -32768},
    {-32768, 0, -32768, true, 0},
    {0, 0, 1, false, 0},  // a free slot: 0 and 0
    {0, 0, 0, true, 0},
    {0, 0, -3, true, 3},
};

TEST(ReglaDeAceptacion, AnOrderMustLeaveAtLeastTheMinimumInAStorableStock) {
  for (const auto& c : kCasosDeAceptacion) {
    Producto p = Libre();
    p.Existencias.Poner(static_cast<std::int16_t>(c.existencias));
    p.StockMinimo.Poner(static_cast<std::int16_t>(c.minimo));
    const int nuevas = NuevasExistenciasDe(p, NuevoPedido(1, 1, c.cantidad));
    SCOPED_TRACE(std::to_string(c.existencias) + " - " + std::to_string(c.cantidad) + ", minimum " +
                 std::to_string(c.minimo));
    EXPECT_EQ(Aceptable(p, nuevas), c.aceptado);
  }
}

// ---- The accepted-order note -------------------------------------------

TEST(NotaPedidoAceptado, ShowsTheFramedNoteRowByRow) {
  struct Caso {
    const char* nombre;
    Cliente cliente;
    Producto producto;
    Pedido pedido;
    std::map<int, std::string> filas;  // rows that differ from the base
  };
  const auto con_cliente = [](auto cambiar) {
    Cliente c = kCliente;
    cambiar(c);
    return c;
  };
  const auto importe = [](int cantidad, int precio) {
    return std::pair{ProductoDe("Caja", "CJ-20", precio, 0, 50), NuevoPedido(1, 1, cantidad)};
  };
  const Pedido base = NuevoPedido(1, 1, -5);
  std::vector<Caso> casos = {
      {"short texts get blanks before them; a negative quantity", kCliente, kProducto, base, {}},
      {"a 20-character name pushes the reference under the border",
       con_cliente([](Cliente& c) {
         c.Nombre.Poner(kNombre20);
         c.RefCliente.Poner(kRef10);
       }),
       kProducto,
       base,
       {{3, kFila3RefBajoElBorde}}},
      {"a 30-character name runs the row to column 79",
       con_cliente([](Cliente& c) { c.Nombre.Poner(kNombre30); }),
       kProducto,
       base,
       {{3, kFila3Nombre30}}},
      {"an address of 29 characters reaches the border",
       ClienteDe("Perez", "C-0001", "Calle del Pez 12", "Zaragoza", "50001"),
       kProducto,
       base,
       {{5, Fila({{1, "║ Direccion :"},
                  {25, "c\\ "},
                  {28, "Calle del Pez 12.  Zaragoza.  (50001)."},
                  {65, "║"}})}}},
      {"an address past column 80 is covered on row 6",
       kDireccionLarga,
       kProducto,
       base,
       {{5, Fila({{1, "║ Direccion :"},
                  {25, "c\\ "},
                  {28, "Avenida de Andalucia.  Alcala de Guadaira 4.  (Sevilla 41)."},
                  {65, "║"}})}}},
      {"an order for a free slot",
       kCliente,
       Libre(),
       NuevoPedido(1, 1, -3),
       {{7, Fila({{1, "║ Producto :"}, {34, "RefProducto :"}, {65, "║"}})},
        {10, FilaDeImporte("-3", "-1", "3")}}},
  };
  // The total is exact; only 11 characters run under the border.
  const struct {
    int cantidad, precio;
    const char* total;
  } totales[] = {{300, 200, "60000"},          {256, 256, "65536"}, {-300, 200, "-60000"},
                 {32767, 32767, "1073676289"}, {181, 181, "32761"}, {-32768, 32767, "-1073709056"}};
  for (const auto& t : totales) {
    const auto [producto, pedido] = importe(t.cantidad, t.precio);
    casos.push_back(
        {t.total,
         kCliente,
         producto,
         pedido,
         {{10, FilaDeImporte(std::to_string(t.cantidad), std::to_string(t.precio), t.total)}}});
  }

  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    BorrarPantalla();
    NotaPedidoAceptado(c.cliente, c.producto, c.pedido);
    CompararPantalla(Pantallazo(), Con(NotaBase(), c.filas));
    EXPECT_EQ(CursorActual(), (Cursor{46, 14}));
  }
}

// ---- The rejection letter -----------------------------------------------

TEST(CartaEnPantalla, ShowsTheFramedLetterRowByRow) {
  struct Caso {
    const char* nombre;
    Cliente cliente;
    std::string producto;
    std::map<int, std::string> filas;  // rows that differ from the base
  };
  const auto nombre = [](const std::string& n, std::string_view ref = "C-0001") {
    Cliente c = kCliente;
    c.Nombre.Poner(n);
    c.RefCliente.Poner(ref);
    return c;
  };
  const std::vector<Caso> casos = {
      {"a client name of 5 characters", kCliente, "Caja", {}},
      {"a client name of 13 characters", nombre(kNombre13), "Caja", {{3, kFila3Nombre13}}},
      {"a client name of 14 characters", nombre(kNombre14), "Caja", {{3, kFila3Nombre14}}},
      {"a client name of 30 characters", nombre(kNombre30), "Caja", {{3, kFila3Nombre30}}},
      {"a reference pushed under the border",
       nombre(kNombre20, kRef10),
       "Caja",
       {{3, kFila3RefBajoElBorde}}},
      {"an address reaching column 65",
       ClienteDe("Perez", "C-0001", "Calle del Pez 12", "Zaragoza", "500"),
       "Caja",
       {{5, Fila({{1, "║ Direccion :"},
                  {27, "C\\ "},
                  {30, "Calle del Pez 12.  Zaragoza.  (500)."},
                  {65, "║"}})}}},
      {"an address past column 80",
       kDireccionLarga,
       "Caja",
       {{5, Fila({{1, "║ Direccion :"},
                  {27, "C\\ "},
                  {30, "Avenida de Andalucia.  Alcala de Guadaira 4.  (Sevilla 41)."},
                  {65, "║"}})}}},
      {"a product name of 11 characters",
       kCliente,
       "Destornilla",
       {{7,
         Fila({{1, "║ Lamentamos no poder atender su solicitud de   Destornilla"}, {65, "║"}})}}},
      {"an empty product name (a free slot)",
       kCliente,
       "",
       {{7, Fila({{1, "║ Lamentamos no poder atender su solicitud de"}, {65, "║"}})}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    BorrarPantalla();
    CartaEnPantalla(c.cliente, c.producto);
    CompararPantalla(Pantallazo(), Con(CartaBase(), c.filas));
    EXPECT_EQ(CursorActual(), (Cursor{46, 16}));
  }
}

TEST_F(PedidosTest, CartaEnImpresoraPrintsTwelveLinesByteForByte) {
  const auto nombre30 = [] {
    Cliente c = kCliente;
    c.Nombre.Poner(kNombre30);
    return c;
  }();
  const std::vector<CasoImpreso> casos = {
      {"short texts", kCliente, "Caja", 1, {}, {{2, 65}, {4, 60}, {6, 59}}},
      kImpreso9,
      kImpreso10,
      {"a product name of 11 characters",
       kCliente,
       "Destornilla",
       1,
       {{6, "║ Lamentamos no poder atender su solicitud de   Destornilla      ║"}},
       {{6, 66}}},
      {"a product name of 10 characters",
       kCliente,
       "Destornill",
       1,
       {{6, "║ Lamentamos no poder atender su solicitud de   Destornill      ║"}},
       {{6, 65}}},
      {"an empty product name",
       kCliente,
       "",
       1,
       {{6, "║ Lamentamos no poder atender su solicitud de         ║"}},
       {{6, 55}}},
      {"a client name of 30 characters",
       nombre30,
       "Caja",
       1,
       {{2, "║ Cliente : " + kNombre30 + Blancos(9) + "RefCliente : " + Blancos(9) + "C-0001  ║"}},
       {{2, 82}}},
  };
  for (const CasoImpreso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const auto& [n, largo] : c.largos) {
      const std::string linea =
          c.lineas.count(n) ? c.lineas.at(n) : ImpresaBase()[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(cp437::DesdeUtf8(linea).size(), largo) << "line " << n;
    }
    {
      ImpresoraEnFichero impresora("impreso.txt");
      BorrarPantalla();
      CartaEnImpresora(c.cliente, c.producto, c.NumCliente);
    }
    EXPECT_EQ(cp437::AUtf8(Leer("impreso.txt")), cp437::AUtf8(Impreso(c)));
    // The console got one line end and the cursor move, nothing else.
    CompararPantalla(Pantallazo(), Filas(Pantalla::kFilas));
    EXPECT_EQ(CursorActual(), (Cursor{65, 5}));
  }
}

TEST_F(PedidosTest, CartaRechazoWaitsClearsReadsTheClientAndWritesToItsDestination) {
  almacen_[7] = ProductoDe("Tornillos", "T-7", 2, 4, 10);
  AbrirLectura(clientes_);
  ImpresoraEnFichero impresora("impreso.txt");

  {
    Teclado t("\r");
    CartaRechazo(almacen_, NuevoPedido(7, 10, 20), clientes_, kDestinoPantalla);
  }
  const Filas pantalla = Pantallazo();
  EXPECT_EQ(pantalla[2], Fila({{1, "║ Cliente : "},
                               {16, "Cliente 10"},
                               {35, "RefCliente : "},
                               {57, "C-0010"},
                               {65, "║"}}));
  EXPECT_EQ(pantalla[6],
            Fila({{1, "║ Lamentamos no poder atender su solicitud de   Tornillos"}, {65, "║"}}));
  EXPECT_EQ(Leer("impreso.txt"), "");

  {
    Teclado t("\r");
    CartaRechazo(almacen_, NuevoPedido(7, 10, 20), clientes_, kDestinoImpresora);
  }
  TerminarImpresora();  // the order run's end writes the gathered letter
  EXPECT_EQ(cp437::AUtf8(Leer("impreso.txt")), cp437::AUtf8(Impreso(kImpreso10)));

  // Any other destination: the wait, the cleared screen and nothing more.
  IrA(10, 10);
  {
    Teclado t("\r");
    CartaRechazo(almacen_, NuevoPedido(7, 9, 20), clientes_, '3');
  }
  CompararPantalla(Pantallazo(), Filas(Pantalla::kFilas));
  EXPECT_EQ(CursorActual(), (Cursor{1, 1}));
  EXPECT_EQ(cp437::AUtf8(Leer("impreso.txt")), cp437::AUtf8(Impreso(kImpreso10)));
  Cerrar(clientes_);
}

// ---- The client lookup ------------------------------------------------------

namespace {

// Reads by pread, counted; with `falla_lectura` they fail with EIO.
int lecturas_pread = 0;
bool falla_lectura = false;
ssize_t LeerEnContando(int fd, void* datos, std::size_t n, off_t desde) {
  ++lecturas_pread;
  if (falla_lectura) {
    errno = EIO;
    return -1;
  }
  return sistema::kOriginales.pread(fd, datos, n, desde);
}

}  // namespace

// The same lookups whether the file is read whole at the first lookup (at
// most 1 MiB) or record by record (larger): a small file is read once, a
// large one once per lookup.
TEST_F(PedidosTest, LeerClienteReadsRecordNumClienteMinusOne) {
  const std::string diez = Leer(kFicheroClientes) + std::string(40, 'x');
  const struct {
    const char* nombre;
    std::size_t tamano;  // the file: the ten clients, a partial record, then zeros
    int lecturas;        // preads for the five lookups that find a record
  } casos[] = {
      {"small: in memory", diez.size(), 1},
      {"exactly 1 MiB: in memory", kClientesEnMemoria, 1},
      {"one byte over 1 MiB: record by record", kClientesEnMemoria + 1, 5},
      {"record 32767 there: record by record", 32768L * kTamanoCliente, 5},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escribir(kFicheroClientes, diez);
    ASSERT_EQ(::truncate(kFicheroClientes, static_cast<off_t>(c.tamano)), 0);
    const bool grande = c.tamano > diez.size();
    lecturas_pread = 0;
    sistema::tabla.pread = LeerEnContando;
    AbrirLectura(clientes_);
    EXPECT_EQ(Bytes(LeerCliente(clientes_, 1)), Bytes(kCliente));
    EXPECT_EQ(Bytes(LeerCliente(clientes_, 10)), Bytes(kCliente10));
    EXPECT_EQ(Bytes(LeerCliente(clientes_, 9)), Bytes(kCliente9));
    EXPECT_EQ(Bytes(LeerCliente(clientes_, 1)), Bytes(kCliente));
    EXPECT_EQ(Bytes(LeerCliente(clientes_, grande ? 12 : 10)),
              Bytes(grande ? Cliente{} : kCliente10));
    sistema::tabla.pread = sistema::kOriginales.pread;
    EXPECT_EQ(lecturas_pread, c.lecturas);
    // No whole record: the partial one, past the end, 0 and below. The
    // record number is computed exactly: -32768 names no record even when
    // the file has a record 32767.
    const std::int16_t fuera = c.tamano >= 32768L * kTamanoCliente
                                   ? std::int16_t{-1}
                                   : static_cast<std::int16_t>(c.tamano / kTamanoCliente + 1);
    for (const std::int16_t n :
         {std::int16_t{11}, fuera, std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
      if (grande && n == 11) continue;
      SCOPED_TRACE(n);
      EXPECT_EXIT(LeerCliente(clientes_, n), ::testing::ExitedWithCode(100), "");
    }
    if (c.tamano == 32768L * kTamanoCliente) {
      EXPECT_EQ(Bytes(LeerCliente(clientes_, 32767)), Bytes(Cliente{}));
    }
    Cerrar(clientes_);
  }
}

// A small file's read error is met at the first lookup, with the code and
// the place the record's read has: the order in hand is named.
TEST_F(PedidosTest, AReadErrorOfTheClientsFileIsReportedAtTheFirstLookup) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        AbrirLectura(clientes_);
        clientes_.en_curso.numero = 3;
        clientes_.en_curso.cliente = 9;
        falla_lectura = true;
        sistema::tabla.pread = LeerEnContando;
        LeerCliente(clientes_, 9);
        std::exit(1);
      },
      ::testing::ExitedWithCode(CodigoDesdeErrno(EIO, Operacion::Leer)),
      "Runtime error [0-9]+ at ProcesoDePedidos/LeerCliente Clientes\\.dat \\(pedido 3, cliente "
      "9\\)\\.");
}

// ---- The order run ------------------------------------------------------------

TEST_F(PedidosTest, TheOrderRunJudgesEachOrderAgainstTheStockLeftBeforeIt) {
  almacen_[1] = ProductoDe("Tornillos", "T-1", 2, 4, 10);
  almacen_[2] = ProductoDe("Tuercas", "T-2", 3, 4, 10);
  PonerPedidos({
      NuevoPedido(0, 1, 1),     // passed over
      NuevoPedido(1, 1, 3),     // accepted: 7
      NuevoPedido(127, 1, 1),   // passed over
      NuevoPedido(1, 2, 3),     // accepted: 4, the minimum
      NuevoPedido(-128, 1, 1),  // passed over
      NuevoPedido(1, 3, 3),     // refused
      NuevoPedido(101, 1, 1),   // passed over
      NuevoPedido(2, 4, 7),     // refused
      NuevoPedido(-1, 1, 1),    // passed over
      NuevoPedido(2, 5, 6),     // accepted against the unchanged stock: 4
      NuevoPedido(100, 6, -2),  // a free slot, accepted: 2
  });
  // The wait for the load's prompt; wrong keys at the menu, then "1"; a
  // wait for each of the six orders handled and one after the last.
  EjecutarPedidos(
      "\r"
      "x"
      "\x1bOP"
      "1"
      "\r\r\r\r\r\r"
      "\r");

  TablaAlmacen esperado = almacen_;
  esperado[1].Existencias.Poner(4);
  esperado[2].Existencias.Poner(4);
  esperado[100].Existencias.Poner(2);
  for (int n = 0; n <= MaxProductos; ++n)
    EXPECT_EQ(Bytes(despues_[n]), Bytes(esperado[n])) << "slot " << n;
  EXPECT_TRUE(EstaLibre(despues_[100]));
  EXPECT_EQ(ficheros_, "closed");

  // The last screen is the note of the last order, for client 6, answered
  // by the final wait.
  ASSERT_EQ(pantalla_.size(), 25u);
  EXPECT_EQ(pantalla_[2], Fila({{1, "║ Cliente : "},
                                {17, "Cliente 6"},
                                {35, "RefCliente : "},
                                {57, "C-0006"},
                                {65, "║"}}));
  EXPECT_EQ(pantalla_[9], FilaDeImporte("-2", "-1", "2"));
  EXPECT_EQ(pantalla_[13], "Pulse <CUALQUIER TECLA> para continuar . . .");
  EXPECT_EQ(cursor_, (Cursor{1, 15}));
}

// The same cases through the order run, each product in a slot of its own:
// the stock stored is the new one when accepted and the old one otherwise.
TEST_F(PedidosTest, TheStoredStockFollowsTheAcceptanceRule) {
  std::vector<Pedido> pedidos;
  int codigo = 0;
  for (const auto& c : kCasosDeAceptacion) {
    ++codigo;
    almacen_[codigo] = ProductoDe("Caja", "C-1", 1, c.minimo, c.existencias);
    pedidos.push_back(NuevoPedido(codigo, 1, c.cantidad));
  }
  std::string s;
  for (const Pedido& p : pedidos) s += Bytes(p);
  Escribir(kFicheroPedidos, s);
  // The load's prompt, "1" at the menu, a wait for each order and one
  // after the last.
  EjecutarPedidos(
      "\r"
      "1" +
      std::string(pedidos.size() + 1, '\r'));
  codigo = 0;
  for (const auto& c : kCasosDeAceptacion) {
    ++codigo;
    SCOPED_TRACE(std::to_string(c.existencias) + " - " + std::to_string(c.cantidad) + ", minimum " +
                 std::to_string(c.minimo));
    EXPECT_EQ(despues_[codigo].Existencias.Valor(), c.aceptado ? c.nuevas : c.existencias);
  }
}

TEST_F(PedidosTest, AnEmptyOrderFileLeavesTheMenuStandingForOneWait) {
  PonerPedidos({});
  // A wrong key leaves the menu as it is; what is typed at the final wait
  // is echoed after "Selección : ".
  EjecutarPedidos(
      "\r"
      "x"
      "1"
      "ab\r");
  Filas menu(Pantalla::kFilas);
  menu[0] = "Dirección de los pedidos rechazados :";
  menu[1] = Repetir("═", 38);
  menu[3] = "  1.- Pantalla";
  menu[4] = "  2.- Impresora";
  menu[7] = "Selección : ab";
  CompararPantalla(pantalla_, menu);
  EXPECT_EQ(cursor_, (Cursor{1, 9}));
  EXPECT_EQ(ficheros_, "closed");
}

TEST_F(PedidosTest, RefusedOrdersGoToThePrinterOneLetterAfterTheOther) {
  almacen_[1] = ProductoDe("Tornillos", "T-1", 2, 4, 10);
  PonerPedidos({NuevoPedido(1, 9, 20), NuevoPedido(1, 10, 20)});
  {
    ImpresoraEnFichero impresora("impreso.txt");
    // A "1" typed at the load's prompt is only echoed; Alt+M chooses the
    // printer; what is typed at each later wait is echoed from column 65 of
    // row 5 of the cleared screen.
    EjecutarPedidos(
        "1\r"
        "\x1bm"
        "\r"
        "ab\r"
        "xy\r");
  }
  EXPECT_EQ(cp437::AUtf8(Leer("impreso.txt")),
            cp437::AUtf8(Impreso(kImpreso9) + Impreso(kImpreso10)));
  Filas pantalla(Pantalla::kFilas);
  pantalla[4] = Fila({{65, "xy"}});
  CompararPantalla(pantalla_, pantalla);
  EXPECT_EQ(cursor_, (Cursor{1, 6}));
  EXPECT_EQ(Bytes(despues_[1]), Bytes(almacen_[1]));  // refused: unchanged
}

TEST_F(PedidosTest, FailuresOfTheOrderRunEndItWithTheirCodes) {
  almacen_[1] = ProductoDe("Tornillos", "T-1", 2, 0, 10);
  const struct {
    const char* nombre;
    std::string pedidos;  // empty: no "Pedidos.dat"
    bool clientes;
    const char* teclas;
    int codigo;
  } casos[] = {
      {"no Pedidos.dat", "", true, "\r1", 2},
      {"no Clientes.dat, even with no order", "-", false, "\r1", 2},
      {"a partial last order after a whole one",
       Bytes(NuevoPedido(1, 1, 1)) + Bytes(NuevoPedido(1, 1, 1)).substr(0, 3), true, "\r1\r", 100},
      {"a client past the last record", Bytes(NuevoPedido(1, 11, 1)), true, "\r1\r", 100},
      {"client 0", Bytes(NuevoPedido(1, 0, 1)), true, "\r1\r", 100},
      {"client -32768", Bytes(NuevoPedido(1, -32768, 1)), true, "\r1\r", 100},
      {"a refused order for a client past the last record", Bytes(NuevoPedido(1, 11, 20)), true,
       "\r1\r", 100},
  };
  const std::string clientes = Leer(kFicheroClientes);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(kFicheroPedidos);
    fs::remove(kFicheroClientes);
    if (!c.pedidos.empty()) Escribir(kFicheroPedidos, c.pedidos == "-" ? "" : c.pedidos);
    if (c.clientes) Escribir(kFicheroClientes, clientes);
    EXPECT_EXIT(
        {
          Teclado t(c.teclas);
          ProcesoDePedidos(almacen_, pedidos_, clientes_, leidos_);
        },
        ::testing::ExitedWithCode(c.codigo), "");
  }
}

namespace {

// Writes to the printer's descriptor, counted; the chosen one fails.
int escrituras_impresora = 0;
bool falla_escritura = false;
ssize_t EscribirContando(int fd, const void* datos, std::size_t n) {
  if (fd == Impresora.fd) {
    ++escrituras_impresora;
    if (falla_escritura) {
      errno = EIO;
      return -1;
    }
  }
  return sistema::kOriginales.write(fd, datos, n);
}

// The printer as a run opens it: LPT1 naming a regular file.
void AbrirImpresoraEnFichero(const std::string& ruta) {
  Escribir(ruta, "");
  ::setenv("LPT1", fs::absolute(ruta).c_str(), 1);
  AbrirImpresora();
  PrepararImpresora();
  Verificar("Prueba", "AbrirImpresora");
  sistema::tabla.write = EscribirContando;
}

}  // namespace

// A printer that is a file gets the letter's twelve lines in one write,
// byte for byte, at the order run's end; when that write fails, the run
// ends with the write fault's code at the letter's place on the printer.
TEST_F(PedidosTest, APrinterFileGetsTheLetterInOneWriteAndItsFailureAtItsPlace) {
  const CasoImpreso& c = kImpreso9;
  EXPECT_EXIT(
      {
        AbrirImpresoraEnFichero("carta.txt");
        CartaEnImpresora(c.cliente, c.producto, c.NumCliente);
        TerminarImpresora();
        const bool bien =
            escrituras_impresora == 1 && Leer("carta.txt") == Impreso(c) && CodigoPendiente() == 0;
        std::exit(bien ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        AbrirImpresoraEnFichero("carta.txt");
        falla_escritura = true;
        CartaEnImpresora(c.cliente, c.producto, c.NumCliente);
        TerminarImpresora();
        Verificar("Prueba", "TerminarImpresora");
        std::exit(escrituras_impresora == 1 ? 200 : 201);
      },
      ::testing::ExitedWithCode(CodigoDesdeErrno(EIO, Operacion::Escribir)),
      "Runtime error [0-9]+ at CartaRechazo/Impresora /.*carta\\.txt\\.");
}
