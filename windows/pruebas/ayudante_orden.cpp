// A stand-in print command for the tests of procesos_windows:
//   ayudante_orden copiar <file>    its standard input into the file
//   ayudante_orden dormir <file>    writes its process id there and sleeps
//   ayudante_orden heredado <n>     exit 1 when handle n is open here, else 0
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "copiar") == 0) {
    ::_setmode(0, _O_BINARY);
    FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) return 3;
    char bloque[4096];
    for (std::size_t n; (n = std::fread(bloque, 1, sizeof bloque, stdin)) > 0;)
      std::fwrite(bloque, 1, n, f);
    return std::fclose(f) == 0 ? 0 : 4;
  }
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
