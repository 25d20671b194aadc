// The benchmark of whole runs of almacen: makes the data sets, runs the
// release program in a pseudo-terminal with every key typed ahead (letters
// once on the screen and once on the printer, a file), with its keys one
// at a time, and over a slow link, and prints each figure next to its
// target. Timed runs come in pairs, the program and then its limit (a
// replay of the bytes it has to write); each time is the median of the
// pairs, with the least beside it.
//
// Usage: almacen-medir --almacen BIN --trivial BIN --repetidor BIN
//                      --lanzador BIN --cuenta LIB.so --trabajo DIR [--pedidos N]
//                      [--grande N] [--repeticiones N] [--veces N]
//                      [--strace PATH]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rendimiento/datos.h"
#include "rendimiento/pantallas.h"
#include "rendimiento/terminal.h"

namespace rendimiento {
namespace {

struct Opciones {
  std::string almacen, trivial, repetidor, lanzador, cuenta, trabajo;
  std::string strace = "/usr/bin/strace";
  std::int64_t pedidos = 100000;
  std::int64_t grande = 1000000;  // 0: no run with a large order file
  int repeticiones = 31;
  int veces = 5;  // paired runs of the program and its limit
};

Opciones LeerOpciones(int argc, char** argv) {
  Opciones o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
    const std::string v = argv[++i];
    if (a == "--almacen")
      o.almacen = v;
    else if (a == "--trivial")
      o.trivial = v;
    else if (a == "--repetidor")
      o.repetidor = v;
    else if (a == "--lanzador")
      o.lanzador = v;
    else if (a == "--cuenta")
      o.cuenta = v;
    else if (a == "--trabajo")
      o.trabajo = v;
    else if (a == "--strace")
      o.strace = v;
    else if (a == "--pedidos")
      o.pedidos = std::stoll(v);
    else if (a == "--grande")
      o.grande = std::stoll(v);
    else if (a == "--repeticiones")
      o.repeticiones = std::stoi(v);
    else if (a == "--veces")
      o.veces = std::max(1, std::stoi(v));
    else
      throw std::runtime_error("unknown option " + a);
  }
  if (o.almacen.empty() || o.trivial.empty() || o.repetidor.empty() || o.lanzador.empty() ||
      o.cuenta.empty() || o.trabajo.empty())
    throw std::runtime_error(
        "--almacen, --trivial, --repetidor, --lanzador, --cuenta and --trabajo are required");
  return o;
}

void CrearDirectorio(const std::string& d) {
  if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + d);
}

void Vaciar(const std::string& ruta) {
  std::ofstream f(ruta, std::ios::trunc | std::ios::binary);
  if (!f) throw std::runtime_error("cannot create " + ruta);
}

std::uint64_t Tamano(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) throw std::runtime_error("cannot read " + ruta);
  return static_cast<std::uint64_t>(st.st_size);
}

void EscribirTamanos(const std::string& ruta, const std::vector<std::int32_t>& t) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(t.data()),
          static_cast<std::streamsize>(t.size() * sizeof t[0]));
  if (!f) throw std::runtime_error("cannot write " + ruta);
}

bool MismoContenido(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
}

std::uint64_t ContarLineas(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::vector<char> b(1 << 20);
  std::uint64_t n = 0;
  while (f.read(b.data(), static_cast<std::streamsize>(b.size())) || f.gcount() > 0)
    n += static_cast<std::uint64_t>(std::count(b.begin(), b.begin() + f.gcount(), '\n'));
  return n;
}

// A data set in its own directory; "Almacen.dat" is written anew before
// every run, as each run rewrites it.
struct Datos {
  std::string dir;
  Conjunto conjunto;
};

Datos HacerDatos(const std::string& trabajo, std::int64_t pedidos, std::int64_t atendidos = -1) {
  Datos d;
  d.dir = trabajo + "/pedidos-" + std::to_string(pedidos) +
          (atendidos >= 0 ? "-" + std::to_string(atendidos) : "");
  CrearDirectorio(d.dir);
  EscribirClientes(d.dir);
  d.conjunto = EscribirPedidos(d.dir, pedidos, atendidos);
  return d;
}

class Banco {
 public:
  explicit Banco(Opciones o) : o_(std::move(o)) {}

  // The two Enters before the menu, the menu key, one Enter per handled
  // order, and the three waits after the orders.
  static std::string Teclas(std::int64_t atendidos, char destino) {
    return std::string("\r\r") + destino +
           std::string(static_cast<std::size_t>(atendidos + 3), '\r');
  }

