/*
 * Runs external commands with their output captured and a time limit, and keeps a private CUPS
 * scheduler on a loopback port with its folders inside one scratch directory. Constructing the
 * server checks the tools, writes the configuration and tries up to three ports; afterwards either
 * pid_ holds a running scheduler or falta_ says why there is none. The PDF queue has to be created
 * before a job can be sent to it. Queue set-up and job queries go through the CUPS client tools,
 * pointed at this scheduler by the environment they are given, while documents and logs are read
 * straight from the scratch directory. Stopping ends the scheduler's whole process group, and
 * destruction does the same.
 */
#include "pruebas/impresion/servidor_cups.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pruebas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// The tools the test needs, with the Debian package that brings each.
struct Herramienta {
  const char* ruta;
  const char* paquete;
};
// The constructor stops at the first entry it cannot execute, so the skip message names a single
// tool and its package.
constexpr Herramienta kHerramientas[] = {
    {"/usr/sbin/cupsd", "cups-daemon"},     {"/usr/sbin/lpadmin", "cups-client"},
    {"/usr/sbin/lpinfo", "cups-client"},    {"/usr/bin/lp", "cups-client"},
    {"/usr/bin/ipptool", "cups-ipp-utils"}, {"/usr/lib/cups/filter/texttopdf", "cups-filters"},
    {"/usr/bin/pdfinfo", "poppler-utils"},  {"/usr/bin/pdftoppm", "poppler-utils"},
    {"/usr/bin/iconv", "libc-bin"},
};

// Asks the state of one job; ipptool prints the attribute's name, then its
// value.
constexpr char kEstadoDelTrabajo[] = R"({
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  DISPLAY job-state
}
)";

// Replaces the file's contents. The flush comes before the check so that a failed write shows here
// and not in the destructor, where it would be lost; a file that could not be opened throws too.
void EscribirFichero(const std::string& ruta, const std::string& texto) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << texto;
  if (!f.flush()) throw std::runtime_error("cannot write " + ruta);
}

// A file that cannot be opened reads as an empty string, so logs not yet written add nothing to a
// report.
std::string LeerFichero(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Builds the null-terminated array that execve takes. The pointers lead into the caller's strings,
// which must outlive the array and stay unchanged while it is in use.
std::vector<char*> Punteros(std::vector<std::string>& textos) {
  std::vector<char*> r;
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

std::vector<std::string> Variables(const std::map<std::string, std::string>& entorno) {
  std::vector<std::string> r;
  for (const auto& [k, v] : entorno) r.push_back(k + "=" + v);
  return r;
}

// A port of the loopback that nothing listens on at this moment.
int PuertoLibre() {
  // Binding to port 0 (the zeroed sin_port) lets the kernel choose, and getsockname tells which
  // port it was. Closing the socket gives the port up again, so it is a candidate and not a
  // reservation. A failure returns 0.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int puerto = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    puerto = ntohs(a.sin_port);
  ::close(s);
  return puerto;
}

// Tries a connection and drops it at once; Arrancar uses this to learn when the scheduler has
// opened its port.
bool Escucha(int puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(puerto));
  const bool r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return r;
}

// Every folder above `ruta` may be entered by others (the scheduler's
// filters run as the user lp and read the spool there).
std::string CarpetaCerrada(const fs::path& ruta) {
  // Returns the nearest folder that others cannot enter or that cannot be examined, or an empty
  // string when the way is open. For /tmp/a/b it checks /tmp/a, /tmp and then /. The root is its
  // own parent, so without the break the loop would not end.
  for (fs::path p = ruta.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return p.string();
    if (p == p.root_path()) break;
  }
  return "";
}

// The last n lines of a text.
std::string Ultimas(const std::string& texto, std::size_t n) {
  std::vector<std::string> lineas;
  std::istringstream s(texto);
  for (std::string l; std::getline(s, l);) lineas.push_back(l);
  std::string r;
  // With 25 lines and n = 20 it starts at index 5; with 3 lines it starts at 0, because the
  // unsigned subtraction would wrap round.
  for (std::size_t i = lineas.size() > n ? lineas.size() - n : 0; i < lineas.size(); ++i)
    r += lineas[i] + "\n";
  return r;
}

}  // namespace

