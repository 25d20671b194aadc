// Where the printer is: the environment variable LPT1 when it is set and
// not empty; else the first settings file that holds a printer line, the
// user's ($XDG_CONFIG_HOME/almacen/impresora, or ~/.config/almacen/impresora)
// and then the system's (/etc/almacen/impresora); else the first printer
// device found. Both programs ask here: almacen when the printer is
// chosen, almacen-datos comprobar and almacen --help to say where it is.
// On Windows the settings files are %APPDATA%\almacen\impresora and
// %PROGRAMDATA%\almacen\impresora, and the default device is LPT1.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ajustes {

inline constexpr const char* kFicheroDelSistema = "/etc/almacen/impresora";

enum class Origen { Variable, Fichero, PorDefecto };

// What is wrong with a settings file; such a file gives no printer.
enum class Problema {
  Ninguno,
  RutaRelativa,  // the printer line is neither an absolute path nor |command
  SegundaLinea,  // a second printer line
  NoEsFichero,   // a directory, a FIFO or a device in the file's place
  Ilegible       // it cannot be opened or read
};

struct Impresora {
  std::string ruta;  // the path or "|command"; empty when the file is wrong
  Origen origen = Origen::PorDefecto;
  std::string fichero;  // the settings file the printer came from, or that is wrong
  Problema problema = Problema::Ninguno;
  int linea = 0;  // the line at fault, from 1
  int error = 0;  // the errno of a file that cannot be read
};

// The variable LPT1 when it is set and not empty: it then names the
// printer, before any settings file.
std::optional<std::string> Lpt1();

// The settings files, in the order they are looked in.
std::vector<std::string> FicherosDeAjustes();

// The printer as described above.
Impresora ElegirImpresora();
// The same, with `ficheros` looked in after LPT1, in order.
Impresora ElegirImpresora(std::span<const std::string> ficheros);

// The default device: /dev/usb/lp0 when it exists, else /dev/lp0 (LPT1
// on Windows).
std::string DispositivoPorDefecto();

// A settings file's problem in the words of the failure report:
// "line 3: not an absolute path or |command".
std::string DescribirProblema(const Impresora& impresora);

// The same for the user to read, in the user's language: "has on line 3
// neither an absolute path nor |command".
std::string ProblemaEnPalabras(const Impresora& impresora);

// Where the printer came from, in the user's language: "LPT1", "set in
// /etc/almacen/impresora", "the default device".
std::string OrigenEnPalabras(const Impresora& impresora);

}  // namespace ajustes