  Lanzamiento Preparar(const Datos& d, char destino, std::vector<std::string> argv = {}) {
    // Every run starts as the first one in its folder: a new stock file
    // (so no tag of the last run's orders) and no history, which would
    // stop the run at the warning of orders already applied. Each run so
    // pays for making the history, the most it can cost.
    for (const char* nombre : {"/Almacen.dat", "/Almacen.bak", "/.Almacen.historia",
                               "/.Almacen.historia-wal", "/.Almacen.historia-shm"})
      ::unlink((d.dir + nombre).c_str());
    std::filesystem::remove_all(d.dir + "/.Almacen.copias");
    EscribirAlmacen(d.dir);
    ::unlink((d.dir + "/Aprovisi.dat").c_str());
    impresora_ = d.dir + "/impresora.txt";
    Vaciar(impresora_);
    Lanzamiento l;
    l.argv = argv.empty() ? std::vector<std::string>{o_.almacen} : std::move(argv);
    l.directorio = d.dir;
    l.entorno = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm",
                 "LPT1=" + impresora_};
    l.teclas = Teclas(d.conjunto.Atendidos(), destino);
    Medir(l);
    return l;
  }

  // Through the launcher, for the program's own memory and CPU time.
  void Medir(Lanzamiento& l) const {
    l.lanzador = o_.lanzador;
    l.informe = o_.trabajo + "/uso.txt";
  }

  Resultado Correr(const Lanzamiento& l, const char* que) {
    std::fprintf(stderr, "  %s...\n", que);
    Resultado r = Ejecutar(l);
    Comprobar(r, l, que);
    std::fprintf(stderr, "    %.3f s\n", r.segundos);
    return r;
  }

  static void Comprobar(const Resultado& r, const Lanzamiento& l, const char* que) {
    if (DescribirEstado(r.estado) != "exit 0")
      throw std::runtime_error(std::string(que) + ": the run ended with " +
                               DescribirEstado(r.estado));
    if (r.teclas_enviadas != l.teclas.size())
      throw std::runtime_error(std::string(que) + ": keys left untyped");
  }

  UnaAUna CorrerUnaAUna(const Lanzamiento& l, const char* que) {
    std::fprintf(stderr, "  %s...\n", que);
    UnaAUna u = EjecutarUnaAUna(l);
    Comprobar(u.resultado, l, que);
    std::fprintf(stderr, "    %.3f s\n", u.resultado.segundos);
    return u;
  }

  // A run under strace: the calls by name for the whole run, and the
  // run's writes to the terminal and to the printer file in order, as the
  // replay takes them (n > 0 on the terminal, n < 0 on the printer). The
  // terminal's bytes go to `captura`.
  struct Rastro {
    std::map<std::string, std::uint64_t> llamadas;
    std::vector<std::int32_t> escrituras;
  };
  Rastro Rastrear(const Datos& d, char destino, const std::string& captura,
                  bool una_a_una = false) {
    const std::string salida =
        o_.trabajo + "/strace-" + destino + (una_a_una ? "-una" : "") + ".txt";
    Lanzamiento l =
        Preparar(d, destino, {o_.strace, "-f", "-C", "-s", "0", "-o", salida, "--", o_.almacen});
    l.captura = captura;
    if (una_a_una)
      CorrerUnaAUna(l, "under strace, one key at a time");
    else
      Correr(l, "under strace");
    Rastro r;
    std::ifstream f(salida);
    std::string fd_impresora = "none";
    bool resumen = false;
    for (std::string linea; std::getline(f, linea);) {
      if (!resumen) {
        // The calls one by one: "PID write(1, ""..., 437)   = 437".
        if (linea.rfind("% time", 0) == 0) resumen = true;
        const auto igual = linea.rfind(" = ");
        if (igual == std::string::npos ||
            !std::isdigit(static_cast<unsigned char>(linea[igual + 3])))
          continue;
        const std::string resultado =
            linea.substr(igual + 3, linea.find(' ', igual + 3) - igual - 3);
        if (linea.find(" openat(") != std::string::npos &&
            linea.find("\"" + impresora_ + "\"") != std::string::npos)
          fd_impresora = resultado;
        else if (linea.find(" close(" + fd_impresora + ")") != std::string::npos)
          fd_impresora = "none";  // its number may be taken by a later file
        else if (linea.find(" write(1, ") != std::string::npos)
          r.escrituras.push_back(static_cast<std::int32_t>(std::stol(resultado)));
        else if (linea.find(" write(" + fd_impresora + ", ") != std::string::npos)
          r.escrituras.push_back(-static_cast<std::int32_t>(std::stol(resultado)));
        continue;
      }
      // The summary: "% time  seconds  usecs/call  calls  [errors]  syscall".
      std::istringstream ss(linea);
      std::vector<std::string> t;
      for (std::string x; ss >> x;) t.push_back(x);
      if (t.size() < 5 || t.back() == "total" ||
          t[0].find_first_not_of("0123456789.") != std::string::npos)
        continue;
      r.llamadas[t.back()] = std::stoull(t[3]);
    }
    if (r.llamadas.empty()) throw std::runtime_error("no figures in " + salida);
    return r;
  }

  std::uint64_t Asignaciones(const Datos& d, char destino) {
    const std::string salida = o_.trabajo + "/asignaciones.txt";
    ::unlink(salida.c_str());
    Lanzamiento l = Preparar(d, destino);
    l.lanzador.clear();  // it would count, and report, its own allocations
    l.entorno.push_back("LD_PRELOAD=" + o_.cuenta);
    l.entorno.push_back("CUENTA_MALLOC_SALIDA=" + salida);
    Correr(l, "counting heap allocations");
    std::ifstream f(salida);
    std::uint64_t n = 0;
    if (!(f >> n)) throw std::runtime_error("no count of heap allocations");
    return n;
  }

  const Opciones& o() const { return o_; }
  const std::string& impresora() const { return impresora_; }

 private:
  Opciones o_;
  std::string impresora_;
};

