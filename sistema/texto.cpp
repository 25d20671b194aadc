#include "sistema/texto.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/reemplazo.h"
#include "sistema/sistema.h"

FicheroDeTexto Consola{FicheroDeTexto::Tipo::Consola, "consola"};

FicheroDeTexto::~FicheroDeTexto() {
  if (nuevo.activo()) reemplazo::Abandonar(nuevo);
}

namespace {

// A text file sends its bytes in blocks of this size, and at Cerrar.
constexpr std::size_t kBloque = 4096;

// Sends the held bytes of a text file. A file that takes fewer bytes than
// asked is full.
void VaciarFichero(FicheroDeTexto& f) {
  std::size_t hecho = 0;
  while (hecho < f.retenido.size()) {
    const ssize_t n = sistema::EscribirUnaVez(f.fd, f.retenido.data() + hecho, f.retenido.size() - hecho);
    if (n <= 0) {
      Fallar(n < 0 ? CodigoDesdeErrno(errno, Operacion::Escribir) : codigo::DiscoLleno);
      break;
    }
    hecho += static_cast<std::size_t>(n);
  }
  f.retenido.clear();
}

void Emitir(FicheroDeTexto& destino, std::string_view bytes) {
  switch (destino.tipo) {
    case FicheroDeTexto::Tipo::Consola:
      devolucion::EscribirEnPantalla(bytes);
      break;
    case FicheroDeTexto::Tipo::Fichero:
      destino.retenido.append(bytes);
      if (destino.retenido.size() >= kBloque) VaciarFichero(destino);
      break;
    case FicheroDeTexto::Tipo::Impresora:
      // Held: the printer sends them at the next result test.
      destino.retenido.append(bytes);
      break;
    case FicheroDeTexto::Tipo::Cerrado:
      Fallar(codigo::FalloGeneral);
      break;
  }
}

void Blancos(FicheroDeTexto& destino, long long cuantos) {
  static constexpr std::string_view kBlancos =
      "                                                                ";
  while (cuantos > 0) {
    const auto n = static_cast<std::size_t>(
        std::min<long long>(cuantos, static_cast<long long>(kBlancos.size())));
    Emitir(destino, kBlancos.substr(0, n));
    cuantos -= static_cast<long long>(n);
  }
}

void Rellenado(FicheroDeTexto& destino, std::string_view texto, int ancho) {
  Blancos(destino, static_cast<long long>(ancho) - static_cast<long long>(texto.size()));
  Emitir(destino, texto);
}

}  // namespace

void CampoAlineado(FicheroDeTexto& destino, std::string_view texto, int ancho) {
  if (CodigoPendiente() != 0) return;
  // The usual field, for the console and as wide as its text, goes
  // straight to it (a tenth of a typed-ahead run's instructions); the rest
  // (padding, held bytes) through the general path.
  if (destino.tipo == FicheroDeTexto::Tipo::Consola &&
      static_cast<long long>(ancho) <= static_cast<long long>(texto.size()))
    devolucion::EscribirEnPantalla(texto);
  else
    Rellenado(destino, texto, ancho);
}

void CampoAlineado(FicheroDeTexto& destino, char caracter, int ancho) {
  CampoAlineado(destino, std::string_view(&caracter, 1), ancho);
}

void CampoAlineado(FicheroDeTexto& destino, long long valor, int ancho) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, valor);
  CampoAlineado(destino, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), ancho);
}

void CampoAlineado(FicheroDeTexto& destino, int valor, int ancho) {
  CampoAlineado(destino, static_cast<long long>(valor), ancho);
}

void FinDeLinea(FicheroDeTexto& destino) {
  if (CodigoPendiente() != 0) return;
  if (destino.tipo == FicheroDeTexto::Tipo::Consola)
    devolucion::Linea();
  else
    Emitir(destino, "\r\n");
}

void CrearTexto(FicheroDeTexto& f, std::string_view nombre) {
  if (f.tipo == FicheroDeTexto::Tipo::Fichero) Cerrar(f);
  f.nombre = nombre;
  f.retenido.clear();
  if (const reemplazo::Fallo fallo = reemplazo::Empezar(f.nuevo, f.nombre)) {
    Fallar(CodigoDesdeErrno(fallo.numero, fallo.operacion));
    return;
  }
  f.fd = f.nuevo.fd;
  f.tipo = FicheroDeTexto::Tipo::Fichero;
}

void Cerrar(FicheroDeTexto& f) {
  if (f.tipo != FicheroDeTexto::Tipo::Fichero) return;
  if (CodigoPendiente() == 0) VaciarFichero(f);
  f.retenido.clear();
  if (CodigoPendiente() != 0) {
    reemplazo::Abandonar(f.nuevo);
  } else {
    // The flush to disk may take a while: the screen is shown first.
    devolucion::Sincronizar();
    if (const reemplazo::Fallo fallo = reemplazo::Terminar(f.nuevo))
      Fallar(CodigoDesdeErrno(fallo.numero, fallo.operacion));
  }
  f.fd = -1;
  f.tipo = FicheroDeTexto::Tipo::Cerrado;
}
