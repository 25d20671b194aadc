// The console layer in this process, on a console of fakes put in its
// table of calls (there is no console under ctest): a short run (a
// screen, a key, a line up to Enter, a report, the normal end) made once
// for each scenario, counting the calls of each entry, then again for
// every call of every entry, with that one call refused. Each run must end
// soundly: complete, with the screen drawn, the report shown and every key
// taken, or with Ctrl-C's end where the screen or the keys are lost; never
// for a refused mode, handler, wait or file type; the input mode given
// back; no wait that only the fake console's going away ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "consola/consola.h"
#include "llamadas_consola.h"
#include "sistema/en_proceso.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace {

using llamadas_consola::Entrada;
using llamadas_consola::kEntradas;

const HANDLE kEntrada = reinterpret_cast<HANDLE>(0x101);
const HANDLE kSalida = reinterpret_cast<HANDLE>(0x102);
const HANDLE kConout = reinterpret_cast<HANDLE>(0x103);
const HANDLE kTuboEntrada = reinterpret_cast<HANDLE>(0x104);
const HANDLE kTuboSalida = reinterpret_cast<HANDLE>(0x105);
const HANDLE kHilo = reinterpret_cast<HANDLE>(0x106);

// A console's input mode as cmd leaves it.
constexpr DWORD kModoInicial = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                               ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
// Polls with nothing to take before the fake console counts as gone.
constexpr int kVaciasMaximas = 50;

enum class Escenario { Consola, SalidaATubo, EntradaDeTubo };
const char* Nombre(Escenario e) {
  return e == Escenario::Consola       ? "consola"
         : e == Escenario::SalidaATubo ? "salida a tubo"
                                       : "entrada de tubo";
}

// The keys of the run, typed one per wait.
constexpr char kTeclas[] = "axy\r";

struct ConsolaFalsa {
  Escenario escenario = Escenario::Consola;
  DWORD modo = kModoInicial;
  std::vector<DWORD> modos_puestos;
  std::deque<char> por_teclear;  // not typed yet
  std::deque<char> tecleadas;    // typed, not read yet
  std::array<std::wstring, 25> filas;
  bool manejador = false;
  int vacias = 0;
  bool se_fue = false;  // too many polls found nothing: the run waited on its own
  std::string salida_estandar;

  Entrada falla{};
  int en_llamada = 0;  // the call of `falla` refused (1 on); 0: none
  bool todas = false;  // every call of `falla` refused
  int llamadas[kEntradas] = {};

  bool Falla(Entrada e) {
    const int n = ++llamadas[static_cast<std::size_t>(e)];
    if (e != falla || (!todas && n != en_llamada)) return false;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  // A wait's time passes: the user types the next key.
  void Teclear() {
    if (por_teclear.empty()) return;
    tecleadas.push_back(por_teclear.front());
    por_teclear.pop_front();
    vacias = 0;
  }
  // A poll found nothing.
  void Vacia() {
    if (++vacias > kVaciasMaximas) se_fue = true;
  }
};

ConsolaFalsa* f = nullptr;

#define FALLA(entrada, valor) \
  if (f->Falla(Entrada::entrada)) return valor

HANDLE WINAPI FalsoGetStdHandle(DWORD cual) {
  FALLA(GetStdHandle, INVALID_HANDLE_VALUE);
  if (cual == STD_INPUT_HANDLE)
    return f->escenario == Escenario::EntradaDeTubo ? kTuboEntrada : kEntrada;
  return f->escenario == Escenario::SalidaATubo ? kTuboSalida : kSalida;
}

BOOL WINAPI FalsoGetConsoleMode(HANDLE h, LPDWORD modo) {
  FALLA(GetConsoleMode, FALSE);
  if (h == kEntrada)
    *modo = f->modo;
  else if (h == kSalida || h == kConout)
    *modo = ENABLE_PROCESSED_OUTPUT;
  else
    return FALSE;
  return TRUE;
}

BOOL WINAPI FalsoSetConsoleMode(HANDLE h, DWORD modo) {
  FALLA(SetConsoleMode, FALSE);
  if (h != kEntrada) return FALSE;
  f->modo = modo;
  f->modos_puestos.push_back(modo);
  return TRUE;
}

HANDLE WINAPI FalsoCreateFileW(LPCWSTR nombre, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                               HANDLE) {
  FALLA(CreateFileW, INVALID_HANDLE_VALUE);
  return std::wcscmp(nombre, L"CONOUT$") == 0 ? kConout : INVALID_HANDLE_VALUE;
}

BOOL WINAPI FalsoSetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL poner) {
  FALLA(SetConsoleCtrlHandler, FALSE);
  f->manejador = poner != 0;
  return TRUE;
}

