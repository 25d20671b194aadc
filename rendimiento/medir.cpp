// The benchmark of whole runs of almacen: makes the data set, runs the
// release program in a pseudo-terminal with every key typed ahead, once
// with rejection letters on the screen and once on the printer (a file),
// and prints each figure next to its target.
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
  int veces = 3;  // timed runs and replays; the fastest of each counts
};

Opciones LeerOpciones(int argc, char** argv) {
  Opciones o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
    const std::string v = argv[++i];
    if (a == "--almacen") o.almacen = v;
    else if (a == "--trivial") o.trivial = v;
    else if (a == "--repetidor") o.repetidor = v;
    else if (a == "--lanzador") o.lanzador = v;
    else if (a == "--cuenta") o.cuenta = v;
    else if (a == "--trabajo") o.trabajo = v;
    else if (a == "--strace") o.strace = v;
    else if (a == "--pedidos") o.pedidos = std::stoll(v);
    else if (a == "--grande") o.grande = std::stoll(v);
    else if (a == "--repeticiones") o.repeticiones = std::stoi(v);
    else if (a == "--veces") o.veces = std::max(1, std::stoi(v));
    else throw std::runtime_error("unknown option " + a);
  }
  if (o.almacen.empty() || o.trivial.empty() || o.repetidor.empty() || o.lanzador.empty() ||
      o.cuenta.empty() || o.trabajo.empty())
    throw std::runtime_error("--almacen, --trivial, --repetidor, --lanzador, --cuenta and --trabajo are required");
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
  f.write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size() * sizeof t[0]));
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

Datos HacerDatos(const std::string& trabajo, std::int64_t pedidos) {
  Datos d;
  d.dir = trabajo + "/pedidos-" + std::to_string(pedidos);
  CrearDirectorio(d.dir);
  EscribirClientes(d.dir);
  d.conjunto = EscribirPedidos(d.dir, pedidos);
  return d;
}

class Banco {
 public:
  explicit Banco(Opciones o) : o_(std::move(o)) {}

  // The two Enters before the menu, the menu key, one Enter per handled
  // order, and the three waits after the orders.
  static std::string Teclas(std::int64_t atendidos, char destino) {
    return std::string("\r\r") + destino + std::string(static_cast<std::size_t>(atendidos + 3), '\r');
  }

  Lanzamiento Preparar(const Datos& d, char destino, std::vector<std::string> argv = {}) {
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
    if (DescribirEstado(r.estado) != "exit 0")
      throw std::runtime_error(std::string(que) + ": the run ended with " + DescribirEstado(r.estado));
    if (r.teclas_enviadas != l.teclas.size())
      throw std::runtime_error(std::string(que) + ": keys left untyped");
    std::fprintf(stderr, "    %.3f s\n", r.segundos);
    return r;
  }