// ---- The report -------------------------------------------------------------

std::string Fijo(double v, int decimales) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimales, v);
  return b;
}

std::string ConMiles(std::uint64_t v) {
  std::string s = std::to_string(v);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
    s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

int fallados = 0;

void Figura(const std::string& que, const std::string& valor, const std::string& objetivo = "",
            int cumple = -1) {
  std::printf("  %-44s %26s", que.c_str(), valor.c_str());
  if (!objetivo.empty())
    std::printf("   target %-10s %s", objetivo.c_str(), cumple ? "met" : "MISSED");
  std::printf("\n");
  if (cumple == 0) ++fallados;
}

void PorLlamada(const std::map<std::string, std::uint64_t>& llamadas, double divisor) {
  std::vector<std::pair<std::uint64_t, std::string>> orden;
  for (const auto& [n, c] : llamadas) orden.push_back({c, n});
  std::sort(orden.rbegin(), orden.rend());
  std::string linea = "      ";
  double resto = 0;
  for (const auto& [c, n] : orden) {
    if (c / divisor < 0.005) {
      resto += c / divisor;
      continue;
    }
    const std::string parte = n + " " + Fijo(c / divisor, 2) + "  ";
    if (linea.size() + parte.size() > 78) {
      std::printf("%s\n", linea.c_str());
      linea = "      ";
    }
    linea += parte;
  }
  if (resto > 0) linea += "others " + Fijo(resto, 3);
  std::printf("%s\n", linea.c_str());
}

std::uint64_t Suma(const std::map<std::string, std::uint64_t>& m) {
  std::uint64_t s = 0;
  for (const auto& [n, c] : m) s += c;
  return s;
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr double kMiB = 1024.0;  // ru_maxrss is in KiB

// One figure over the paired runs: its median, with the least beside it.
struct Serie {
  std::vector<double> v;
  void Poner(double x) { v.push_back(x); }
  double Mediana() const { return rendimiento::Mediana(v); }
  double Minimo() const { return *std::min_element(v.begin(), v.end()); }
  std::string Texto(int decimales, const char* unidad = "") const {
    return Fijo(Mediana(), decimales) + unidad + " (min " + Fijo(Minimo(), decimales) + ")";
  }
};

double Percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

Lanzamiento Repeticion(const Opciones& o, std::vector<std::string> argumentos,
                       const std::string& captura) {
  Lanzamiento r;
  r.argv = {o.repetidor, "--listo", "3"};
  r.argv.insert(r.argv.end(), argumentos.begin(), argumentos.end());
  r.entorno = {"PATH=/usr/bin:/bin"};
  r.captura = captura;
  r.avisa_listo = true;
  return r;
}

void Exigir(bool cierto, const std::string& que) {
  if (!cierto) throw std::runtime_error(que);
}

// The rejection letters to the screen.
struct EnPantalla {
  std::map<std::string, std::uint64_t> llamadas, llamadas_una;  // typed ahead; one key at a time
  double atendidos_una = 0;                 // handled in the run one key at a time
  std::uint64_t escrituras = 0, bytes = 0;  // typed ahead, to the terminal
  Serie segundos, cpu_usuario, cpu_sistema, limite, razon, propia, razon_propia;
  std::uint64_t bytes_cada = 0;  // every screen written
  MedidaPantallas pantallas, pantallas_adelantadas;
  // Key to screen, one key at a time: the program's, the trivial one's, and
  // their ratio, each run's median and 99th percentile.
  Serie lat_mediana, lat_p99, triv_mediana, triv_p99, razon_mediana, razon_p99;
  std::uint64_t asignaciones = 0, asignaciones_base = 0;
  long max_rss_kib = 0;
};

struct EnImpresora {
  std::map<std::string, std::uint64_t> llamadas;
  std::uint64_t lineas_impresas = 0, escrituras_papel = 0;
  Serie segundos, cpu_usuario, cpu_sistema, limite, razon, sin_papel;
  std::uint64_t asignaciones = 0, asignaciones_base = 0;
  long max_rss_kib = 0;
};

int Principal(int argc, char** argv) {
  Banco banco(LeerOpciones(argc, argv));
  const Opciones& o = banco.o();
  CrearDirectorio(o.trabajo);

  std::fprintf(stderr, "Making the data sets in %s\n", o.trabajo.c_str());
  const Datos datos = HacerDatos(o.trabajo, o.pedidos);
  // A tenth of the orders: what allocations the program makes per order
  // shows in the difference between the two runs. It also serves the runs
  // one key at a time.
  const Datos decimo = HacerDatos(o.trabajo, o.pedidos / 10);
  // The slow link: 1,000 handled orders.
  const Datos enlace = HacerDatos(o.trabajo, 1000000, 1000);
  const Conjunto& c = datos.conjunto;
  const double atendidos = static_cast<double>(c.Atendidos());
  const std::string otra = o.trabajo + "/otra.bin";

  // ---- Letters to the screen ----
  EnPantalla sp;
  {
    std::fprintf(stderr, "Rejection letters to the screen:\n");
    const std::string captura = o.trabajo + "/salida-1.bin";
    const std::string escrituras = o.trabajo + "/escrituras-1.bin";
    const Banco::Rastro rastro = banco.Rastrear(datos, '1', captura);
    sp.llamadas = rastro.llamadas;
    EscribirTamanos(escrituras, rastro.escrituras);
    for (std::int32_t t : rastro.escrituras) {
      Exigir(t > 0, "a write to the printer in the screen run");
      sp.bytes += static_cast<std::uint64_t>(t);
      ++sp.escrituras;
    }
    Exigir(sp.bytes == Tamano(captura), "the writes seen by strace do not add up to the output");

    // The run that writes every screen: its keys one at a time. Its output,
    // in one write per key, is the limit of the runs typed ahead.
    const std::string cada = o.trabajo + "/cada-1.bin";
    const std::string tramos = o.trabajo + "/tramos-1.bin";
    {
      Lanzamiento l = banco.Preparar(datos, '1');
      l.lanzador.clear();
      l.captura = cada;
      const UnaAUna u = banco.CorrerUnaAUna(l, "every screen, one key at a time");
      EscribirTamanos(tramos, u.tramos);
      sp.bytes_cada = u.resultado.bytes;
    }
    {
      const Banco::Rastro una = banco.Rastrear(decimo, '1', otra, true);
      sp.llamadas_una = una.llamadas;
      sp.atendidos_una = static_cast<double>(decimo.conjunto.Atendidos());
    }

    for (int vez = 0; vez < o.veces; ++vez) {
      Lanzamiento l = banco.Preparar(datos, '1');
      l.captura = otra;
      const Resultado corrida = banco.Correr(l, "timed run, typed ahead");
      sp.segundos.Poner(corrida.segundos);
      sp.cpu_usuario.Poner(corrida.cpu_usuario);
      sp.cpu_sistema.Poner(corrida.cpu_sistema);
      sp.max_rss_kib = std::max(sp.max_rss_kib, corrida.max_rss_kib);

      Lanzamiento r = Repeticion(o, {cada, tramos}, otra);
      const Resultado limite = banco.Correr(r, "replay of every screen");
      Exigir(MismoContenido(cada, otra), "the replay did not carry the same bytes");
      sp.limite.Poner(limite.segundos);
      sp.razon.Poner(limite.segundos / corrida.segundos);

      r = Repeticion(o, {captura, escrituras}, otra);
      const Resultado propia = banco.Correr(r, "replay of its own output");
      Exigir(MismoContenido(captura, otra), "the replay did not carry the same bytes");
      sp.propia.Poner(propia.segundos);
      sp.razon_propia.Poner(propia.segundos / corrida.segundos);
    }

    // Key to screen on a tenth of the orders, the program and then a
    // trivial program that answers each key with the same bytes.
    const std::string cada_decimo = o.trabajo + "/cada-decimo.bin";
    const std::string tramos_decimo = o.trabajo + "/tramos-decimo.bin";
    for (int vez = 0; vez < o.veces; ++vez) {
      Lanzamiento l = banco.Preparar(decimo, '1');
      l.lanzador.clear();
      l.captura = vez == 0 ? cada_decimo : otra;
      const UnaAUna u = banco.CorrerUnaAUna(l, "key to screen, one key at a time");
      if (vez == 0) EscribirTamanos(tramos_decimo, u.tramos);
      Lanzamiento t = Repeticion(o, {"--responde", cada_decimo, tramos_decimo}, otra);
      t.teclas = l.teclas;
      const UnaAUna v = banco.CorrerUnaAUna(t, "the same with a trivial program");
      Exigir(MismoContenido(cada_decimo, otra), "the trivial program did not carry the same bytes");
      const double m = Mediana(u.latencias), p = Percentil(u.latencias, 0.99);
      const double tm = Mediana(v.latencias), tp = Percentil(v.latencias, 0.99);
      sp.lat_mediana.Poner(m * 1e6);
      sp.lat_p99.Poner(p * 1e6);
      sp.triv_mediana.Poner(tm * 1e6);
      sp.triv_p99.Poner(tp * 1e6);
      sp.razon_mediana.Poner(m / tm);
      sp.razon_p99.Poner(p / tp);
    }

    std::fprintf(stderr, "  reading the screens...\n");
    sp.pantallas = MedirPantallas(cada);
    sp.pantallas_adelantadas = MedirPantallas(captura);
    sp.asignaciones = banco.Asignaciones(datos, '1');
    sp.asignaciones_base = banco.Asignaciones(decimo, '1');
  }

  // ---- Letters to the printer ----
  EnImpresora im;
  {
    std::fprintf(stderr, "Rejection letters to the printer:\n");
    const std::string captura = o.trabajo + "/salida-2.bin";
    const std::string impreso = o.trabajo + "/impreso-2.bin";
    const std::string escrituras = o.trabajo + "/escrituras-2.bin";
    const Banco::Rastro rastro = banco.Rastrear(datos, '2', captura);
    Exigir(std::rename(banco.impresora().c_str(), impreso.c_str()) == 0,
           "cannot keep the printed output");
    im.llamadas = rastro.llamadas;
    EscribirTamanos(escrituras, rastro.escrituras);
    std::uint64_t en_pantalla = 0, en_impresora = 0;
    for (std::int32_t t : rastro.escrituras) {
      if (t > 0) {
        en_pantalla += static_cast<std::uint64_t>(t);
      } else {
        en_impresora += static_cast<std::uint64_t>(-t);
        ++im.escrituras_papel;
      }
    }
    Exigir(en_pantalla == Tamano(captura) && en_impresora == Tamano(impreso),
           "the writes seen by strace do not add up to the output");
    im.lineas_impresas = ContarLineas(impreso);

    const std::string papel = o.trabajo + "/papel.txt";
    for (int vez = 0; vez < o.veces; ++vez) {
      Lanzamiento l = banco.Preparar(datos, '2');
      l.captura = otra;
      const Resultado corrida = banco.Correr(l, "timed run, typed ahead");
      Exigir(MismoContenido(impreso, banco.impresora()),
             "two runs on the same data printed different bytes");
      im.segundos.Poner(corrida.segundos);
      im.cpu_usuario.Poner(corrida.cpu_usuario);
      im.cpu_sistema.Poner(corrida.cpu_sistema);
      im.max_rss_kib = std::max(im.max_rss_kib, corrida.max_rss_kib);

      Lanzamiento r = Repeticion(o, {captura, escrituras, impreso, papel}, otra);
      const Resultado limite = banco.Correr(r, "replay with the printed lines");
      Exigir(MismoContenido(impreso, papel), "the replay did not print the same bytes");
      im.limite.Poner(limite.segundos);
      im.razon.Poner(limite.segundos / corrida.segundos);

      r = Repeticion(o, {captura, escrituras}, otra);
      im.sin_papel.Poner(banco.Correr(r, "replay of the screen alone").segundos);
    }
    im.asignaciones = banco.Asignaciones(datos, '2');
    im.asignaciones_base = banco.Asignaciones(decimo, '2');
  }

  // ---- A slow link ----
  constexpr double kEnlace = 1e6;  // bytes per second
  std::uint64_t bytes_enlace = 0;
  Serie enlace_segundos, enlace_razon;
  std::uint64_t enlace_leidos = 0;
  {
    std::fprintf(stderr, "A link of 1 MB/s, %s orders typed ahead:\n",
                 ConMiles(static_cast<std::uint64_t>(enlace.conjunto.Atendidos())).c_str());
    Lanzamiento l = banco.Preparar(enlace, '1');
    l.lanzador.clear();
    bytes_enlace = banco.CorrerUnaAUna(l, "every screen, one key at a time").resultado.bytes;
    const double necesita = static_cast<double>(bytes_enlace) / kEnlace;
    for (int vez = 0; vez < o.veces; ++vez) {
      Lanzamiento s = banco.Preparar(enlace, '1');
      s.lanzador.clear();
      std::fprintf(stderr, "  the slow link...\n");
      const Resultado r = EjecutarEnlaceLento(s, kEnlace);
      Banco::Comprobar(r, s, "the slow link");
      std::fprintf(stderr, "    %.3f s\n", r.segundos);
      enlace_segundos.Poner(r.segundos);
      enlace_razon.Poner(r.segundos / necesita);
      enlace_leidos = std::max(enlace_leidos, r.bytes);
    }
  }

  Resultado grande;
  Conjunto cg;
  if (o.grande > 0) {
    std::fprintf(stderr, "A run of %s orders, letters to the screen:\n",
                 ConMiles(static_cast<std::uint64_t>(o.grande)).c_str());
    const Datos dg = HacerDatos(o.trabajo, o.grande);
    cg = dg.conjunto;
    grande = banco.Correr(banco.Preparar(dg, '1'), "timed run");
  }

  std::fprintf(stderr, "Time to the first screen, %d starts each...\n", o.repeticiones);
  std::vector<double> t_almacen, t_trivial;
  for (int i = 0; i < o.repeticiones; ++i) {
    Lanzamiento a = banco.Preparar(datos, '1');
    a.teclas.clear();
    a.lanzador.clear();
    t_almacen.push_back(TiempoHastaTexto(a, "para continuar . . ."));
    Lanzamiento t;
    t.argv = {o.trivial};
    t.entorno = {"PATH=/usr/bin:/bin"};
    t_trivial.push_back(TiempoHastaTexto(t, "listo"));
  }

  // ---- Figures ----
  std::printf("almacen benchmark: %d products, %d clients, %s orders\n", MaxProductos, kClientes,
              ConMiles(static_cast<std::uint64_t>(c.pedidos)).c_str());
  std::printf("  %s handled (%s accepted, %s refused), %s passed over (code outside 1..100)\n",
              ConMiles(static_cast<std::uint64_t>(c.Atendidos())).c_str(),
              ConMiles(static_cast<std::uint64_t>(c.aceptados)).c_str(),
              ConMiles(static_cast<std::uint64_t>(c.rechazados)).c_str(),
              ConMiles(static_cast<std::uint64_t>(c.pasados)).c_str());
  std::printf(
      "  pseudo-terminal 80 x 25, LANG=C.UTF-8; each time is the median of %d paired runs\n"
      "  (program, then its limit), the least of them in brackets\n",
      o.veces);
  {
    // Other work on the machine slows the runs down; say how much there was.
    std::ifstream carga("/proc/loadavg");
    double uno = 0;
    carga >> uno;
    std::printf("  %ld CPUs, load average %.1f at the end\n", ::sysconf(_SC_NPROCESSORS_ONLN), uno);
  }

  const auto por_orden = [](const std::map<std::string, std::uint64_t>& m, double n) {
    return static_cast<double>(Suma(m)) / n;
  };
  const auto asignaciones = [&](std::uint64_t todas, std::uint64_t base) {
    // Fewer than one per hundred orders is start-up cost that happened to
    // land later, such as a buffer that grew once more; not a per-order cost.
    const double a = (static_cast<double>(todas) - static_cast<double>(base)) /
                     (atendidos - static_cast<double>(decimo.conjunto.Atendidos()));
    Figura("heap allocations per handled order", Fijo(a, 4), "0", a < 0.01);
    Figura("  all " + ConMiles(static_cast<std::uint64_t>(c.pedidos)) + " orders / a tenth of them",
           ConMiles(todas) + " / " + ConMiles(base));
  };
  const auto memoria = [&](long kib) {
    const double rss = static_cast<double>(kib) / kMiB;
    Figura("peak resident memory, the most of the runs", Fijo(rss, 2) + " MiB", "<= 6 MiB",
           rss <= 6.0);
  };

  std::printf("\nRejection letters to the screen, every key typed ahead\n");
  Figura("whole run", sp.segundos.Texto(3, " s"));
  Figura("  CPU of the program, user", sp.cpu_usuario.Texto(3, " s"));
  Figura("  CPU of the program, system", sp.cpu_sistema.Texto(3, " s"));
  Figura("handled orders per second",
         ConMiles(static_cast<std::uint64_t>(atendidos / sp.segundos.Mediana())));
  Figura("terminal bytes, in the program's writes",
         ConMiles(sp.bytes) + " B in " + ConMiles(sp.escrituras));
  Figura("order screens seen complete", ConMiles(sp.pantallas_adelantadas.pantallas) + " of " +
                                            ConMiles(static_cast<std::uint64_t>(c.Atendidos())));
  Figura("limit: every screen replayed", sp.limite.Texto(3, " s"));
  Figura("  its bytes, one write per key", ConMiles(sp.bytes_cada) + " B");
  Figura("throughput / that limit", sp.razon.Texto(3), ">= 1.5", sp.razon.Mediana() >= 1.5);
  Figura("its own output replayed", sp.propia.Texto(3, " s"));
  Figura("throughput / its own replay", sp.razon_propia.Texto(3));
  {
    const double n = por_orden(sp.llamadas, atendidos);
    Figura("system calls per handled order", Fijo(n, 2), "<= 1", n <= 1.005);
    std::printf("    by call, per handled order:\n");
    PorLlamada(sp.llamadas, atendidos);
  }
  asignaciones(sp.asignaciones, sp.asignaciones_base);
  memoria(sp.max_rss_kib);

  std::printf("\nRejection letters to the screen, one key at a time (every screen written)\n");
  {
    const MedidaPantallas& p = sp.pantallas;
    Figura("order screens seen complete",
           ConMiles(p.pantallas) + " of " + ConMiles(static_cast<std::uint64_t>(c.Atendidos())),
           "all", p.pantallas == static_cast<std::uint64_t>(c.Atendidos()));
    if (p.contadas > 0) {
      const double b = static_cast<double>(p.bytes) / static_cast<double>(p.contadas);
      const double v = static_cast<double>(p.visibles) / static_cast<double>(p.contadas);
      Figura("terminal bytes per order screen", Fijo(b, 1) + " B");
      Figura("UTF-8 bytes of its visible text", Fijo(v, 1) + " B");
      Figura("bytes written / visible text", Fijo(b / v, 3), "<= 1.3", b / v <= 1.3);
    }
  }
  std::printf("  key to screen, %s orders (%s handled), each run's median and 99th percentile:\n",
              ConMiles(static_cast<std::uint64_t>(decimo.conjunto.pedidos)).c_str(),
              ConMiles(static_cast<std::uint64_t>(decimo.conjunto.Atendidos())).c_str());
  Figura("  the program, median", sp.lat_mediana.Texto(1, " us"));
  Figura("  a trivial program, median", sp.triv_mediana.Texto(1, " us"));
  Figura("  program / trivial, median", sp.razon_mediana.Texto(3), "<= 1.25",
         sp.razon_mediana.Mediana() <= 1.25);
  Figura("  the program, 99th percentile", sp.lat_p99.Texto(1, " us"));
  Figura("  a trivial program, 99th percentile", sp.triv_p99.Texto(1, " us"));
  Figura("  program / trivial, 99th percentile", sp.razon_p99.Texto(3), "<= 1.25",
         sp.razon_p99.Mediana() <= 1.25);
  {
    const double n = por_orden(sp.llamadas_una, sp.atendidos_una);
    Figura("system calls per handled order", Fijo(n, 2), "<= 3", n <= 3.005);
    std::printf("    by call, per handled order:\n");
    PorLlamada(sp.llamadas_una, sp.atendidos_una);
  }

  std::printf("\nRejection letters to the printer (a file), every key typed ahead\n");
  Figura("whole run", im.segundos.Texto(3, " s"));
  Figura("  CPU of the program, user", im.cpu_usuario.Texto(3, " s"));
  Figura("  CPU of the program, system", im.cpu_sistema.Texto(3, " s"));
  Figura("handled orders per second",
         ConMiles(static_cast<std::uint64_t>(atendidos / im.segundos.Mediana())));
  Figura("limit: its output and printed lines replayed", im.limite.Texto(3, " s"));
  Figura("  in the program's writes to the printer", ConMiles(im.escrituras_papel));
  Figura("throughput / that limit", im.razon.Texto(3), ">= 0.8", im.razon.Mediana() >= 0.8);
  Figura("its screen output alone replayed", im.sin_papel.Texto(3, " s"));
  {
    const std::uint64_t esperadas = 12 * static_cast<std::uint64_t>(c.rechazados);
    Figura("printed lines", ConMiles(im.lineas_impresas) + " of " + ConMiles(esperadas), "all",
           im.lineas_impresas == esperadas);
    Figura("system calls per handled order", Fijo(por_orden(im.llamadas, atendidos), 2));
    // A refused order costs what any order costs in the screen run, plus
    // what the printer run spends beyond the screen run.
    const double por_rechazo =
        (static_cast<double>(Suma(im.llamadas)) - static_cast<double>(Suma(sp.llamadas))) /
            static_cast<double>(c.rechazados) +
        static_cast<double>(Suma(sp.llamadas)) / atendidos;
    Figura("system calls per refused order", Fijo(por_rechazo, 2), "<= 3", por_rechazo <= 3.005);
    std::printf("    by call, per handled order:\n");
    PorLlamada(im.llamadas, atendidos);
  }
  asignaciones(im.asignaciones, im.asignaciones_base);
  memoria(im.max_rss_kib);

  {
    const double necesita = static_cast<double>(bytes_enlace) / kEnlace;
    std::printf("\nA link of 1 MB/s, %s orders (%s keys) typed ahead, letters to the screen\n",
                ConMiles(static_cast<std::uint64_t>(enlace.conjunto.Atendidos())).c_str(),
                ConMiles(Banco::Teclas(enlace.conjunto.Atendidos(), '1').size()).c_str());
    Figura("the run, to the program's end", enlace_segundos.Texto(3, " s"));
    Figura("  terminal bytes it wrote", ConMiles(enlace_leidos) + " B");
    Figura("every screen: bytes", ConMiles(bytes_enlace) + " B");
    Figura("  the time the link needs for them", Fijo(necesita, 3) + " s");
    Figura("run / that time", enlace_razon.Texto(3), "< 0.1", enlace_razon.Mediana() < 0.1);
  }

  if (o.grande > 0) {
    std::printf("\n%s orders (%s handled), letters to the screen, typed ahead, one run\n",
                ConMiles(static_cast<std::uint64_t>(cg.pedidos)).c_str(),
                ConMiles(static_cast<std::uint64_t>(cg.Atendidos())).c_str());
    Figura("whole run", Fijo(grande.segundos, 3) + " s");
    Figura("handled orders per second",
           ConMiles(
               static_cast<std::uint64_t>(static_cast<double>(cg.Atendidos()) / grande.segundos)));
    const double rss = static_cast<double>(grande.max_rss_kib) / kMiB;
    Figura("peak resident memory", Fijo(rss, 2) + " MiB", "<= 6 MiB", rss <= 6.0);
    // Repeated runs of one size differ by a few pages, so growth within
    // 64 KiB counts as none.
    Figura("growth over the runs of " + ConMiles(static_cast<std::uint64_t>(c.pedidos)),
           std::to_string(grande.max_rss_kib - sp.max_rss_kib) + " KiB", "<= 64 KiB",
           grande.max_rss_kib <= sp.max_rss_kib + 64);
  }

  const double ma = Mediana(t_almacen) * 1000, mt = Mediana(t_trivial) * 1000;
  std::printf("\nStart (median of %d)\n", o.repeticiones);
  Figura("time to the first screen", Fijo(ma, 3) + " ms");
  Figura("start of a trivial program", Fijo(mt, 3) + " ms");
  Figura("difference", Fijo(ma - mt, 3) + " ms", "<= 2 ms", ma - mt <= 2.0);

  std::printf("\n%s\n", fallados == 0 ? "Every target met."
                                      : (std::to_string(fallados) + " target(s) missed.").c_str());
  return 0;
}

}  // namespace
}  // namespace rendimiento

int main(int argc, char** argv) {
  try {
    return rendimiento::Principal(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "almacen-medir: %s\n", e.what());
    return 1;
  }
}
