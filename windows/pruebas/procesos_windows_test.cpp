// A print command through cmd /c under Wine: the bytes reach it, its exit
// status comes back, and it ends with all it started when the run ends it.
#include "procesos_windows.h"

#include <gtest/gtest.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Cuts the program's own path at its last backslash, so the helper is looked for beside the test
// whatever the current folder is.
std::string Carpeta() {
  char ruta[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameA(nullptr, ruta, sizeof ruta);
  std::string r(ruta, n);
  return r.substr(0, r.rfind('\\'));
}

// GetTempPathA ends its path with a backslash, so the name is joined on directly.
std::string Temporal(const char* nombre) {
  char carpeta[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof carpeta, carpeta);
  return std::string(carpeta, n) + nombre + std::to_string(::GetCurrentProcessId());
}

std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The quotes keep a folder with spaces in its name as one word for cmd.
const std::string kAyudante = "\"" + Carpeta() + "\\ayudante_orden.exe\"";

}  // namespace

TEST(ProcesosWindows, TheCommandGetsTheBytesAndGivesItsStatus) {
  const std::string salida = Temporal("almacen-orden-");
  windows::OrdenEnCurso o;
  ASSERT_TRUE(windows::LanzarOrden(kAyudante + " copiar \"" + salida + "\"", o)) << errno;
  // CR LF, code page 437 letters and a form feed: bytes that a text-mode pipe or a conversion
  // would alter.
  const std::string carta = "Carta\r\nDirecci\xA2n \xA4\x0C";
  ASSERT_EQ(::_write(o.fd, carta.data(), static_cast<unsigned>(carta.size())),
            static_cast<int>(carta.size()));
  // copiar reads until its input ends and the test never closes o.fd, so a 0 here also shows that
  // EsperarOrden closes the pipe.
  EXPECT_EQ(windows::EsperarOrden(o, 10000), 0);
  windows::TerminarOrden(o);
  EXPECT_EQ(Leer(salida), carta);
  std::remove(salida.c_str());

  ASSERT_TRUE(windows::LanzarOrden("exit 3", o));
  EXPECT_EQ(windows::EsperarOrden(o, 10000), 3);
  windows::TerminarOrden(o);

  // The launch itself succeeds, since cmd does start; only the status tells that the command was
  // not found.
  ASSERT_TRUE(windows::LanzarOrden("no-such-command-here", o));
  EXPECT_NE(windows::EsperarOrden(o, 10000), 0);
  windows::TerminarOrden(o);
}

TEST(ProcesosWindows, TheCommandInheritsNoneOfTheRunsFiles) {
  const std::string ruta = Temporal("almacen-heredable-");
  // The TRUE makes the handle inheritable, so a launch that passed on every such handle would be
  // caught.
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  const HANDLE fichero = ::CreateFileA(ruta.c_str(), GENERIC_WRITE, 0, &heredable, CREATE_ALWAYS,
                                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(fichero, INVALID_HANDLE_VALUE);
  // An inherited handle keeps its number in the child, so the helper can ask for it by value.
  const std::string valor = std::to_string(reinterpret_cast<uintptr_t>(fichero));
  windows::OrdenEnCurso o;
  ASSERT_TRUE(windows::LanzarOrden(kAyudante + " heredado " + valor, o)) << errno;
  EXPECT_EQ(windows::EsperarOrden(o, 10000), 0) << "the command holds the run's file";
  windows::TerminarOrden(o);
  ::CloseHandle(fichero);
}

TEST(ProcesosWindows, EndingTheCommandEndsWhatItStarted) {
  const std::string marca = Temporal("almacen-dormir-");
  std::remove(marca.c_str());
  windows::OrdenEnCurso o;
  ASSERT_TRUE(windows::LanzarOrden(kAyudante + " dormir \"" + marca + "\"", o)) << errno;
  unsigned long pid = 0;
  // Waits up to 100 times 50 ms, 5 seconds. A marker that is missing or still empty leaves pid at
  // 0.
  for (int i = 0; i < 100 && pid == 0; ++i) {
    ::Sleep(50);
    std::istringstream(Leer(marca)) >> pid;
  }
  ASSERT_NE(pid, 0u) << "the command did not start";
  // The sleeper is cmd's child, not ours: only the job reaches it.
  const HANDLE nieto = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  // The handle keeps the process object alive, so the wait below is on this very process even
  // after it ends.
  ASSERT_NE(nieto, nullptr);
  EXPECT_EQ(windows::EsperarOrden(o, 200), -1);  // still running
  windows::TerminarOrden(o);
  EXPECT_EQ(::WaitForSingleObject(nieto, 5000), WAIT_OBJECT_0);
  ::CloseHandle(nieto);
  std::remove(marca.c_str());
}