BOOL WINAPI FalsoDuplicateHandle(HANDLE, HANDLE, HANDLE, LPHANDLE copia, DWORD, BOOL, DWORD) {
  FALLA(DuplicateHandle, FALSE);
  *copia = kHilo;
  return TRUE;
}

BOOL WINAPI FalsoCloseHandle(HANDLE) {
  FALLA(CloseHandle, FALSE);
  return TRUE;
}

BOOL WINAPI FalsoGetNumberOfConsoleInputEvents(HANDLE h, LPDWORD hay) {
  FALLA(GetNumberOfConsoleInputEvents, FALSE);
  if (h != kEntrada || f->se_fue) return FALSE;
  if (f->tecleadas.empty()) f->Vacia();
  *hay = static_cast<DWORD>(f->tecleadas.size());
  return TRUE;
}

BOOL WINAPI FalsoReadConsoleInputW(HANDLE h, PINPUT_RECORD r, DWORD cabida, LPDWORD leidos) {
  FALLA(ReadConsoleInputW, FALSE);
  if (h != kEntrada) return FALSE;
  *leidos = 0;
  while (*leidos < cabida && !f->tecleadas.empty()) {
    INPUT_RECORD& e = r[(*leidos)++];
    e = {};
    e.EventType = KEY_EVENT;
    e.Event.KeyEvent.bKeyDown = TRUE;
    e.Event.KeyEvent.wRepeatCount = 1;
    const char c = f->tecleadas.front();
    f->tecleadas.pop_front();
    e.Event.KeyEvent.wVirtualKeyCode = c == '\r' ? VK_RETURN : static_cast<WORD>(c - 'a' + 'A');
    e.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(c);
  }
  return TRUE;
}

