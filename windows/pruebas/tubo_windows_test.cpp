// The writing end of a pipe made non-blocking through the table of calls,
// as the printer's stream uses it: a bounded buffer whose write takes what
// fits, a poll that tells when there is room, a broken pipe once the
// reader has gone, and a close that still delivers what was written.
#include "tubo_windows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <poll.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "sistema/errores.h"
#include "sistema/sistema.h"

namespace {

// A pipe whose writing end is a descriptor, made non-blocking; the reading
// end is the test's handle.
class TuboWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE escritura = nullptr;
    ASSERT_TRUE(::CreatePipe(&lectura_, &escritura, nullptr, 0));
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(escritura), _O_WRONLY | _O_BINARY);
    ASSERT_GE(fd_, 0);
    const int b = sistema::Controlar(fd_, F_GETFL);
    ASSERT_EQ(b & O_NONBLOCK, 0);
    ASSERT_EQ(sistema::Controlar(fd_, F_SETFL, b | O_NONBLOCK), 0);
    ASSERT_NE(sistema::Controlar(fd_, F_GETFL) & O_NONBLOCK, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) sistema::CerrarDescriptor(fd_);
    if (lectura_ != nullptr) ::CloseHandle(lectura_);
  }

  // Writes bytes numbered from `desde` until the buffer is full and stays
  // full (the thread waits in a write the reader does not take): how many
  // it took.
  std::size_t Llenar(std::size_t desde = 0) {
    std::size_t total = 0;
    for (int vuelta = 0; vuelta < 100; ++vuelta) {
      const std::size_t antes = total;
      for (;;) {
        const std::string trozo = Bytes(desde + total, 1000);
        const ssize_t n = sistema::EscribirUnaVez(fd_, trozo.data(), trozo.size());
        if (n < 0) break;
        total += static_cast<std::size_t>(n);
      }
      EXPECT_EQ(errno, EAGAIN);
      if (vuelta > 0 && total == antes) return total;
      ::Sleep(20);
    }
    ADD_FAILURE() << "the pipe never filled";
    return total;
  }

  // Reads from the pipe until `cuantos` bytes or its end.
  std::string LeerHasta(std::size_t cuantos) {
    std::string r;
    char buf[4096];
    while (r.size() < cuantos) {
      DWORD n = 0;
      const DWORD pedir = static_cast<DWORD>(std::min(sizeof buf, cuantos - r.size()));
      if (!::ReadFile(lectura_, buf, pedir, &n, nullptr) || n == 0) break;
      r.append(buf, n);
    }
    return r;
  }

  short Sondear(int espera_ms) {
    pollfd p{fd_, POLLOUT, 0};
    EXPECT_GE(sistema::Sondear(&p, 1, espera_ms), 0);
    return p.revents;
  }

  // The bytes numbered from `desde`, as Llenar writes them.
  static std::string Bytes(std::size_t desde, std::size_t cuantos) {
    std::string r(cuantos, '\0');
    for (std::size_t i = 0; i < cuantos; ++i) r[i] = static_cast<char>((desde + i) * 7 % 251);
    return r;
  }

  HANDLE lectura_ = nullptr;
  int fd_ = -1;
};

TEST_F(TuboWindows, AFullBufferRefusesWithEagainUntilTheReaderTakesSome) {
  // The first write finds the buffer empty: it takes exactly its size.
  const std::string mucho = Bytes(0, 2 * windows::kCapacidadDelTubo);
  ASSERT_EQ(sistema::EscribirUnaVez(fd_, mucho.data(), mucho.size()),
            static_cast<ssize_t>(windows::kCapacidadDelTubo));
  const std::size_t escritos = windows::kCapacidadDelTubo + Llenar(windows::kCapacidadDelTubo);
  EXPECT_EQ(windows::PendientesDelTubo(fd_), static_cast<long long>(windows::kCapacidadDelTubo));
  EXPECT_EQ(Sondear(0) & POLLOUT, 0);
  EXPECT_EQ(Sondear(50) & POLLOUT, 0) << "ready with no byte read";

  // Room again once the reader has taken some: the bytes come in order.
  EXPECT_EQ(LeerHasta(20000), Bytes(0, 20000));
  EXPECT_NE(Sondear(5000) & POLLOUT, 0);
  EXPECT_LT(windows::PendientesDelTubo(fd_), static_cast<long long>(windows::kCapacidadDelTubo));
  EXPECT_EQ(LeerHasta(escritos - 20000), Bytes(20000, escritos - 20000));
  for (int i = 0; i < 500 && windows::PendientesDelTubo(fd_) > 0; ++i) ::Sleep(10);
  EXPECT_EQ(windows::PendientesDelTubo(fd_), 0);
}

