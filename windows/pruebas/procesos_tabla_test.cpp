// The print command's calls, every one refused in turn: a command started
// as the printer starts it (impresora_sistema::Arrancar, its pipe written
// and closed through the table of calls, HaTerminado, Olvidar) once to
// count the calls of each entry, then again for every call of every entry
// with that one call refused. Each case must end soundly: the start fails
// with a code, or the command runs and either takes every byte or its end
// is reported as a failure; never a hang; and afterwards none of the
// handles the calls opened still open, and neither the command nor what
// it started still running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <windows.h>
// (after windows.h, whose types it takes)
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "llamadas_procesos.h"
#include "sistema/impresora_sistema.h"
#include "sistema/sistema.h"

namespace {

using llamadas_procesos::Entrada;
using llamadas_procesos::Generica;
using llamadas_procesos::kEntradas;

std::size_t Indice(Entrada e) { return static_cast<std::size_t>(e); }

// What the table's calls do in a case: counted, and one of them refused.
struct Vigilancia {
  Generica originales[kEntradas] = {};
  int llamadas[kEntradas] = {};
  Entrada falla{};
  int en_llamada = 0;  // the call of `falla` refused (1 on); 0: none
  bool negada = false;
  // Every call of this entry refused, besides (kEntradas: none).
  std::size_t siempre = kEntradas;
  HANDLE cmd = nullptr;          // the started cmd, the test's own handle to it
  std::vector<HANDLE> abiertos;  // the handles the calls opened
};
Vigilancia vigilancia;

bool Negar(Entrada e) {
  const int n = ++vigilancia.llamadas[Indice(e)];
  const bool en_turno = e == vigilancia.falla && n == vigilancia.en_llamada;
  if (!en_turno && Indice(e) != vigilancia.siempre) return false;
  if (en_turno) vigilancia.negada = true;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

// What each kind of entry returns when it fails.
template <typename R>
R Fallida(Entrada e) {
  if constexpr (std::is_same_v<R, HANDLE>)
    return e == Entrada::CreateFileW || e == Entrada::GetStdHandle ? INVALID_HANDLE_VALUE : nullptr;
  else if constexpr (std::is_same_v<R, DWORD>)
    return static_cast<DWORD>(-1);  // ResumeThread's and WaitForSingleObject's failure
  else
    return R{};  // FALSE, or no characters converted
}

// Notes the handles that a call of `E` that succeeded opened.
template <Entrada E, typename R, typename T>
void Abiertos(R r, const T& argumentos) {
  auto& abiertos = vigilancia.abiertos;
  if constexpr (E == Entrada::CreateJobObjectW) {
    abiertos.push_back(r);
  } else if constexpr (E == Entrada::CreateFileW) {
    if (r != INVALID_HANDLE_VALUE) abiertos.push_back(r);
  } else if constexpr (E == Entrada::CreatePipe) {
    abiertos.push_back(*std::get<0>(argumentos));
    abiertos.push_back(*std::get<1>(argumentos));
  } else if constexpr (E == Entrada::DuplicateHandle) {
    abiertos.push_back(*std::get<3>(argumentos));
  } else if constexpr (E == Entrada::CreateProcessW) {
    const LPPROCESS_INFORMATION p = std::get<9>(argumentos);
    abiertos.push_back(p->hProcess);
    abiertos.push_back(p->hThread);
    ::DuplicateHandle(::GetCurrentProcess(), p->hProcess, ::GetCurrentProcess(), &vigilancia.cmd,
                      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
  }
}

// How many of the handles the calls opened are open still.
int AunAbiertos() {
  int n = 0;
  for (const HANDLE h : vigilancia.abiertos) {
    DWORD banderas = 0;
    if (::GetHandleInformation(h, &banderas)) ++n;
  }
  return n;
}

// An entry's stand-in: counted, refused when its turn comes, else
// Windows' own. A refused close still closes (a handle Windows would not
// close is no leak of the code's making); a started cmd is kept hold of.
template <Entrada E, typename R, typename... A>
R WINAPI Vigilada(A... a) {
  using F = R(WINAPI*)(A...);
  const auto original = reinterpret_cast<F>(vigilancia.originales[Indice(E)]);
  if constexpr (std::is_void_v<R>) {
    ++vigilancia.llamadas[Indice(E)];
    original(a...);
  } else {
    if (Negar(E)) {
      if constexpr (E == Entrada::CloseHandle) original(a...);
      return Fallida<R>(E);
    }
    const R r = original(a...);
    if (r) Abiertos<E>(r, std::tuple<A...>(a...));
    return r;
  }
}

void Vigilar() {
#define ALMACEN_VIGILAR(nombre, R, ...)                                           \
  vigilancia.originales[Indice(Entrada::nombre)] = llamadas_procesos::Reemplazar( \
      #nombre, reinterpret_cast<Generica>(&Vigilada<Entrada::nombre, R, __VA_ARGS__>));
  ALMACEN_LLAMADAS_PROCESOS(ALMACEN_VIGILAR)
#undef ALMACEN_VIGILAR
}

std::string Carpeta() {
  char ruta[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameA(nullptr, ruta, sizeof ruta);
  std::string r(ruta, n);
  return r.substr(0, r.rfind('\\'));
}

std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// When `proceso` was started; 0 when it cannot be told.
ULONGLONG Nacido(HANDLE proceso) {
  FILETIME creado, salida, nucleo, usuario;
  if (!::GetProcessTimes(proceso, &creado, &salida, &nucleo, &usuario)) return 0;
  return (ULONGLONG{creado.dwHighDateTime} << 32) | creado.dwLowDateTime;
}

// The names of the processes that `padre` started and that still run
// ("?" when they cannot be told). A process names its parent by number
// only, and the number of one long gone is given again: those started
// before `padre` are not its own.
std::string HijosDe(HANDLE padre) {
  const DWORD pid = ::GetProcessId(padre);
  const ULONGLONG desde = Nacido(padre);
  const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto == INVALID_HANDLE_VALUE) return "?";
  std::string nombres;
  PROCESSENTRY32W p{};
  p.dwSize = sizeof p;
  for (BOOL hay = ::Process32FirstW(foto, &p); hay; hay = ::Process32NextW(foto, &p)) {
    if (p.th32ParentProcessID != pid) continue;
    const HANDLE hijo = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.th32ProcessID);
    if (hijo == nullptr) continue;  // gone
    const ULONGLONG nacido = Nacido(hijo);
    ::CloseHandle(hijo);
    if (nacido < desde) continue;
    if (!nombres.empty()) nombres += ' ';
    for (const wchar_t* c = p.szExeFile; *c != L'\0'; ++c)
      nombres += static_cast<char>(*c < 0x80 ? *c : '?');
  }
  ::CloseHandle(foto);
  return nombres;
}

// Waits up to `ms` for `listo`.
template <typename F>
bool Hasta(int ms, F listo) {
  for (int i = 0; i < ms / 10; ++i) {
    if (listo()) return true;
    ::Sleep(10);
  }
  return listo();
}

const std::string kCarta = "Carta\r\nDirecci\xA2n \xA4\x0C";

// How the command is done with: its input closed and its end waited for,
// or ended while it still reads, as an end of the run ends it.
enum class Fin { Cerrar, Acabar };

bool Existe(const std::string& ruta) {
  return ::GetFileAttributesA(ruta.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Closes the command's input and waits for its end: its faults.
std::string CerrarYEsperar(impresora_sistema::Orden& o, const std::string& salida,
                           bool todo_escrito) {
  std::string fallos;
  sistema::CerrarDescriptor(o.entrada);
  if (vigilancia.cmd == nullptr || ::WaitForSingleObject(vigilancia.cmd, 10000) != WAIT_OBJECT_0)
    fallos += " the command did not end;";
  int st = 0;
  const bool termino = impresora_sistema::HaTerminado(o, st);
  if (!termino) fallos += " not ended once its input was;";
  if (termino && todo_escrito && st == 0 && Leer(salida) != kCarta)
    fallos += " reported as printed with bytes missing;";
  return fallos;
}

// One print command, as the printer runs it; its faults, if any.
std::string Pasada(const std::string& salida, Fin fin) {
  std::remove(salida.c_str());
  vigilancia.cmd = nullptr;
  vigilancia.abiertos.clear();
  // One that copies its input, or one that sleeps a minute, not reading.
  const std::string orden = "\"" + Carpeta() + "\\ayudante_orden.exe\" " +
                            (fin == Fin::Cerrar ? "copiar" : "dormir") + " \"" + salida + "\"";
  impresora_sistema::Orden o;
  std::string fallos;
  if (const std::uint16_t c = impresora_sistema::Arrancar(orden, o); c == 0) {
    // The bytes through the pipe made non-blocking; a write that fails
    // reports the failure.
    std::size_t hechos = 0;
    for (int vuelta = 0; vuelta < 100 && hechos < kCarta.size(); ++vuelta) {
      const ssize_t n =
          sistema::EscribirUnaVez(o.entrada, kCarta.data() + hechos, kCarta.size() - hechos);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) hechos += static_cast<std::size_t>(n);
      pollfd p{o.entrada, POLLOUT, 0};
      if (n <= 0) sistema::Sondear(&p, 1, 50);
    }
    if (fin == Fin::Cerrar) {
      fallos += CerrarYEsperar(o, salida, hechos == kCarta.size());
    } else {
      // Once ayudante_orden runs under cmd (its file made).
      if (!Hasta(5000, [&] { return Existe(salida); })) fallos += " the command did not start;";
      impresora_sistema::Acabar(o.hijo, o.grupo, o.entrada);
      sistema::CerrarDescriptor(o.entrada);
    }
    impresora_sistema::Olvidar(o);
  } else if (vigilancia.negada == false) {
    fallos += " no start with no call refused (" + std::to_string(c) + ");";
  }
  if (vigilancia.cmd != nullptr) {
    if (::WaitForSingleObject(vigilancia.cmd, 3000) != WAIT_OBJECT_0)
      fallos += " the command still runs;";
    // (Held, its number is not given to another.)
    if (!Hasta(3000, [] { return HijosDe(vigilancia.cmd).empty(); }))
      fallos += " what the command started still runs (" + HijosDe(vigilancia.cmd) + ");";
    ::CloseHandle(vigilancia.cmd);
    vigilancia.cmd = nullptr;
  }
  // (The pipe's writing end is the C runtime's to close.)
  if (!Hasta(3000, [] { return AunAbiertos() == 0; }))
    fallos += " " + std::to_string(AunAbiertos()) + " handle(s) left open;";
  std::remove(salida.c_str());
  return fallos;
}

// The entries whose calls can fail (a call with no result cannot).
constexpr bool kPuedeFallar[] = {
#define ALMACEN_PUEDE_FALLAR(nombre, R, ...) !std::is_void_v<R>,
    ALMACEN_LLAMADAS_PROCESOS(ALMACEN_PUEDE_FALLAR)
#undef ALMACEN_PUEDE_FALLAR
};

class ProcesosTabla : public ::testing::Test {
 protected:
  void SetUp() override {
    vigilancia = {};
    Vigilar();
  }
  void TearDown() override { llamadas_procesos::RestaurarTodas(); }

  // Every call of the entries `barridas` (none named: of every entry)
  // refused in turn, the calls counted on a run with none refused.
  static void Barrer(Fin fin, std::initializer_list<Entrada> barridas = {}) {
    const std::string salida = Temporal();
    ASSERT_EQ(Pasada(salida, fin), "") << "with no call refused";
    std::copy(std::begin(vigilancia.llamadas), std::end(vigilancia.llamadas), cuentas);
    for (std::size_t i = 0; i < kEntradas; ++i) {
      const auto e = static_cast<Entrada>(i);
      if (!kPuedeFallar[i] ||
          (barridas.size() > 0 && std::find(barridas.begin(), barridas.end(), e) == barridas.end()))
        continue;
      for (int k = 1; k <= cuentas[i]; ++k) {
        for (int& n : vigilancia.llamadas) n = 0;
        vigilancia.falla = e;
        vigilancia.en_llamada = k;
        vigilancia.negada = false;
        EXPECT_EQ(Pasada(salida, fin), "") << llamadas_procesos::kNombres[i] << " call " << k;
      }
    }
  }

  static std::string Temporal() {
    char carpeta[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof carpeta, carpeta);
    return std::string(carpeta, n) + "almacen-barrido-" + std::to_string(::GetCurrentProcessId());
  }

  // The calls of each entry on the run with none refused.
  static inline int cuentas[kEntradas] = {};
};

}  // namespace

TEST_F(ProcesosTabla, EveryCallRefusedInTurnEndsSoundly) { Barrer(Fin::Cerrar); }

// Ended while it reads: the job's end refused, the job's close still ends
// the command and what it started.
TEST_F(ProcesosTabla, EndingTheCommandWithItsEndRefusedEndsItAll) {
  Barrer(Fin::Acabar, {Entrada::TerminateJobObject});
}

// This process's own output not to be had for the command: it gets NUL,
// and a NUL refused fails the start.
TEST_F(ProcesosTabla, TheCommandsOutputOnNulRefusedEndsSoundly) {
  vigilancia.siempre = Indice(Entrada::DuplicateHandle);
  Barrer(Fin::Cerrar, {Entrada::CreateFileW});
  EXPECT_EQ(cuentas[Indice(Entrada::CreateFileW)], 2) << "the output and the error on NUL";
}
