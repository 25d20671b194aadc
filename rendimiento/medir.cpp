// The benchmark of whole runs of almacen: makes the data sets, runs the
// release program in a pseudo-terminal with every key typed ahead (letters
// once on the screen and once on the printer, a file, and a run of a
// million orders), with its keys one at a time (against a trivial program
// that answers each key with the same bytes), and over a slow link with
// the keys sent at a set rate, and prints each figure next to its target.
// Timed runs come in pairs, the program and then its floor (almacen-suelo,
// which does only the run's unavoidable work and leaves the same files,
// letters and screen, checked after every pair); each time is the median
// of the pairs, with their spread beside it.
//
// Usage: almacen-medir --almacen BIN --suelo BIN --trivial BIN --repetidor BIN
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
  std::string almacen, suelo, trivial, repetidor, lanzador, cuenta, trabajo;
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
    else if (a == "--suelo")
      o.suelo = v;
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
  if (o.almacen.empty() || o.suelo.empty() || o.trivial.empty() || o.repetidor.empty() ||
      o.lanzador.empty() || o.cuenta.empty() || o.trabajo.empty())
    throw std::runtime_error(
        "--almacen, --suelo, --trivial, --repetidor, --lanzador, --cuenta and --trabajo are "
        "required");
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

// One figure over the paired runs: its median, with the spread (the least
// and the most) beside it.
struct Serie {
  std::vector<double> v;
  void Poner(double x) { v.push_back(x); }
  double Mediana() const { return rendimiento::Mediana(v); }
  std::string Texto(int decimales, const char* unidad = "") const {
    const auto [menor, mayor] = std::minmax_element(v.begin(), v.end());
    return Fijo(Mediana(), decimales) + unidad + " (" + Fijo(*menor, decimales) + "-" +
           Fijo(*mayor, decimales) + ")";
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

// The program and its floor on the same data, one after the other, each
// from a folder as the first run finds it; what the floor left (the new
// stock, the supply letters, the printed letters, the screen, the names of
// the history's kept files) is held to what the program left, byte for
// byte.
struct Par {
  Resultado programa, suelo;
};

void Guardar(const std::string& de, const std::string& a) {
  std::filesystem::copy_file(de, a, std::filesystem::copy_options::overwrite_existing);
}

// The names of the history's kept files: the SHA-256 of the stock before
// and after and of the orders, so the same names say the same hashes.
std::vector<std::string> Conservados(const Datos& d) {
  std::vector<std::string> n;
  for (const auto& e : std::filesystem::directory_iterator(d.dir + "/.Almacen.copias"))
    n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

Par CorrerPar(Banco& banco, const Datos& d, char destino, const char* que) {
  const Opciones& o = banco.o();
  const std::string guardado = o.trabajo + "/programa-";
  Lanzamiento l = banco.Preparar(d, destino);
  l.captura = o.trabajo + "/otra.bin";
  Par p;
  p.programa = banco.Correr(l, que);
  const std::vector<std::string> conservados = Conservados(d);
  for (const char* f : {"Almacen.dat", "Aprovisi.dat"}) Guardar(d.dir + "/" + f, guardado + f);
  Exigir(std::rename(banco.impresora().c_str(), (guardado + "impresora.txt").c_str()) == 0,
         "cannot keep the printed output");
  Lanzamiento s = banco.Preparar(d, destino, {o.suelo});
  s.captura = o.trabajo + "/suelo.bin";
  p.suelo = banco.Correr(s, "its floor");
  for (const char* f : {"Almacen.dat", "Aprovisi.dat"})
    Exigir(MismoContenido(d.dir + "/" + f, guardado + f),
           std::string("the floor's ") + f + " differs from the program's");
  Exigir(MismoContenido(banco.impresora(), guardado + "impresora.txt"),
         "the floor printed other bytes than the program");
  Exigir(PantallaFinal(l.captura) == PantallaFinal(s.captura),
         "the floor left another screen than the program");
  Exigir(Conservados(d) == conservados, "the floor kept other files than the program");
  return p;
}

// One case typed ahead: the program against its floor, paired runs.
struct Adelantado {
  Serie segundos, cpu_usuario, cpu_sistema, suelo, razon;
  long max_rss_kib = 0, suelo_rss_kib = 0;
  std::map<std::string, std::uint64_t> llamadas;
  std::uint64_t asignaciones = 0, asignaciones_base = 0;
};

void Emparejar(Banco& banco, const Datos& d, char destino, int veces, Adelantado& a) {
  for (int vez = 0; vez < veces; ++vez) {
    const Par p = CorrerPar(banco, d, destino, "timed run, typed ahead");
    a.segundos.Poner(p.programa.segundos);
    a.cpu_usuario.Poner(p.programa.cpu_usuario);
    a.cpu_sistema.Poner(p.programa.cpu_sistema);
    a.suelo.Poner(p.suelo.segundos);
    a.razon.Poner(p.programa.segundos / p.suelo.segundos);
    a.max_rss_kib = std::max(a.max_rss_kib, p.programa.max_rss_kib);
    a.suelo_rss_kib = std::max(a.suelo_rss_kib, p.suelo.max_rss_kib);
  }
}

struct Conjuntos {
  Datos datos;
  // A tenth of the orders: what allocations the program makes per order
  // shows in the difference between the two runs. It also serves the runs
  // one key at a time.
  Datos decimo;
  Datos enlace;  // the slow link: 1,000 handled orders
  double atendidos = 0;
};

Conjuntos HacerConjuntos(const Opciones& o) {
  std::fprintf(stderr, "Making the data sets in %s\n", o.trabajo.c_str());
  Conjuntos c{HacerDatos(o.trabajo, o.pedidos), HacerDatos(o.trabajo, o.pedidos / 10),
              HacerDatos(o.trabajo, 1000000, 1000)};
  c.atendidos = static_cast<double>(c.datos.conjunto.Atendidos());
  return c;
}

// ---- Letters to the screen, typed ahead ----

struct EnPantalla {
  Adelantado a;
  std::uint64_t escrituras = 0, bytes = 0;  // the program's, to the terminal
  MedidaPantallas adelantadas;
  // The run that writes every screen (its keys one at a time), replayed.
  std::uint64_t bytes_cada = 0;
  Serie cada, razon_cada;
};

EnPantalla MedirPantalla(Banco& banco, const Conjuntos& c) {
  const Opciones& o = banco.o();
  std::fprintf(stderr, "Rejection letters to the screen:\n");
  EnPantalla sp;
  const std::string captura = o.trabajo + "/salida-1.bin";
  const Banco::Rastro rastro = banco.Rastrear(c.datos, '1', captura);
  sp.a.llamadas = rastro.llamadas;
  for (std::int32_t t : rastro.escrituras) {
    Exigir(t > 0, "a write to the printer in the screen run");
    sp.bytes += static_cast<std::uint64_t>(t);
    ++sp.escrituras;
  }
  Exigir(sp.bytes == Tamano(captura), "the writes seen by strace do not add up to the output");
  sp.adelantadas = MedirPantallas(captura);

  const std::string cada = o.trabajo + "/cada-1.bin", tramos = o.trabajo + "/tramos-1.bin";
  {
    Lanzamiento l = banco.Preparar(c.datos, '1');
    l.lanzador.clear();
    l.captura = cada;
    const UnaAUna u = banco.CorrerUnaAUna(l, "every screen, one key at a time");
    EscribirTamanos(tramos, u.tramos);
    sp.bytes_cada = u.resultado.bytes;
  }
  Emparejar(banco, c.datos, '1', o.veces, sp.a);
  for (int vez = 0; vez < o.veces; ++vez) {
    const std::string otra = o.trabajo + "/otra.bin";
    const Resultado r = banco.Correr(Repeticion(o, {cada, tramos}, otra), "replay of every screen");
    Exigir(MismoContenido(cada, otra), "the replay did not carry the same bytes");
    sp.cada.Poner(r.segundos);
    sp.razon_cada.Poner(r.segundos / sp.a.segundos.v[static_cast<std::size_t>(vez)]);
  }
  sp.a.asignaciones = banco.Asignaciones(c.datos, '1');
  sp.a.asignaciones_base = banco.Asignaciones(c.decimo, '1');
  return sp;
}

// ---- One key at a time ----

struct TeclaATecla {
  // The calls of the run of a tenth of the orders and of the run of the
  // slow link's 1,000 handled orders: their difference is what handling an
  // order costs, without what a run costs once (the start, the load, the
  // history).
  std::map<std::string, std::uint64_t> llamadas, llamadas_mil;
  double atendidos = 0, atendidos_mil = 0;
  MedidaPantallas pantallas;
  // Key to screen, each run's median and 99th percentile, and the CPU per
  // handled order: the program's, the trivial one's, their ratio.
  Serie lat_mediana, lat_p99, triv_mediana, triv_p99, razon_mediana, razon_p99;
  Serie cpu, triv_cpu, razon_cpu;
};

void LatenciaYCpu(Banco& banco, const Datos& decimo, TeclaATecla& t) {
  const Opciones& o = banco.o();
  const std::string otra = o.trabajo + "/otra.bin";
  const std::string cada = o.trabajo + "/cada-decimo.bin";
  const std::string tramos = o.trabajo + "/tramos-decimo.bin";
  for (int vez = 0; vez < o.veces; ++vez) {
    Lanzamiento l = banco.Preparar(decimo, '1');
    l.captura = vez == 0 ? cada : otra;
    const UnaAUna u = banco.CorrerUnaAUna(l, "key to screen, one key at a time");
    if (vez == 0) EscribirTamanos(tramos, u.tramos);
    Lanzamiento r = Repeticion(o, {"--responde", cada, tramos}, otra);
    r.teclas = l.teclas;
    banco.Medir(r);
    const UnaAUna v = banco.CorrerUnaAUna(r, "the same with a trivial program");
    Exigir(MismoContenido(cada, otra), "the trivial program did not carry the same bytes");
    const double m = Mediana(u.latencias), p = Percentil(u.latencias, 0.99);
    const double tm = Mediana(v.latencias), tp = Percentil(v.latencias, 0.99);
    t.lat_mediana.Poner(m * 1e6);
    t.lat_p99.Poner(p * 1e6);
    t.triv_mediana.Poner(tm * 1e6);
    t.triv_p99.Poner(tp * 1e6);
    t.razon_mediana.Poner(m / tm);
    t.razon_p99.Poner(p / tp);
    const auto cpu = [&](const Resultado& x) {
      return (x.cpu_usuario + x.cpu_sistema) / t.atendidos * 1e6;
    };
    t.cpu.Poner(cpu(u.resultado));
    t.triv_cpu.Poner(cpu(v.resultado));
    t.razon_cpu.Poner(cpu(u.resultado) / cpu(v.resultado));
  }
}

TeclaATecla MedirTeclaATecla(Banco& banco, const Conjuntos& c) {
  std::fprintf(stderr, "One key at a time:\n");
  TeclaATecla t;
  t.atendidos = static_cast<double>(c.decimo.conjunto.Atendidos());
  t.atendidos_mil = static_cast<double>(c.enlace.conjunto.Atendidos());
  const std::string otra = banco.o().trabajo + "/otra.bin";
  t.llamadas = banco.Rastrear(c.decimo, '1', otra, true).llamadas;
  t.llamadas_mil = banco.Rastrear(c.enlace, '1', otra, true).llamadas;
  t.pantallas = MedirPantallas(banco.o().trabajo + "/cada-1.bin");
  LatenciaYCpu(banco, c.decimo, t);
  return t;
}

// ---- Letters to the printer, typed ahead ----

struct EnImpresora {
  Adelantado a;
  std::uint64_t lineas_impresas = 0, escrituras_papel = 0;
};

EnImpresora MedirImpresora(Banco& banco, const Conjuntos& c) {
  const Opciones& o = banco.o();
  std::fprintf(stderr, "Rejection letters to the printer:\n");
  EnImpresora im;
  const Banco::Rastro rastro = banco.Rastrear(c.datos, '2', o.trabajo + "/salida-2.bin");
  im.a.llamadas = rastro.llamadas;
  for (std::int32_t t : rastro.escrituras)
    if (t < 0) ++im.escrituras_papel;
  im.lineas_impresas = ContarLineas(banco.impresora());
  Emparejar(banco, c.datos, '2', o.veces, im.a);
  im.a.asignaciones = banco.Asignaciones(c.datos, '2');
  im.a.asignaciones_base = banco.Asignaciones(c.decimo, '2');
  return im;
}

// ---- A slow link, keys at a set rate ----

constexpr double kEnlace = 1e6;   // bytes per second
constexpr double kTeclas = 5000;  // keys per second

struct Enlace {
  Serie programa, suelo, razon;
  std::uint64_t bytes = 0, bytes_cada = 0;
};

Enlace MedirEnlace(Banco& banco, const Conjuntos& c) {
  std::fprintf(stderr, "A link of 1 MB/s, keys at %.0f a second:\n", kTeclas);
  Enlace e;
  Lanzamiento l = banco.Preparar(c.enlace, '1');
  l.lanzador.clear();
  e.bytes_cada = banco.CorrerUnaAUna(l, "every screen, one key at a time").resultado.bytes;
  const auto correr = [&](std::vector<std::string> argv, const char* que) {
    Lanzamiento s = banco.Preparar(c.enlace, '1', std::move(argv));
    s.lanzador.clear();
    std::fprintf(stderr, "  %s...\n", que);
    const Resultado r = EjecutarEnlaceLento(s, kEnlace, kTeclas);
    Banco::Comprobar(r, s, que);
    std::fprintf(stderr, "    %.3f s\n", r.segundos);
    return r;
  };
  for (int vez = 0; vez < banco.o().veces; ++vez) {
    const Resultado p = correr({}, "the slow link");
    const Resultado s = correr({banco.o().suelo}, "its floor");
    e.programa.Poner(p.segundos);
    e.suelo.Poner(s.segundos);
    e.razon.Poner(p.segundos / s.segundos);
    e.bytes = std::max(e.bytes, p.bytes);
  }
  return e;
}

// ---- A million orders; memory without the history; the start ----

struct Grande {
  Conjunto conjunto;
  Adelantado a;
};

Grande MedirGrande(Banco& banco) {
  const Opciones& o = banco.o();
  Grande g;
  if (o.grande <= 0) return g;
  std::fprintf(stderr, "A run of %s orders, letters to the screen:\n",
               ConMiles(static_cast<std::uint64_t>(o.grande)).c_str());
  const Datos dg = HacerDatos(o.trabajo, o.grande);
  g.conjunto = dg.conjunto;
  Emparejar(banco, dg, '1', o.veces, g.a);
  return g;
}

// A stock file that leads to a device keeps no history: the same orders,
// keys and letters, the run's memory without SQLite's work.
long MemoriaSinHistoria(Banco& banco, const Datos& d, char destino) {
  Lanzamiento l = banco.Preparar(d, destino);
  ::unlink((d.dir + "/Almacen.dat").c_str());
  Exigir(::symlink("/dev/null", (d.dir + "/Almacen.dat").c_str()) == 0, "cannot link /dev/null");
  l.captura = banco.o().trabajo + "/otra.bin";
  const long kib = banco.Correr(l, "a run without the history").max_rss_kib;
  ::unlink((d.dir + "/Almacen.dat").c_str());
  return kib;
}

struct Arranque {
  double almacen_ms = 0, trivial_ms = 0;
};

Arranque MedirArranque(Banco& banco, const Datos& d) {
  const Opciones& o = banco.o();
  std::fprintf(stderr, "Time to the first screen, %d starts each...\n", o.repeticiones);
  std::vector<double> t_almacen, t_trivial;
  for (int i = 0; i < o.repeticiones; ++i) {
    Lanzamiento a = banco.Preparar(d, '1');
    a.teclas.clear();
    a.lanzador.clear();
    t_almacen.push_back(TiempoHastaTexto(a, "para continuar . . ."));
    Lanzamiento t;
    t.argv = {o.trivial};
    t.entorno = {"PATH=/usr/bin:/bin"};
    t_trivial.push_back(TiempoHastaTexto(t, "listo"));
  }
  return {Mediana(t_almacen) * 1000, Mediana(t_trivial) * 1000};
}

// ---- The report ----

void Cabecera(const Opciones& o, const Conjunto& c) {
  std::printf("almacen benchmark: %d products, %d clients, %s orders\n", MaxProductos, kClientes,
              ConMiles(static_cast<std::uint64_t>(c.pedidos)).c_str());
  std::printf("  %s handled (%s accepted, %s refused), %s passed over (code outside 1..100)\n",
              ConMiles(static_cast<std::uint64_t>(c.Atendidos())).c_str(),
              ConMiles(static_cast<std::uint64_t>(c.aceptados)).c_str(),
              ConMiles(static_cast<std::uint64_t>(c.rechazados)).c_str(),
              ConMiles(static_cast<std::uint64_t>(c.pasados)).c_str());
  std::printf(
      "  pseudo-terminal 80 x 25, LANG=C.UTF-8; each time is the median of %d paired runs\n"
      "  (the program, then its floor), the spread (least-most) in brackets; the floor\n"
      "  (almacen-suelo) does only the run's unavoidable work, with the same output\n",
      o.veces);
  // Other work on the machine slows the runs down; say how much there was.
  std::ifstream carga("/proc/loadavg");
  double uno = 0;
  carga >> uno;
  std::printf("  %ld CPUs, load average %.1f at the end\n", ::sysconf(_SC_NPROCESSORS_ONLN), uno);
}

void Memoria(long kib, const char* que, double tope) {
  const double rss = static_cast<double>(kib) / kMiB;
  Figura(que, Fijo(rss, 2) + " MiB", "<= " + Fijo(tope, 0) + " MiB", rss <= tope);
}

void Asignaciones(const Adelantado& a, const Conjuntos& c) {
  // Fewer than one per hundred orders is start-up cost that happened to
  // land later, such as a buffer that grew once more; not a per-order cost.
  const double n =
      (static_cast<double>(a.asignaciones) - static_cast<double>(a.asignaciones_base)) /
      (c.atendidos - static_cast<double>(c.decimo.conjunto.Atendidos()));
  Figura("heap allocations per handled order", Fijo(n, 4), "0", n < 0.01);
  Figura("  all " + ConMiles(static_cast<std::uint64_t>(c.datos.conjunto.pedidos)) +
             " orders / a tenth of them",
         ConMiles(a.asignaciones) + " / " + ConMiles(a.asignaciones_base));
}

// The run against its floor, with the target of 3 times it.
void ContraSuelo(const Adelantado& a, double atendidos) {
  Figura("whole run", a.segundos.Texto(3, " s"));
  Figura("  CPU of the program, user", a.cpu_usuario.Texto(3, " s"));
  Figura("  CPU of the program, system", a.cpu_sistema.Texto(3, " s"));
  Figura("handled orders per second",
         ConMiles(static_cast<std::uint64_t>(atendidos / a.segundos.Mediana())));
  Figura("its floor", a.suelo.Texto(4, " s"));
  Figura("run / floor", a.razon.Texto(2), "<= 3", a.razon.Mediana() <= 3.0);
}

void InformarPantalla(const EnPantalla& sp, const Conjuntos& c) {
  std::printf("\nRejection letters to the screen, every key typed ahead\n");
  ContraSuelo(sp.a, c.atendidos);
  Figura("terminal bytes, in the program's writes",
         ConMiles(sp.bytes) + " B in " + ConMiles(sp.escrituras));
  Figura("order screens seen complete",
         ConMiles(sp.adelantadas.pantallas) + " of " +
             ConMiles(static_cast<std::uint64_t>(c.datos.conjunto.Atendidos())));
  Figura("every screen replayed (not a floor)", sp.cada.Texto(3, " s"));
  Figura("  its bytes, one write per key", ConMiles(sp.bytes_cada) + " B");
  Figura("  that replay / the run", sp.razon_cada.Texto(2));
  const double n = static_cast<double>(Suma(sp.a.llamadas)) / c.atendidos;
  Figura("system calls per handled order", Fijo(n, 2));
  std::printf("    by call, per handled order:\n");
  PorLlamada(sp.a.llamadas, c.atendidos);
  Asignaciones(sp.a, c);
  Memoria(sp.a.max_rss_kib, "peak resident memory, the history included", 6);
}

void InformarTeclaATecla(const TeclaATecla& t, const Conjuntos& c) {
  std::printf("\nRejection letters to the screen, one key at a time (every screen written)\n");
  const MedidaPantallas& p = t.pantallas;
  Figura("order screens seen complete",
         ConMiles(p.pantallas) + " of " +
             ConMiles(static_cast<std::uint64_t>(c.datos.conjunto.Atendidos())),
         "all", p.pantallas == static_cast<std::uint64_t>(c.datos.conjunto.Atendidos()));
  if (p.contadas > 0) {
    const double b = static_cast<double>(p.bytes) / static_cast<double>(p.contadas);
    const double v = static_cast<double>(p.visibles) / static_cast<double>(p.contadas);
    Figura("terminal bytes per order screen", Fijo(b, 1) + " B");
    Figura("bytes written / visible text", Fijo(b / v, 3), "<= 1.3", b / v <= 1.3);
  }
  std::printf(
      "  %s orders (%s handled), against a trivial program that answers each key\n"
      "  with the same bytes; each run's median and 99th percentile:\n",
      ConMiles(static_cast<std::uint64_t>(c.decimo.conjunto.pedidos)).c_str(),
      ConMiles(static_cast<std::uint64_t>(t.atendidos)).c_str());
  Figura("  key to screen, the program, median", t.lat_mediana.Texto(1, " us"));
  Figura("  the trivial program, median", t.triv_mediana.Texto(1, " us"));
  Figura("  program / trivial, median", t.razon_mediana.Texto(3), "<= 1.1",
         t.razon_mediana.Mediana() <= 1.1);
  Figura("  key to screen, the program, 99th pct.", t.lat_p99.Texto(1, " us"));
  Figura("  the trivial program, 99th percentile", t.triv_p99.Texto(1, " us"));
  Figura("  program / trivial, 99th percentile", t.razon_p99.Texto(3), "<= 1.1",
         t.razon_p99.Mediana() <= 1.1);
  Figura("  CPU per handled order, the program", t.cpu.Texto(2, " us"));
  Figura("  the trivial program", t.triv_cpu.Texto(2, " us"));
  Figura("  program / trivial", t.razon_cpu.Texto(2), "<= 1.5", t.razon_cpu.Mediana() <= 1.5);
  const double todas = static_cast<double>(Suma(t.llamadas));
  const double n = (todas - static_cast<double>(Suma(t.llamadas_mil))) /
                   (t.atendidos - t.atendidos_mil);
  Figura("system calls per handled order", Fijo(n, 2), "<= 3", n <= 3.005);
  Figura("  over the runs of " + ConMiles(static_cast<std::uint64_t>(t.atendidos)) + " and " +
             ConMiles(static_cast<std::uint64_t>(t.atendidos_mil)) + " handled orders",
         ConMiles(Suma(t.llamadas)) + " / " + ConMiles(Suma(t.llamadas_mil)));
  Figura("  all the run's calls / its handled orders", Fijo(todas / t.atendidos, 2));
  std::printf("    by call, all the run's per handled order:\n");
  PorLlamada(t.llamadas, t.atendidos);
}

void InformarImpresora(const EnImpresora& im, const EnPantalla& sp, const Conjuntos& c) {
  std::printf("\nRejection letters to the printer (a file), every key typed ahead\n");
  ContraSuelo(im.a, c.atendidos);
  const double rechazados = static_cast<double>(c.datos.conjunto.rechazados);
  const auto por_carta = [&](const Serie& con, const Serie& sin) {
    return Fijo((con.Mediana() - sin.Mediana()) / rechazados * 1e6, 2) + " us";
  };
  Figura("the printer's cost per refused order", por_carta(im.a.segundos, sp.a.segundos));
  Figura("  the floor's", por_carta(im.a.suelo, sp.a.suelo));
  Figura("  in the program's writes to the printer", ConMiles(im.escrituras_papel));
  const std::uint64_t esperadas = 12 * static_cast<std::uint64_t>(c.datos.conjunto.rechazados);
  Figura("printed lines", ConMiles(im.lineas_impresas) + " of " + ConMiles(esperadas), "all",
         im.lineas_impresas == esperadas);
  Figura("system calls per handled order",
         Fijo(static_cast<double>(Suma(im.a.llamadas)) / c.atendidos, 2));
  std::printf("    by call, per handled order:\n");
  PorLlamada(im.a.llamadas, c.atendidos);
  Asignaciones(im.a, c);
  Memoria(im.a.max_rss_kib, "peak resident memory, the history included", 6);
}

void InformarEnlace(const Enlace& e, const Conjuntos& c) {
  std::printf("\nA link of 1 MB/s, %s orders, keys sent at %s a second, letters to the screen\n",
              ConMiles(static_cast<std::uint64_t>(c.enlace.conjunto.Atendidos())).c_str(),
              ConMiles(static_cast<std::uint64_t>(kTeclas)).c_str());
  Figura("the run, to the program's end", e.programa.Texto(3, " s"));
  Figura("its floor (it ends with the last key)", e.suelo.Texto(3, " s"));
  Figura("run / floor", e.razon.Texto(2));
  Figura("terminal bytes the program wrote", ConMiles(e.bytes) + " B");
  Figura("  every screen's bytes", ConMiles(e.bytes_cada) + " B");
}

void InformarGrande(const Grande& g, const EnPantalla& sp, long sin_historia) {
  if (g.conjunto.pedidos > 0) {
    std::printf("\n%s orders (%s handled), letters to the screen, typed ahead\n",
                ConMiles(static_cast<std::uint64_t>(g.conjunto.pedidos)).c_str(),
                ConMiles(static_cast<std::uint64_t>(g.conjunto.Atendidos())).c_str());
    ContraSuelo(g.a, static_cast<double>(g.conjunto.Atendidos()));
    Memoria(g.a.max_rss_kib, "peak resident memory, the history included", 6);
    // Repeated runs of one size differ by a few pages, so growth within
    // 64 KiB counts as none.
    Figura("growth over the runs of a tenth as many",
           std::to_string(g.a.max_rss_kib - sp.a.max_rss_kib) + " KiB", "<= 64 KiB",
           g.a.max_rss_kib <= sp.a.max_rss_kib + 64);
  }
  std::printf("\nMemory\n");
  Memoria(std::max({sp.a.max_rss_kib, g.a.max_rss_kib}), "peak resident memory, every case", 6);
  Memoria(sin_historia, "without the history (the stock a device)", 4);
  Figura("the floor's, the most of its runs",
         Fijo(static_cast<double>(std::max(sp.a.suelo_rss_kib, g.a.suelo_rss_kib)) / kMiB, 2) +
             " MiB");
}

void InformarArranque(const Arranque& a, int repeticiones) {
  std::printf("\nStart (median of %d)\n", repeticiones);
  Figura("time to the first screen", Fijo(a.almacen_ms, 3) + " ms");
  Figura("a C program's first line", Fijo(a.trivial_ms, 3) + " ms");
  Figura("difference", Fijo(a.almacen_ms - a.trivial_ms, 3) + " ms", "<= 1.5 ms",
         a.almacen_ms - a.trivial_ms <= 1.5);
}

int Principal(int argc, char** argv) {
  Banco banco(LeerOpciones(argc, argv));
  const Opciones& o = banco.o();
  CrearDirectorio(o.trabajo);
  const Conjuntos c = HacerConjuntos(o);
  const EnPantalla sp = MedirPantalla(banco, c);
  const TeclaATecla t = MedirTeclaATecla(banco, c);
  const EnImpresora im = MedirImpresora(banco, c);
  const Enlace e = MedirEnlace(banco, c);
  const Grande g = MedirGrande(banco);
  const long sin_historia = MemoriaSinHistoria(banco, c.datos, '1');
  const Arranque a = MedirArranque(banco, c.datos);

  Cabecera(o, c.datos.conjunto);
  InformarPantalla(sp, c);
  InformarTeclaATecla(t, c);
  InformarImpresora(im, sp, c);
  InformarEnlace(e, c);
  InformarGrande(g, sp, sin_historia);
  InformarArranque(a, o.repeticiones);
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
