// Counts the heap allocations of a program it is preloaded into
// (LD_PRELOAD) and writes the count, at the program's end, to the file
// named by CUENTA_MALLOC_SALIDA.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<unsigned long long> asignaciones{0};
}

extern "C" {

void* malloc(std::size_t n) {
  asignaciones.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t t) {
  asignaciones.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, t);
}

void* realloc(void* p, std::size_t n) {
  asignaciones.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}

void* aligned_alloc(std::size_t a, std::size_t n) {
  asignaciones.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(a, n);
}

void* memalign(std::size_t a, std::size_t n) {
  asignaciones.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(a, n);
}

int posix_memalign(void** p, std::size_t a, std::size_t n) {
  asignaciones.fetch_add(1, std::memory_order_relaxed);
  *p = __libc_memalign(a, n);
  return *p ? 0 : 12;  // ENOMEM
}

}  // extern "C"

// Runs after the program's own exit handlers: the library was loaded first.
__attribute__((destructor)) static void Informar() {
  const char* ruta = std::getenv("CUENTA_MALLOC_SALIDA");
  if (!ruta) return;
  char texto[32];
  const int n = std::snprintf(texto, sizeof texto, "%llu\n", asignaciones.load());
  const int fd = ::open(ruta, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t w = ::write(fd, texto, static_cast<std::size_t>(n));
  ::close(fd);
}
