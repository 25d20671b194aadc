// A stand-in print command for the tests of procesos_windows and of the
// printer's waits:
//   ayudante_orden copiar <file>    its standard input into the file
//   ayudante_orden despacio <file>  the same, a little at a time, slowly
//   ayudante_orden dormir <file>    writes its process id there and sleeps
//   ayudante_orden latir <file>     never reads; adds a byte to the file
//                                   every 20 ms, for a minute
//   ayudante_orden nieto <file>     starts `latir <file>.nieto`, then does
//                                   as latir
//   ayudante_orden heredado <n>     exit 1 when handle n is open here, else 0
//   ayudante_orden nada <file>      exit 0 at once, reading nothing
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Standard input into the file, `bloque` bytes at a time, `pausa_ms` after each.
int Copiar(const char* ruta, std::size_t bloque, DWORD pausa_ms) {
  ::_setmode(0, _O_BINARY);
  FILE* f = std::fopen(ruta, "wb");
  if (f == nullptr) return 3;
  char datos[4096];
  for (int n; (n = ::_read(0, datos, static_cast<unsigned>(bloque))) > 0;) {
    std::fwrite(datos, 1, static_cast<std::size_t>(n), f);
    if (pausa_ms > 0) ::Sleep(pausa_ms);
  }
  return std::fclose(f) == 0 ? 0 : 4;
}

// Alive, and not reading: a byte more in the file every 20 ms.
int Latir(const char* ruta) {
  for (int i = 0; i < 3000; ++i) {
    FILE* f = std::fopen(ruta, "ab");
    if (f == nullptr) return 3;
    std::fputc('.', f);
    std::fclose(f);
    ::Sleep(20);
  }
  return 0;
}

// This program again, `latir` on `<ruta>.nieto`, inheriting nothing.
bool ArrancarNieto(const char* ruta) {
  char propio[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameA(nullptr, propio, sizeof propio);
  if (n == 0 || n >= sizeof propio) return false;
  std::string linea = std::string("\"") + propio + "\" latir \"" + ruta + ".nieto\"";
  STARTUPINFOA inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION proceso{};
  if (!::CreateProcessA(nullptr, linea.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &inicio, &proceso))
    return false;
  ::CloseHandle(proceso.hThread);
  ::CloseHandle(proceso.hProcess);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "nada") == 0) return 0;
  if (std::strcmp(argv[1], "copiar") == 0) return Copiar(argv[2], 4096, 0);
  if (std::strcmp(argv[1], "despacio") == 0) return Copiar(argv[2], 2048, 10);
  if (std::strcmp(argv[1], "latir") == 0) return Latir(argv[2]);
  if (std::strcmp(argv[1], "nieto") == 0) return ArrancarNieto(argv[2]) ? Latir(argv[2]) : 5;
  if (std::strcmp(argv[1], "dormir") == 0) {
    FILE* f = std::fopen(argv[2], "w");
    if (f == nullptr) return 3;
    std::fprintf(f, "%lu\n", ::GetCurrentProcessId());
    std::fclose(f);
    ::Sleep(60000);
    return 0;
  }
  if (std::strcmp(argv[1], "heredado") == 0) {
    DWORD banderas = 0;
    const auto valor = static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 10));
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(valor), &banderas) ? 1 : 0;
  }
  return 2;
}