// Standard output and error come back mixed in salida. estado is the exit code, or -1 when the
// pipe or fork failed, a signal ended the command or the time ran out. argv[0] must be a path,
// since execve does not search PATH, and the command sees just the variables in entorno, with
// nothing inherited.
Resultado Ejecutar(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& entorno,
                   std::chrono::milliseconds limite, const std::string& directorio) {
  // Everything that allocates is done before the fork: in a threaded process the child may make
  // only async-signal-safe calls until execve.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = Variables(entorno);
  std::vector<char*> pargs = Punteros(args);
  std::vector<char*> pvars = Punteros(vars);
  int tubo[2];
  // Close-on-exec keeps the original pipe ends out of the command; the copies that dup2 makes on 1
  // and 2 do not carry the flag and survive.
  if (::pipe2(tubo, O_CLOEXEC) != 0) return {-1, std::string("pipe: ") + std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(tubo[0]);
    ::close(tubo[1]);
    return {-1, std::string("fork: ") + std::strerror(errno)};
  }
  // Child and parent both call setpgid, so the group exists whichever of them runs first and the
  // later kill of -pid finds it.
  if (pid == 0) {
    // A group of its own, so that a command that hangs is ended with all
    // that it started (a shell's pipeline).
    ::setpgid(0, 0);
    const int nulo = ::open("/dev/null", O_RDONLY);
    ::dup2(nulo, STDIN_FILENO);
    ::dup2(tubo[1], STDOUT_FILENO);
    ::dup2(tubo[1], STDERR_FILENO);
    // A folder that cannot be entered gives 126 and a program that cannot be run gives 127, the
    // shell's own convention; the caller sees them as ordinary exit codes.
    if (!directorio.empty() && ::chdir(directorio.c_str()) != 0) ::_exit(126);
    ::execve(pargs[0], pargs.data(), pvars.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(tubo[1]);
  Resultado r;
  // One deadline covers both reading the output and waiting for the exit. The parent's write end
  // had to be closed before the loop, or read would not reach the end of the output.
  const auto fin = Reloj::now() + limite;
  bool a_tiempo = true;
  while (true) {
    const auto queda =
        std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()).count();
    if (queda <= 0) {
      a_tiempo = false;
      break;
    }
    pollfd p{tubo[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(queda));
    if (n < 0 && errno == EINTR) continue;
    // A poll that ran out of time goes back to the top, where the deadline test ends the loop.
    if (n <= 0) continue;
    char b[4096];
    const ssize_t leidos = ::read(tubo[0], b, sizeof b);
    if (leidos < 0 && errno == EINTR) continue;
    // End of file comes when the last process holding the write end closes it, so a background
    // process that keeps the output open holds this loop until the limit.
    if (leidos <= 0) break;
    r.salida.append(b, static_cast<std::size_t>(leidos));
  }
  ::close(tubo[0]);
  int st = 0;
  // A command can close its output and go on running, so the exit is polled for within the same
  // deadline. After a timeout while reading, this loop is skipped and the group is killed
  // directly.
  while (a_tiempo) {
    const pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) {
      r.estado = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      return r;
    }
    if (w < 0 && errno != EINTR) return r;
    if (Reloj::now() > fin) break;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(-pid, SIGKILL);
  // Collects the killed command so that no zombie stays behind; a signal to this process merely
  // repeats the wait.
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.salida += "\n(killed: still running after " + std::to_string(limite.count()) + " ms)";
  r.estado = -1;
  return r;
}

// A missing requirement is reported through falta_ and leaves pid_ negative, so the fixture can
// skip the test and Parar has nothing to do.
ServidorCups::ServidorCups() {
  for (const auto& h : kHerramientas) {
    if (::access(h.ruta, X_OK) != 0) {
      falta_ = std::string(h.ruta) + " is missing (Debian package " + h.paquete + ")";
      return;
    }
  }
  // As root the scheduler runs its filters as lp (it refuses root); as
  // anyone else it runs them as that user.
  std::string usuario = "lp", grupo = "lp", sistema = "root";
  if (::geteuid() == 0) {
    if (::getpwnam("lp") == nullptr) {
      falta_ = "there is no user lp to run the print filters as";
      return;
    }
    // Checked just for root, because only then do the filters run as a user other than the owner
    // of the scratch folder.
    if (const std::string c = CarpetaCerrada(dir_.Ruta()); !c.empty()) {
      falta_ = "the user lp cannot enter " + c +
               " above the scratch folder; set TMPDIR to a folder it can";
      return;
    }
  } else {
    const passwd* pw = ::getpwuid(::geteuid());
    const group* gr = ::getgrgid(::getegid());
    if (!pw || !gr) {
      falta_ = "the user running the tests has no name";
      return;
    }
    // The names are copied at once, since getpwuid and getgrgid return storage that later calls
    // may overwrite.
    usuario = pw->pw_name;
    grupo = sistema = gr->gr_name;
  }
  ::chmod(dir_.Ruta().c_str(), 0755);
  for (const char* d : {"conf", "spool", "cache", "state", "log", "salida"})
    fs::create_directory(dir_.Ruta(d));
  fs::create_directory(dir_.Ruta("tmp"));
  ::chmod(dir_.Ruta("tmp").c_str(), 01777);  // the filters' temporary files
  const std::string& d = dir_.Ruta();
  // Each path points into the scratch folder, so a CUPS already installed on the machine keeps its
  // own spool and settings. FileDevice is needed for the file: address that CrearColaPdf gives the
  // queue. Nothing here depends on the port, so it is written once, unlike cupsd.conf.
  EscribirFichero(dir_.Ruta("conf/cups-files.conf"), "ServerRoot " + d +
                                                         "/conf\n"
                                                         "RequestRoot " +
                                                         d +
                                                         "/spool\n"
                                                         "CacheDir " +
                                                         d +
                                                         "/cache\n"
                                                         "StateDir " +
                                                         d +
                                                         "/state\n"
                                                         "TempDir " +
                                                         d +
                                                         "/tmp\n"
                                                         "AccessLog " +
                                                         d +
                                                         "/log/access_log\n"
                                                         "ErrorLog " +
                                                         d +
                                                         "/log/error_log\n"
                                                         "PageLog " +
                                                         d +
                                                         "/log/page_log\n"
                                                         "Printcap " +
                                                         d +
                                                         "/state/printcap\n"
                                                         "User " +
                                                         usuario +
                                                         "\n"
                                                         "Group " +
                                                         grupo +
                                                         "\n"
                                                         "SystemGroup " +
                                                         sistema +
                                                         "\n"
                                                         "FileDevice Yes\n");
  EscribirFichero(dir_.Ruta("estado.test"), kEstadoDelTrabajo);
  // A port found free may be taken before the scheduler binds it; the
  // scheduler then ends at once and another port is tried.
  for (int intento = 0; intento < 3 && pid_ < 0; ++intento) {
    const int puerto = PuertoLibre();
    if (puerto > 0) Arrancar(puerto);
  }
  // The scheduler's output is appended to one file, so this report can include lines from the
  // earlier attempts too.
  if (pid_ < 0) falta_ = "the CUPS scheduler did not start here:\n" + Registro();
}

// The body runs before the members are destroyed, so the scheduler has ended while its folder
// still exists.
ServidorCups::~ServidorCups() { Parar(); }

// Returns true once the port answers. On false pid_ is negative again, which is what lets the
// constructor's loop try another port.
bool ServidorCups::Arrancar(int puerto) {
  // Listening only on the loopback, no sharing, no authentication (nothing
  // but this test reaches the port), jobs kept with their documents, a
  // failed job aborted rather than left waiting on a stopped queue, and a
  // job whose client went before its document was complete aborted after
  // 5 s instead of the default 15 minutes.
  EscribirFichero(
      dir_.Ruta("conf/cupsd.conf"),
      "Listen 127.0.0.1:" + std::to_string(puerto) +
          "\n"
          "LogLevel info\n"
          "FatalErrors config listen\n"
          "Browsing No\n"
          "WebInterface No\n"
          "DefaultAuthType None\n"
          "PreserveJobFiles Yes\n"
          "PreserveJobHistory Yes\n"
          "ErrorPolicy abort-job\n"
          "MultipleOperationTimeout 5\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
          "</Policy>\n");
  // With -f the scheduler stays in the foreground, so the forked pid is the scheduler itself and
  // can be watched, signalled and collected.
  std::vector<std::string> args = {"/usr/sbin/cupsd",
                                   "-f",
                                   "-c",
                                   dir_.Ruta("conf/cupsd.conf"),
                                   "-s",
                                   dir_.Ruta("conf/cups-files.conf")};
  std::vector<std::string> vars = {"PATH=/usr/sbin:/usr/bin:/bin", "LANG=C"};
  std::vector<char*> pargs = Punteros(args);
  std::vector<char*> pvars = Punteros(vars);
  const std::string salida = dir_.Ruta("log/cupsd.salida");
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Its own process group: whatever it starts is ended with it.
    ::setpgid(0, 0);
    const int nulo = ::open("/dev/null", O_RDONLY);
    const int s = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(nulo, STDIN_FILENO);
    ::dup2(s, STDOUT_FILENO);
    ::dup2(s, STDERR_FILENO);
    ::execve(pargs[0], pargs.data(), pvars.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  // Recorded before the wait, because Parar needs pid_ to end a scheduler that has not answered
  // within 15 seconds.
  pid_ = pid;
  puerto_ = puerto;
  const auto fin = Reloj::now() + 15s;
  while (Reloj::now() < fin) {
    int st = 0;
    // This call has already collected the process, so pid_ is cleared; otherwise Parar could
    // signal a number that the system has given to another process.
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      pid_ = -1;
      return false;
    }
    if (Escucha(puerto)) return true;
    std::this_thread::sleep_for(50ms);
  }
  Parar();
  return false;
}

// Returns an empty string on success, otherwise a message with the failing tool's output.
std::string ServidorCups::CrearColaPdf() {
  if (pid_ < 0) return "the scheduler is not running";
  // The generic PDF printer of cups-filters, as the scheduler lists it.
  const Resultado modelos = Ejecutar({"/usr/sbin/lpinfo", "-m"}, Entorno(), 120s);
  if (modelos.estado != 0) return "lpinfo -m failed:\n" + modelos.salida + Registro();
  std::string modelo;
  std::istringstream lineas(modelos.salida);
  for (std::string l; std::getline(lineas, l);) {
    const auto i = l.find(' ');
    // A line holds the model's name, a space and its description. The description must match in
    // full, and the part before the first space is what lpadmin takes after -m.
    if (i != std::string::npos && l.substr(i + 1) == "Generic PDF Printer") modelo = l.substr(0, i);
  }
  if (modelo.empty()) return "lpinfo -m lists no \"Generic PDF Printer\":\n" + modelos.salida;
  // After -p, -E enables the queue and makes it accept jobs; before it, the option would ask for
  // encryption. The jobs share one output path, so a test has to read a PDF before it sends the
  // next job.
  const Resultado cola =
      Ejecutar({"/usr/sbin/lpadmin", "-p", "PDF", "-E", "-v", "file:" + RutaDelPdf(), "-m", modelo},
               Entorno(), 60s);
  if (cola.estado != 0) return "lpadmin failed:\n" + cola.salida + Registro();
  return "";
}

std::string ServidorCups::Direccion() const { return "127.0.0.1:" + std::to_string(puerto_); }

// This is a complete environment, not an addition to the caller's. CUPS_SERVER sends the client
// tools to this scheduler, and HOME in the scratch folder keeps the user's own CUPS settings out.
std::map<std::string, std::string> ServidorCups::Entorno() const {
  return {{"PATH", "/usr/sbin:/usr/bin:/bin"},
          {"LANG", "C.UTF-8"},
          {"HOME", dir_.Ruta()},
          {"CUPS_SERVER", Direccion()}};
}

// Asks again every 200 ms until the job reaches one of three final states. The limit is tested
// between queries, and one query may take up to 30 s, so the call can last longer than limite.
std::string ServidorCups::EsperarTrabajo(int trabajo, std::chrono::seconds limite) {
  const auto fin = Reloj::now() + limite;
  std::string estado;
  while (Reloj::now() < fin) {
    const Resultado r =
        Ejecutar({"/usr/bin/ipptool", "-c", "-d", "job_id=" + std::to_string(trabajo),
                  "ipp://" + Direccion() + "/printers/PDF", dir_.Ruta("estado.test")},
                 Entorno(), 30s);
    std::istringstream lineas(r.salida);
    std::string l;
    // The value is printed after the attribute's name, so the last non-empty line is kept:
    // "job-state" and then "completed" gives "completed". A state such as "processing" leads to
    // another round.
    estado.clear();
    while (std::getline(lineas, l))
      if (!l.empty()) estado = l;
    if (estado == "completed" || estado == "aborted" || estado == "canceled") return estado;
    std::this_thread::sleep_for(200ms);
  }
  return "timed out (last state \"" + estado + "\")";
}

std::string ServidorCups::Documento(int trabajo) const {
  char nombre[32];
  // Job 1 gives spool/d00001-001, the job's first document. It is still there after printing
  // because cupsd.conf sets PreserveJobFiles.
  std::snprintf(nombre, sizeof nombre, "spool/d%05d-001", trabajo);
  return LeerFichero(dir_.Ruta(nombre));
}

std::string ServidorCups::Registro() const {
  std::string errores;
  std::istringstream lineas(LeerFichero(dir_.Ruta("log/error_log")));
  for (std::string l; std::getline(lineas, l);)
    if (l.rfind("E ", 0) == 0) errores += l + "\n";
  return Ultimas(errores, 20) + Ultimas(LeerFichero(dir_.Ruta("log/cupsd.salida")), 10);
}

// May be called again, or with no scheduler running: a negative pid_ returns at once.
void ServidorCups::Parar() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // Waits for the end without collecting it, so that the process group
  // stays ours while what is left of it is ended.
  const auto fin = Reloj::now() + 10s;
  siginfo_t info{};
  while (Reloj::now() < fin) {
    // With WNOHANG, waitid also returns 0 while the child is still running, so si_pid is cleared
    // first and a match afterwards proves the end. WNOWAIT leaves the zombie in place, which keeps
    // its number from being reused before the group is killed.
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_)
      break;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid_, SIGKILL);
  // The kill also ends a scheduler that ignored SIGTERM for 10 seconds, so this wait finishes in
  // both cases and frees the process number.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace pruebas