TEST_F(TuboWindows, CloseWithBytesPendingStillDeliversThemAll) {
  const std::size_t escritos = Llenar();
  ASSERT_GT(windows::PendientesDelTubo(fd_), 0);
  ASSERT_EQ(sistema::CerrarDescriptor(fd_), 0);
  EXPECT_EQ(windows::PendientesDelTubo(fd_), -1) << "the descriptor is free";
  fd_ = -1;
  const std::string leidos = LeerHasta(escritos + 1);
  EXPECT_EQ(leidos.size(), escritos);
  EXPECT_TRUE(leidos == Bytes(0, escritos));
}

TEST_F(TuboWindows, AReaderGoneGivesABrokenPipeAndAnError) {
  const std::string carta = Bytes(0, 100);
  ASSERT_EQ(sistema::EscribirUnaVez(fd_, carta.data(), carta.size()), 100);
  EXPECT_EQ(LeerHasta(100), carta);
  ::CloseHandle(lectura_);
  lectura_ = nullptr;
  // The thread finds the reader gone at its next write.
  ssize_t n = 0;
  for (int i = 0; i < 500 && n >= 0; ++i) {
    n = sistema::EscribirUnaVez(fd_, carta.data(), carta.size());
    if (n >= 0) ::Sleep(10);
  }
  ASSERT_EQ(n, -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(CodigoDesdeErrno(errno, Operacion::Escribir),
            CodigoDesdeErrno(EPIPE, Operacion::Escribir));
  EXPECT_NE(Sondear(0) & POLLERR, 0);
  // What the reader never took is still counted: letters lost.
  EXPECT_GT(windows::PendientesDelTubo(fd_), 0);
  EXPECT_EQ(sistema::CerrarDescriptor(fd_), 0);
  fd_ = -1;
}

// What the pipe itself holds, the thread idle, is asked of a handle on
// the reading end; what that end held when its reader ended stays counted.
TEST_F(TuboWindows, WhatThePipeHoldsUnreadCountsAsPending) {
  HANDLE nuestra = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), lectura_, ::GetCurrentProcess(), &nuestra, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
  windows::VigilarLectura(fd_, nuestra);
  const std::string cartas = Bytes(0, 3000);
  ASSERT_EQ(sistema::EscribirUnaVez(fd_, cartas.data(), cartas.size()), 3000);
  EXPECT_EQ(windows::PendientesDelTubo(fd_), 3000);
  EXPECT_EQ(LeerHasta(1000), Bytes(0, 1000));
  EXPECT_EQ(windows::PendientesDelTubo(fd_), 2000);
  windows::LectorTerminado(fd_);
  ::CloseHandle(lectura_);
  lectura_ = nullptr;
  EXPECT_EQ(windows::PendientesDelTubo(fd_), 2000) << "letters lost";
}

// Our handle on the reading end would keep a write waiting when the
// reader has gone; once told that the reader ended, the write fails.
TEST_F(TuboWindows, AnEndedReaderBreaksTheWriteThatWaits) {
  HANDLE nuestra = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), lectura_, ::GetCurrentProcess(), &nuestra, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
  windows::VigilarLectura(fd_, nuestra);
  Llenar();
  ::CloseHandle(lectura_);
  lectura_ = nullptr;
  windows::LectorTerminado(fd_);
  short revents = 0;
  for (int i = 0; i < 500 && (revents & POLLERR) == 0; ++i) revents = Sondear(10);
  EXPECT_NE(revents & POLLERR, 0);
  const char byte = 'x';
  EXPECT_EQ(sistema::EscribirUnaVez(fd_, &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_GT(windows::PendientesDelTubo(fd_), 0);
}

// Only the writing end of a pipe changes: a file and a pipe's reading end
// keep their blocking ways.
TEST(TuboWindowsOtros, OnlyAPipesWritingEndIsMadeNonBlocking) {
  HANDLE lectura = nullptr, escritura = nullptr;
  ASSERT_TRUE(::CreatePipe(&lectura, &escritura, nullptr, 0));
  const int de_lectura = ::_open_osfhandle(reinterpret_cast<intptr_t>(lectura), _O_RDONLY);
  char ruta[MAX_PATH + 1];
  ASSERT_GT(::GetTempPathA(MAX_PATH, ruta), 0u);
  const std::string fichero = std::string(ruta) + "tubo-" + std::to_string(::GetCurrentProcessId());
  const int de_fichero = sistema::Abrir(fichero.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(de_lectura, 0);
  ASSERT_GE(de_fichero, 0);
  for (const int fd : {de_lectura, de_fichero}) {
    EXPECT_EQ(sistema::Controlar(fd, F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(sistema::Controlar(fd, F_GETFL), 0);
    EXPECT_FALSE(windows::EsTuboSinBloqueo(fd));
  }
  EXPECT_EQ(sistema::EscribirUnaVez(de_fichero, "abc", 3), 3);
  EXPECT_EQ(sistema::CerrarDescriptor(de_fichero), 0);
  EXPECT_EQ(sistema::CerrarDescriptor(de_lectura), 0);
  ::CloseHandle(escritura);
  sistema::Borrar(fichero.c_str());
}

}  // namespace
