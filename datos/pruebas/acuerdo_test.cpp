// almacen-datos comprobar against the program itself: on each folder of a
// table the real program runs (the letters to the printer), and comprobar
// must find a fault exactly where the run fails, naming the code the run
// ends with. A rule that drifts between the two commands fails here.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "datos/comandos.h"
#include "pruebas/apoyo/ficheros.h"
#include "pruebas/apoyo/lanzar.h"
#include "pruebas/apoyo/registros.h"
#include "pruebas/apoyo/textos.h"

namespace {

namespace fs = std::filesystem;
using pruebas::Bytes;
using pruebas::DirectorioTemporal;
using pruebas::NuevoCliente;
using pruebas::NuevoPedido;
using pruebas::NuevoProducto;

int Ninguno(const fs::path&) { return -1; }

struct Carpeta {
  Carpeta(std::string n, std::function<int(const fs::path&)> p = Ninguno,
          std::string i = "@/cartas.txt", std::string a = "", bool e = false)
      : nombre(std::move(n)),
        preparar(std::move(p)),
        impresora(std::move(i)),
        ajustes(std::move(a)),
        mas_estricto(e) {}
  std::string nombre;
  // Changes the folder once its files are written (the directory given);
  // returns a descriptor to close once both have looked, or -1.
  std::function<int(const fs::path&)> preparar;
  std::string impresora;  // LPT1, "" unset; "@" is the folder
  std::string ajustes;    // the user's settings file; "" none
  // comprobar calls a fault what this run comes through: a damaged file
  // whose damage no order of this run reaches.
  bool mas_estricto;
};

std::string EnCarpeta(std::string texto, const fs::path& dir) {
  if (const std::size_t i = texto.find('@'); i != std::string::npos)
    texto.replace(i, 1, dir.string());
  return texto;
}

void Escribir(const fs::path& ruta, std::string_view bytes) { pruebas::Escribir(ruta, bytes); }

// Every folder holds an accepted order and a refused one (whose letter
// goes to the printer), so that a printer that cannot take it fails the
// run.
void Montar(const fs::path& d) {
  Escribir(d / "Almacen.dat", Bytes(std::vector<Producto>{NuevoProducto(1, "Aceite", 450, 20, 60),
                                                          NuevoProducto(3, "Sal", 95, 20, 50)}));
  Escribir(d / "Pedidos.dat",
           Bytes(std::vector<Pedido>{NuevoPedido(1, 1, 10), NuevoPedido(3, 2, 45)}));
  Escribir(d / "Clientes.dat",
           Bytes(std::vector<Cliente>{NuevoCliente("Ana"), NuevoCliente("Luis")}));
}

std::vector<Carpeta> Carpetas() {
  auto quitar = [](const char* f) {
    return [f](const fs::path& d) {
      fs::remove(d / f);
      return -1;
    };
  };
  auto anadir = [](const char* f, std::string bytes) {
    return [f, bytes](const fs::path& d) {
      Escribir(d / f, pruebas::Leer(d / f) + bytes);
      return -1;
    };
  };
  return {
      {"AllWell", Ninguno},
      {"StockMissing", quitar("Almacen.dat")},
      {"OrdersMissing", quitar("Pedidos.dat")},
      // The run reads no client past the second; comprobar holds the
      // damaged file a fault all the same, as the next orders may reach it.
      {"ClientsEndInsideARecord", anadir("Clientes.dat", "x"), "@/cartas.txt", "", true},
      {"HistoryIsNoDatabase", anadir(".Almacen.historia", std::string(4096, 'x'))},
      {"PrinterIsTheLockFile", Ninguno, "@/.Almacen.dat.cerrojo"},
      {"ClientsMissing", quitar("Clientes.dat")},
      {"StockIsADirectory",
       [](const fs::path& d) {
         fs::remove(d / "Almacen.dat");
         fs::create_directory(d / "Almacen.dat");
         return -1;
       }},
      {"StockIsAFifo",
       [](const fs::path& d) {
         fs::remove(d / "Almacen.dat");
         ::mkfifo((d / "Almacen.dat").c_str(), 0666);
         return -1;
       }},
      {"StockEndsInsideARecord", anadir("Almacen.dat", "12345")},
      {"OrdersEndInsideARecord", anadir("Pedidos.dat", "12")},
      {"OrderForAClientThatIsNot",
       [](const fs::path& d) {
         Escribir(d / "Pedidos.dat", Bytes(std::vector<Pedido>{NuevoPedido(1, 9, 10)}));
         return -1;
       }},
      {"LockHeld",
       [](const fs::path& d) {
         const int fd =
             ::open((d / ".Almacen.dat.cerrojo").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
         ::flock(fd, LOCK_EX | LOCK_NB);
         return fd;
       }},
      {"SupplyLettersAreADirectory",
       [](const fs::path& d) {
         fs::create_directory(d / "Aprovisi.dat");
         return -1;
       }},
      {"SupplyLettersAreTheOrders",
       [](const fs::path& d) {
         fs::create_symlink("Pedidos.dat", d / "Aprovisi.dat");
         return -1;
       }},
      {"PrinterIsTheOrders", Ninguno, "Pedidos.dat"},
      {"PrinterLinkedToTheStock",
       [](const fs::path& d) {
         fs::create_symlink("Almacen.dat", d / "impresora");
         return -1;
       },
       "@/impresora"},
      {"PrinterCreatedRelative", Ninguno, "nuevas-cartas.txt"},
      {"PrinterInAFolderThatIsNot", Ninguno, "@/no-hay/cartas.txt"},
      {"PrinterAbsentUnderDev", Ninguno, "/dev/almacen-no-hay-lp9"},
      {"PrinterLinkIntoDev",
       [](const fs::path& d) {
         fs::create_symlink("/dev/almacen-no-hay-lp9", d / "impresora");
         return -1;
       },
       "@/impresora"},
      {"PrinterPipeAlone", Ninguno, "|"},
      {"PrinterIsADirectory",
       [](const fs::path& d) {
         fs::create_directory(d / "cartas");
         return -1;
       },
       "@/cartas"},
      {"SettingsGiveAPrinter", Ninguno, "", "@/cartas.txt\n"},
      {"SettingsGiveARelativePath", Ninguno, "", "cartas.txt\n"},
      {"SettingsGiveTwoPrinters", Ninguno, "", "@/a.txt\n@/b.txt\n"},
  };
}

// What comprobar says: whether a run fails (a fault, or a printer that
// the run would fail on once it is chosen), and the code it names.
struct Veredicto {
  bool falla = false;
  std::string codigo;  // "005"; "" when none is named
};

Veredicto Comprobado(const fs::path& d, std::string& texto) {
  std::ostringstream salida, errores;
  const int estado = Comprobar(d, salida, errores);
  texto = salida.str() + errores.str();
  Veredicto v;
  v.falla = estado == kSalidaFallos || texto.find("if the printer is chosen") != std::string::npos;
  std::smatch m;
  if (std::regex_search(texto, m, std::regex("code ([0-9]{3})"))) v.codigo = m[1];
  return v;
}

int Ejecutado(const fs::path& d, const std::vector<std::pair<std::string, std::string>>& entorno) {
  DirectorioTemporal io;
  // Both screens pass, the printer is chosen, and every note and letter
  // is let go.
  io.Escribir("teclas", "\r\r2" + std::string(20, '\r'));
  pruebas::Arranque a;
  a.argumentos = {pruebas::Programa()};
  a.entorno = entorno;
  a.directorio = d.string();
  a.entrada = io / "teclas";
  a.salida = io / "salida";
  a.errores = io / "errores";
  return pruebas::Esperar(pruebas::Lanzar(a));
}

TEST(ComprobarAgreesWithTheRun, OnEachFolder) {
  if (const std::string falta = pruebas::FaltaElPrograma(); !falta.empty()) GTEST_SKIP() << falta;
  for (const Carpeta& c : Carpetas()) {
    SCOPED_TRACE(c.nombre);
    DirectorioTemporal dir;
    const fs::path d = fs::canonical(dir.Ruta());
    fs::create_directories(d / "config/almacen");
    Montar(d);
    const int abierto = c.preparar(d);
    if (!c.ajustes.empty()) Escribir(d / "config/almacen/impresora", EnCarpeta(c.ajustes, d));
    std::vector<std::pair<std::string, std::string>> entorno = {
        {"LANG", "C.UTF-8"},
        {"PATH", "/usr/bin:/bin"},
        {"HOME", d.string()},
        {"XDG_CONFIG_HOME", (d / "config").string()}};
    for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* valor = std::getenv(v)) entorno.emplace_back(v, valor);
    if (c.impresora.empty()) {
      ::unsetenv("LPT1");
    } else {
      entorno.emplace_back("LPT1", EnCarpeta(c.impresora, d));
      ::setenv("LPT1", EnCarpeta(c.impresora, d).c_str(), 1);
    }
    ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);

    std::string texto;
    const Veredicto v = Comprobado(d, texto);
    const int estado = Ejecutado(d, entorno);
    if (abierto >= 0) ::close(abierto);

    if (c.mas_estricto) {
      EXPECT_EQ(estado, 0);
      EXPECT_TRUE(v.falla) << texto;
      continue;
    }
    EXPECT_EQ(v.falla, estado != 0) << "the run ended with " << estado << "; comprobar says:\n"
                                    << texto;
    if (estado != 0 && !v.codigo.empty()) {
      EXPECT_EQ(std::stoi(v.codigo), estado) << texto;
    }
  }
  ::unsetenv("LPT1");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
