/*
 * Picks the printer by asking its sources in turn and stopping at the first that decides, then
 * puts the outcome into words. LPT1 is taken as it stands; otherwise each file is read by Leer and
 * parsed by Interpretar, which both record a fault in the same Impresora. A fault ends the search
 * just as a printer line does, so a bad user's file is reported instead of being hidden by a good
 * system one. The functions at the end only turn a finished Impresora into text.
 */
#include "reglas/ajustes_impresora.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "reglas/impresora.h"
#include "sistema/idioma.h"
#include "sistema/sistema.h"

namespace ajustes {

namespace {

// A settings file holds a line or two; more than this is not one.
constexpr std::size_t kMaximo = 64 * 1024;

bool EsBlanco(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the caller's buffer, not a copy. Dropping '\r' here is what lets files
// with CR LF line ends work, as lines are cut at '\n' alone.
std::string_view SinBlancos(std::string_view s) {
  while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the file whole into `texto`. False when it does not exist (it is
// then passed over); else true, with a problem in `r` when it cannot be
// used. A FIFO is opened without waiting and refused.
bool Leer(const std::string& fichero, std::string& texto, Impresora& r) {
  const int fd = sistema::Abrir(fichero.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // ENOTDIR means that a part of the path above the file is not a directory, so the file cannot
    // exist. Other errors, such as EACCES, are reported, since the file may well be there.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    r.problema = Problema::Ilegible;
    r.error = errno;
    return true;
  }
  struct stat st {};
  // Asked of the open descriptor, so what is checked is what gets read even if the path is
  // replaced meanwhile.
  if (sistema::DatosDe(fd, &st) != 0) {
    r.problema = Problema::Ilegible;
    r.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    r.problema = Problema::NoEsFichero;
  } else {
    char buf[4096];
    for (;;) {
      const ssize_t n = sistema::Leer(fd, buf, sizeof buf);
      if (n < 0) {
        r.problema = Problema::Ilegible;
        r.error = errno;
        break;
      }
      if (n == 0) break;
      texto.append(buf, static_cast<std::size_t>(n));
      // Checked after appending, so exactly 65536 bytes pass and one more is refused. EFBIG is
      // borrowed to let the reports word this like a failed read.
      if (texto.size() > kMaximo) {
        r.problema = Problema::Ilegible;
        r.error = EFBIG;
        break;
      }
    }
  }
  sistema::CerrarDescriptor(fd);
  return true;
}

// The printer line of a settings file's text: comments (#) and blank lines
// are skipped; one line, an absolute path or |command.
void Interpretar(std::string_view texto, Impresora& r) {
  int numero = 0;
  while (!texto.empty()) {
    const std::size_t fin = texto.find('\n');
    const std::string_view linea = SinBlancos(texto.substr(0, fin));
    texto.remove_prefix(fin == std::string_view::npos ? texto.size() : fin + 1);
    ++numero;
    if (linea.empty() || linea.front() == '#') continue;
    // Set before the checks, so that a fault below carries its line, counted with the skipped
    // ones. A good printer line leaves its number here too, so a nonzero value alone is no sign of
    // a fault.
    r.linea = numero;
    // Only an earlier printer line can have filled ruta. It is emptied again, since a file with
    // two gives neither: "/dev/lp0", "# or", "|lp" ends with ruta empty and linea 3.
    if (!r.ruta.empty()) {
      r.problema = Problema::SegundaLinea;
      r.ruta.clear();
      return;
    }
    if (!impresion::EsAbsoluta(linea) && linea.front() != '|') {
      r.problema = Problema::RutaRelativa;
      return;
    }
    r.ruta = linea;
  }
}

}  // namespace

std::optional<std::string> Lpt1() {
  if (const char* valor = std::getenv("LPT1"); valor && *valor) return std::string(valor);
  return std::nullopt;
}

std::vector<std::string> FicherosDeAjustes() {
  std::vector<std::string> r;
#ifdef _WIN32
  // The user's %APPDATA%\almacen\impresora, then the machine's
  // %PROGRAMDATA%\almacen\impresora.
  for (const char* variable : {"APPDATA", "PROGRAMDATA"})
    if (const char* valor = std::getenv(variable); valor && *valor)
      r.push_back(std::string(valor) + "/almacen/impresora");
  return r;
#endif
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* casa = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is to be ignored, as if unset.
  if (xdg && xdg[0] == '/')
    r.push_back(std::string(xdg) + "/almacen/impresora");
  else if (casa && *casa)
    r.push_back(std::string(casa) + "/.config/almacen/impresora");
  r.push_back(kFicheroDelSistema);
  return r;
}

std::string DispositivoPorDefecto() {
#ifdef _WIN32
  return "LPT1";
#endif
  struct stat st {};
  return sistema::DatosDeRuta("/dev/usb/lp0", &st) == 0 ? "/dev/usb/lp0" : "/dev/lp0";
}

Impresora ElegirImpresora(std::span<const std::string> ficheros) {
  Impresora r;
  if (std::optional<std::string> valor = Lpt1()) {
    r.ruta = std::move(*valor);
    r.origen = Origen::Variable;
    return r;
  }
  for (const std::string& fichero : ficheros) {
    Impresora leida;
    leida.origen = Origen::Fichero;
    leida.fichero = fichero;
    std::string texto;
    if (!Leer(fichero, texto, leida)) continue;
    // After a failed read texto may hold only part of the file, so it is not parsed.
    if (leida.problema == Problema::Ninguno) Interpretar(texto, leida);
    // A file with no printer line is as if it were not there.
    if (leida.problema == Problema::Ninguno && leida.ruta.empty()) continue;
    return leida;
  }
  r.ruta = DispositivoPorDefecto();
  return r;
}

Impresora ElegirImpresora() {
  const std::vector<std::string> ficheros = FicherosDeAjustes();
  return ElegirImpresora(ficheros);
}

std::string DescribirProblema(const Impresora& i) {
  const std::string linea = "line " + std::to_string(i.linea) + ": ";
  switch (i.problema) {
    case Problema::Ninguno:
      return {};
    case Problema::RutaRelativa:
      return linea + "not an absolute path or |command";
    case Problema::SegundaLinea:
      return linea + "a second printer line";
    case Problema::NoEsFichero:
      return "not a regular file";
    case Problema::Ilegible:
      return std::string("cannot be read: ") + std::strerror(i.error);
  }
  return {};
}

// Each phrase lacks its subject, the file, which the caller has to put before it.
std::string ProblemaEnPalabras(const Impresora& i) {
  const std::string linea = std::to_string(i.linea);
  switch (i.problema) {
    case Problema::Ninguno:
      break;
    case Problema::RutaRelativa:
      return Formato(Tr("has on line {1} neither an absolute path nor |command"), {linea});
    case Problema::SegundaLinea:
      return Formato(Tr("has a second printer line, line {1}"), {linea});
    case Problema::NoEsFichero:
      return Tr("is not a regular file");
    case Problema::Ilegible:
      return Formato(Tr("cannot be read ({1})"), {std::strerror(i.error)});
  }
  return {};
}

std::string OrigenEnPalabras(const Impresora& i) {
  switch (i.origen) {
    case Origen::Variable:
      return "LPT1";
    case Origen::Fichero:
      return Formato(Tr("set in {1}"), {i.fichero});
    case Origen::PorDefecto:
      break;
  }
  return Tr("the default device");
}

}  // namespace ajustes