  // A run under strace: the calls by name for the whole run, and the
  // run's writes to the terminal and to the printer file in order, as the
  // replay takes them (n > 0 on the terminal, n < 0 on the printer). The
  // terminal's bytes go to `captura`.
  struct Rastro {
    std::map<std::string, std::uint64_t> llamadas;
    std::vector<std::int32_t> escrituras;
  };
  Rastro Rastrear(const Datos& d, char destino, const std::string& captura) {
    const std::string salida = o_.trabajo + "/strace-" + destino + ".txt";
    Lanzamiento l = Preparar(d, destino, {o_.strace, "-f", "-C", "-s", "0", "-o", salida, "--", o_.almacen});
    l.captura = captura;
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
        if (igual == std::string::npos || !std::isdigit(static_cast<unsigned char>(linea[igual + 3])))
          continue;
        const std::string resultado = linea.substr(igual + 3, linea.find(' ', igual + 3) - igual - 3);
        if (linea.find(" openat(") != std::string::npos && linea.find("\"" + impresora_ + "\"") != std::string::npos)
          fd_impresora = resultado;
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
      if (t.size() < 5 || t.back() == "total" || t[0].find_first_not_of("0123456789.") != std::string::npos)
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
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

int fallados = 0;

void Figura(const std::string& que, const std::string& valor, const std::string& objetivo = "",
            int cumple = -1) {
  std::printf("  %-46s %18s", que.c_str(), valor.c_str());
  if (!objetivo.empty()) std::printf("   target %-10s %s", objetivo.c_str(), cumple ? "met" : "MISSED");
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

struct PorDestino {
  Resultado corrida, repeticion;
  Resultado con_papel;  // the replay with the printer's writes too
  MedidaPantallas pantallas;
  std::map<std::string, std::uint64_t> llamadas;
  std::uint64_t asignaciones = 0, asignaciones_base = 0;
  std::uint64_t lineas_impresas = 0;
  std::uint64_t escrituras = 0;  // the program's writes to the terminal
};

int Principal(int argc, char** argv) {
  Banco banco(LeerOpciones(argc, argv));
  const Opciones& o = banco.o();
  CrearDirectorio(o.trabajo);

  std::fprintf(stderr, "Making the data sets in %s\n", o.trabajo.c_str());
  const Datos datos = HacerDatos(o.trabajo, o.pedidos);
  // A tenth of the orders: what allocations the program makes per order
  // shows in the difference between the two runs.
  const Datos decimo = HacerDatos(o.trabajo, o.pedidos / 10);
  const Conjunto& c = datos.conjunto;
  const double atendidos = static_cast<double>(c.Atendidos());

  std::map<char, PorDestino> medidas;
  for (const char destino : {'1', '2'}) {
    PorDestino& m = medidas[destino];
    std::fprintf(stderr, "Rejection letters to the %s:\n", destino == '1' ? "screen" : "printer");
    // The run under strace gives the calls and the program's own writes;
    // the replay writes the same bytes in the same writes.
    const std::string captura = o.trabajo + "/salida-" + destino + ".bin";
    const std::string impreso = o.trabajo + "/impreso-" + destino + ".bin";
    const std::string escrituras = o.trabajo + "/escrituras-" + destino + ".bin";
    const Banco::Rastro rastro = banco.Rastrear(datos, destino, captura);
    if (std::rename(banco.impresora().c_str(), impreso.c_str()) != 0)
      throw std::runtime_error("cannot keep the printed output");
    m.llamadas = rastro.llamadas;
    EscribirTamanos(escrituras, rastro.escrituras);
    std::uint64_t en_pantalla = 0, en_impresora = 0;
    for (std::int32_t t : rastro.escrituras) {
      if (t > 0) {
        en_pantalla += static_cast<std::uint64_t>(t);
        ++m.escrituras;
      } else {
        en_impresora += static_cast<std::uint64_t>(-t);
      }
    }
    if (en_pantalla != Tamano(captura) || en_impresora != Tamano(impreso))
      throw std::runtime_error("the writes seen by strace do not add up to the output");
    m.lineas_impresas = ContarLineas(impreso);

    // Other work on the machine only ever slows a run down, so the fastest
    // of a few runs, and of a few replays, is the one that counts.
    const std::string otra = o.trabajo + "/otra.bin";
    for (int vez = 0; vez < o.veces; ++vez) {
      Lanzamiento l = banco.Preparar(datos, destino);
      l.captura = otra;
      const Resultado corrida = banco.Correr(l, "timed run");
      if (!MismoContenido(captura, otra) || !MismoContenido(impreso, banco.impresora()))
        throw std::runtime_error("two runs on the same data wrote different bytes");
      if (vez == 0 || corrida.segundos < m.corrida.segundos) m.corrida = corrida;

      Lanzamiento r;
      r.argv = {o.repetidor, captura, escrituras};
      r.entorno = {"PATH=/usr/bin:/bin"};
      r.captura = otra;
      banco.Medir(r);
      const Resultado repeticion = banco.Correr(r, "replay of its output");
      if (!MismoContenido(captura, otra))
        throw std::runtime_error("the replay did not carry the same bytes");
      if (vez == 0 || repeticion.segundos < m.repeticion.segundos) m.repeticion = repeticion;

      if (destino == '2') {
        // Also with the printed lines, each its own write to a file.
        const std::string papel = o.trabajo + "/papel.txt";
        r.argv = {o.repetidor, captura, escrituras, impreso, papel};
        const Resultado con_papel = banco.Correr(r, "replay with the printed lines");
        if (!MismoContenido(impreso, papel))
          throw std::runtime_error("the replay did not print the same bytes");
        if (vez == 0 || con_papel.segundos < m.con_papel.segundos) m.con_papel = con_papel;
      }
    }

    if (destino == '1') {
      std::fprintf(stderr, "  reading the screens...\n");
      m.pantallas = MedirPantallas(captura);
    }
    m.asignaciones = banco.Asignaciones(datos, destino);
    m.asignaciones_base = banco.Asignaciones(decimo, destino);
  }

  Resultado grande;
  Conjunto cg;
  if (o.grande > 0) {
    std::fprintf(stderr, "A run of %s orders, letters to the screen:\n", ConMiles(static_cast<std::uint64_t>(o.grande)).c_str());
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
  std::printf("  pseudo-terminal 80 x 25, every key typed ahead, LANG=C.UTF-8\n");
  {
    // Other work on the machine slows the runs down; say how much there was.
    std::ifstream carga("/proc/loadavg");
    double uno = 0;
    carga >> uno;
    std::printf("  %ld CPUs, load average %.1f at the end\n", ::sysconf(_SC_NPROCESSORS_ONLN), uno);
  }

  const PorDestino& sp = medidas['1'];
  for (const char destino : {'1', '2'}) {
    const PorDestino& m = medidas[destino];
    std::printf("\nRejection letters to the %s\n",
                destino == '1' ? "screen" : "printer (a file)");
    Figura("whole run, fastest of " + std::to_string(o.veces), Fijo(m.corrida.segundos, 3) + " s");
    Figura("  CPU of the program, user + system", Fijo(m.corrida.cpu_usuario, 3) + " + " +
                                                      Fijo(m.corrida.cpu_sistema, 3) + " s");
    Figura("handled orders per second", ConMiles(static_cast<std::uint64_t>(atendidos / m.corrida.segundos)));
    Figura("terminal bytes", ConMiles(m.corrida.bytes) + " B");
    Figura("its output replayed by a trivial program", Fijo(m.repeticion.segundos, 3) + " s");
    Figura("  in the program's own writes", ConMiles(m.escrituras));
    Figura("  CPU of the replay, user + system", Fijo(m.repeticion.cpu_usuario, 3) + " + " +
                                                     Fijo(m.repeticion.cpu_sistema, 3) + " s");
    Figura("limit: handled orders per second", ConMiles(static_cast<std::uint64_t>(atendidos / m.repeticion.segundos)));
    const double razon = m.repeticion.segundos / m.corrida.segundos;
    Figura("throughput / limit", Fijo(razon, 3), ">= 0.5", razon >= 0.5);
    if (destino == '2') {
      Figura("replay with the printed lines too", Fijo(m.con_papel.segundos, 3) + " s");
      Figura("  throughput / that limit", Fijo(m.con_papel.segundos / m.corrida.segundos, 3));
    }
    if (destino == '1') {
      const MedidaPantallas& p = m.pantallas;
      Figura("order screens seen complete", ConMiles(p.pantallas) + " of " + ConMiles(static_cast<std::uint64_t>(c.Atendidos())),
             "all", p.pantallas == static_cast<std::uint64_t>(c.Atendidos()));
      if (p.contadas > 0) {
        const double b = static_cast<double>(p.bytes) / static_cast<double>(p.contadas);
        const double v = static_cast<double>(p.visibles) / static_cast<double>(p.contadas);
        Figura("terminal bytes per order screen", Fijo(b, 1) + " B");
        Figura("UTF-8 bytes of its visible text", Fijo(v, 1) + " B");
        Figura("bytes written / visible text", Fijo(b / v, 3), "<= 1.3", b / v <= 1.3);
      }
    } else {
      const std::uint64_t esperadas = 12 * static_cast<std::uint64_t>(c.rechazados);
      Figura("printed lines", ConMiles(m.lineas_impresas) + " of " + ConMiles(esperadas), "all",
             m.lineas_impresas == esperadas);
    }
    const double por_orden = static_cast<double>(Suma(m.llamadas)) / atendidos;
    if (destino == '1') {
      const double escrituras = static_cast<double>(m.escrituras) / atendidos;
      Figura("terminal writes per order screen", Fijo(escrituras, 2), "1", escrituras < 1.01);
      Figura("system calls per handled order", Fijo(por_orden, 2), "<= 4", por_orden <= 4);
    } else {
      Figura("system calls per handled order", Fijo(por_orden, 2));
      // A refused order costs what any order screen costs in the screen
      // run, plus what the printer run spends beyond the screen run.
      const double por_rechazo =
          (static_cast<double>(Suma(m.llamadas)) - static_cast<double>(Suma(sp.llamadas))) /
              static_cast<double>(c.rechazados) +
          static_cast<double>(Suma(sp.llamadas)) / atendidos;
      Figura("system calls per refused order", Fijo(por_rechazo, 2), "<= 16", por_rechazo <= 16);
    }
    std::printf("    by call, per handled order:\n");
    PorLlamada(m.llamadas, atendidos);
    // Fewer than one per hundred orders is start-up cost that happened to
    // land later, such as a buffer that grew once more; not a per-order cost.
    const double asig = (static_cast<double>(m.asignaciones) - static_cast<double>(m.asignaciones_base)) /
                        (atendidos - static_cast<double>(decimo.conjunto.Atendidos()));
    Figura("heap allocations per handled order", Fijo(asig, 4), "0", asig < 0.01);
    Figura("  all " + ConMiles(static_cast<std::uint64_t>(c.pedidos)) + " orders / a tenth of them",
           ConMiles(m.asignaciones) + " / " + ConMiles(m.asignaciones_base));
    const double rss = static_cast<double>(m.corrida.max_rss_kib) / kMiB;
    Figura("peak resident memory", Fijo(rss, 2) + " MiB", "<= 4 MiB", rss <= 4.0);
  }

  if (o.grande > 0) {
    std::printf("\n%s orders (%s handled), letters to the screen\n",
                ConMiles(static_cast<std::uint64_t>(cg.pedidos)).c_str(),
                ConMiles(static_cast<std::uint64_t>(cg.Atendidos())).c_str());
    Figura("whole run", Fijo(grande.segundos, 3) + " s");
    Figura("handled orders per second", ConMiles(static_cast<std::uint64_t>(static_cast<double>(cg.Atendidos()) / grande.segundos)));
    const double rss = static_cast<double>(grande.max_rss_kib) / kMiB;
    Figura("peak resident memory", Fijo(rss, 2) + " MiB", "<= 4 MiB", rss <= 4.0);
    // Repeated runs of one size differ by a few pages, so growth within
    // 64 KiB counts as none.
    Figura("growth over the run of " + ConMiles(static_cast<std::uint64_t>(c.pedidos)),
           std::to_string(grande.max_rss_kib - sp.corrida.max_rss_kib) + " KiB", "<= 64 KiB",
           grande.max_rss_kib <= sp.corrida.max_rss_kib + 64);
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