DWORD WINAPI FalsoWaitForSingleObject(HANDLE, DWORD) {
  FALLA(WaitForSingleObject, WAIT_FAILED);
  f->Teclear();
  return f->tecleadas.empty() ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

DWORD WINAPI FalsoGetFileType(HANDLE h) {
  FALLA(GetFileType, FILE_TYPE_UNKNOWN);
  return h == kTuboEntrada || h == kTuboSalida ? FILE_TYPE_PIPE : FILE_TYPE_CHAR;
}

BOOL WINAPI FalsoPeekNamedPipe(HANDLE h, LPVOID, DWORD, LPDWORD, LPDWORD hay, LPDWORD) {
  FALLA(PeekNamedPipe, FALSE);
  if (h != kTuboEntrada || f->se_fue) return FALSE;
  if (f->tecleadas.empty()) f->Vacia();
  *hay = static_cast<DWORD>(f->tecleadas.size());
  return TRUE;
}

// Standard input read as a file, the pipe or the console itself (when its
// mode could not be read): the read waits for a key.
BOOL WINAPI FalsoReadFile(HANDLE h, LPVOID datos, DWORD cabida, LPDWORD leidos, LPOVERLAPPED) {
  FALLA(ReadFile, FALSE);
  if (h != kTuboEntrada && h != kEntrada) return FALSE;
  if (f->tecleadas.empty()) f->Teclear();
  *leidos = 0;
  while (*leidos < cabida && !f->tecleadas.empty()) {
    static_cast<char*>(datos)[(*leidos)++] = f->tecleadas.front();
    f->tecleadas.pop_front();
  }
  return TRUE;
}

BOOL WINAPI FalsoWriteConsoleOutputW(HANDLE h, const CHAR_INFO* celdas, COORD tamano, COORD,
                                     PSMALL_RECT zona) {
  FALLA(WriteConsoleOutputW, FALSE);
  if ((h != kSalida && h != kConout) || zona->Top < 0 || zona->Top >= 25) return FALSE;
  std::wstring& fila = f->filas[static_cast<std::size_t>(zona->Top)];
  fila.clear();
  for (SHORT i = 0; i < tamano.X; ++i) fila += celdas[i].Char.UnicodeChar;
  return TRUE;
}

BOOL WINAPI FalsoSetConsoleCursorPosition(HANDLE h, COORD) {
  FALLA(SetConsoleCursorPosition, FALSE);
  return h == kSalida || h == kConout;
}

VOID WINAPI FalsoSleep(DWORD) {
  f->Falla(Entrada::Sleep);
  f->Teclear();
}

// The writes of standard output and error, kept.
ssize_t EscribirFalso(int fd, const void* datos, std::size_t cuantos) {
  if (fd != 1 && fd != 2) return sistema::kOriginales.write(fd, datos, cuantos);
  f->salida_estandar.append(static_cast<const char*>(datos), cuantos);
  return static_cast<ssize_t>(cuantos);
}

void PonerFalsos() {
  auto& t = llamadas_consola::tabla;
  t.GetStdHandle = FalsoGetStdHandle;
  t.GetConsoleMode = FalsoGetConsoleMode;
  t.SetConsoleMode = FalsoSetConsoleMode;
  t.CreateFileW = FalsoCreateFileW;
  t.SetConsoleCtrlHandler = FalsoSetConsoleCtrlHandler;
  t.DuplicateHandle = FalsoDuplicateHandle;
  t.CloseHandle = FalsoCloseHandle;
  t.GetNumberOfConsoleInputEvents = FalsoGetNumberOfConsoleInputEvents;
  t.ReadConsoleInputW = FalsoReadConsoleInputW;
  t.WaitForSingleObject = FalsoWaitForSingleObject;
  t.GetFileType = FalsoGetFileType;
  t.PeekNamedPipe = FalsoPeekNamedPipe;
  t.ReadFile = FalsoReadFile;
  t.WriteConsoleOutputW = FalsoWriteConsoleOutputW;
  t.SetConsoleCursorPosition = FalsoSetConsoleCursorPosition;
  t.Sleep = FalsoSleep;
  sistema::tabla.write = EscribirFalso;
}

// What a run left: its exit status and the fake console after it (the
// input mode read before the console is put back for the next run).
struct Resultado {
  int codigo = -1;
  ConsolaFalsa consola;
  bool salida_es_consola = false;
};

Resultado Correr(Escenario escenario, Entrada falla = {}, int en_llamada = 0, bool todas = false) {
  ConsolaFalsa consola;
  consola.escenario = escenario;
  consola.falla = falla;
  consola.en_llamada = en_llamada;
  consola.todas = todas;
  consola.por_teclear.assign(kTeclas, kTeclas + std::strlen(kTeclas));
  f = &consola;
  en_proceso::Activar();
  PonerFalsos();
  Resultado r;
  try {
    AbrirConsola();
    BorrarPantalla();
    EscribirEnConsola("Almacen");
    LineaEnConsola();
    LeerTecla();
    EsperarIntro();
    devolucion::Informar("Informe");
    CerrarConsola();
    FinDeEjecucion();
    r.codigo = 0;
  } catch (const en_proceso::FinDelPrograma& fin) {
    r.codigo = fin.codigo;
  }
  r.salida_es_consola = SalidaEsConsola();
  consola.en_llamada = 0;
  consola.todas = false;
  r.consola = consola;
  en_proceso::Reiniciar();
  llamadas_consola::RestaurarTodas();
  sistema::RestaurarTodas();
  f = nullptr;
  return r;
}

bool EnPantalla(const ConsolaFalsa& c, const wchar_t* texto) {
  for (const std::wstring& fila : c.filas)
    if (fila.find(texto) != std::wstring::npos) return true;
  return false;
}

// A refusal of these loses the screen or the keys: the run may end there.
bool PierdePantallaOTeclas(Entrada e) {
  switch (e) {
    case Entrada::GetStdHandle:
    case Entrada::CreateFileW:
    case Entrada::GetNumberOfConsoleInputEvents:
    case Entrada::ReadConsoleInputW:
    case Entrada::PeekNamedPipe:
    case Entrada::ReadFile:
    case Entrada::WriteConsoleOutputW:
    case Entrada::SetConsoleCursorPosition:
      return true;
    default:
      return false;
  }
}

// The checks every run must pass; `caso` names it in a failure.
void Comprobar(const Resultado& r, Entrada falla, bool restauracion_rehusada,
               const std::string& caso) {
  const ConsolaFalsa& c = r.consola;
  EXPECT_FALSE(c.se_fue) << caso << ": the run waited with no end";
  if (r.codigo == 0) {
    EXPECT_TRUE(EnPantalla(c, L"Almacen")) << caso;
    EXPECT_TRUE(c.por_teclear.empty() && c.tecleadas.empty()) << caso << ": keys left unread";
    if (r.salida_es_consola)
      EXPECT_TRUE(EnPantalla(c, L"Informe")) << caso;
    else
      EXPECT_EQ(c.salida_estandar, "Informe\r\n") << caso;
  } else {
    EXPECT_EQ(r.codigo, 255) << caso;
    EXPECT_TRUE(PierdePantallaOTeclas(falla)) << caso << ": ended by a refusal it could pass";
  }
  if (!restauracion_rehusada) {
    EXPECT_EQ(c.modo, kModoInicial) << caso << ": input mode not given back";
  }
}

TEST(ConsolaTabla, EveryCallOfEveryEntryRefusedEndsSoundly) {
  for (const Escenario escenario :
       {Escenario::Consola, Escenario::SalidaATubo, Escenario::EntradaDeTubo}) {
    const Resultado base = Correr(escenario);
    Comprobar(base, {}, false, Nombre(escenario));
    ASSERT_EQ(base.codigo, 0) << Nombre(escenario);
    for (std::size_t i = 0; i < kEntradas; ++i) {
      const auto e = static_cast<Entrada>(i);
      const int veces = base.consola.llamadas[i];
      // Sleep and GetTickCount64 cannot fail.
      if (veces == 0 || e == Entrada::Sleep || e == Entrada::GetTickCount64) continue;
      for (int k = 1; k <= veces; ++k) {
        const std::string caso = std::string(Nombre(escenario)) + ", " +
                                 llamadas_consola::kNombres[i] + " call " + std::to_string(k) +
                                 " of " + std::to_string(veces);
        const Resultado r = Correr(escenario, e, k);
        // The refused call that gives the mode back: nothing can put it back.
        const bool restauracion = e == Entrada::SetConsoleMode && k == veces && veces > 1;
        Comprobar(r, e, restauracion, caso);
      }
    }
  }
}

// Without the control handler Ctrl-C would end the process at once with
// nothing given back: the console then takes it as a key.
TEST(ConsolaTabla, ARefusedControlHandlerLeavesCtrlCToTheKeys) {
  const Resultado r = Correr(Escenario::Consola, Entrada::SetConsoleCtrlHandler, 1);
  ASSERT_FALSE(r.consola.modos_puestos.empty());
  EXPECT_EQ(r.consola.modos_puestos.front() & ENABLE_PROCESSED_INPUT, 0u);
  EXPECT_EQ(r.consola.modo, kModoInicial);
  EXPECT_EQ(r.codigo, 0);
}

// A console whose every wait is refused: the wait becomes a sleep, the
// keys still come, and the loop does not spin.
TEST(ConsolaTabla, EveryWaitRefusedStillTakesTheKeys) {
  const Resultado r = Correr(Escenario::Consola, Entrada::WaitForSingleObject, 0, true);
  Comprobar(r, Entrada::WaitForSingleObject, false, "every wait refused");
  EXPECT_EQ(r.codigo, 0);
  EXPECT_GT(r.consola.llamadas[static_cast<std::size_t>(Entrada::Sleep)], 0);
}

}  // namespace
