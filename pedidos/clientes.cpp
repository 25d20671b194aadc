/*
 * Looks up client records by number and reports failures with the order in hand. Opening leaves
 * the way of reading undecided; the first LeerCliente settles it, and later lookups copy from
 * memory or seek and read until the file is closed or reopened. Failures are left pending and
 * dealt with at the next result test, so the steps between check for a pending code.
 */
#include "pedidos/clientes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "historia/cuentas.h"
#include "sistema/errores.h"
#include "sistema/fallo.h"
#include "sistema/final.h"
#include "sistema/sistema.h"

namespace {

constexpr std::string_view kFase = "ProcesoDePedidos";

// At the first lookup: a regular file of at most kClientesEnMemoria bytes
// is read whole, in as few reads as it takes; a read that ends early (a
// file cut meanwhile) leaves the records it gave.
void LeerEntero(FicheroDeClientes& f) {
  using Lectura = FicheroDeClientes::Lectura;
  // Set before anything can fail, so each early return leaves a settled mode and the file is not
  // examined again.
  f.lectura = Lectura::PorRegistro;
  struct stat st {};
  if (sistema::DatosDe(f.registros.fd, &st) < 0) {
    Fallar(CodigoDesdeErrno(errno, Operacion::Leer));
    return;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kClientesEnMemoria)) return;
  const auto largo = static_cast<std::size_t>(st.st_size);
  // An empty file still gets a one-byte buffer and counts as in memory, with no record to find.
  f.contenido = std::make_unique_for_overwrite<char[]>(largo == 0 ? 1 : largo);
  std::size_t hecho = 0;
  while (hecho < largo) {
    const ssize_t n = sistema::LeerEn(f.registros.fd, f.contenido.get() + hecho, largo - hecho,
                                      static_cast<off_t>(hecho));
    if (n < 0) {
      Fallar(CodigoDesdeErrno(errno, Operacion::Leer));
      f.contenido.reset();
      return;
    }
    if (n == 0) break;
    hecho += static_cast<std::size_t>(n);
  }
  // The bytes read, not the size reported, bound later lookups.
  f.tamano = hecho;
  f.lectura = Lectura::EnMemoria;
}

}  // namespace

void PedidoEnCurso::VerificarAqui(std::string_view fase, std::string_view operacion,
                                  std::string_view fichero) const {
  if (numero == 0)
    ::Verificar(fase, operacion, fichero);
  else
    ::Verificar(fase, operacion, fichero, {{"pedido", numero}, {"cliente", cliente}});
}

void AbrirLectura(FicheroDeClientes& f, std::string_view nombre) {
  f.lectura = FicheroDeClientes::Lectura::PorSaber;
  f.contenido.reset();
  f.tamano = 0;
  AbrirLectura(f.registros, nombre, kTamanoCliente);
}

void Cerrar(FicheroDeClientes& f) {
  Cerrar(f.registros);
  f.lectura = FicheroDeClientes::Lectura::PorSaber;
  f.contenido.reset();
  f.tamano = 0;
}

bool ClienteAMano(const FicheroDeClientes& f, std::int16_t NumCliente) {
  // False until a first lookup has loaded the file. Client 10 needs 10 * 95 = 950 bytes.
  return f.lectura == FicheroDeClientes::Lectura::EnMemoria && NumCliente >= 1 &&
         static_cast<std::uint64_t>(NumCliente) * kTamanoCliente <= f.tamano &&
         CodigoPendiente() == 0 && !devolucion::ConQueVaciar();
}

Cliente LeerCliente(FicheroDeClientes& FicheroClientes, std::int16_t NumCliente) {
  FicheroDeClientes& f = FicheroClientes;
  using Lectura = FicheroDeClientes::Lectura;
  // Computed exactly: every number of 0 or less lies before the start.
  const std::int64_t registro = static_cast<std::int64_t>(NumCliente) - 1;
  if (f.lectura == Lectura::PorSaber) LeerEntero(f);
  const auto hasta = static_cast<std::uint64_t>(registro + 1) * kTamanoCliente;
  // Client 10 ends at byte 950 and is copied from 855. Client 0 gives an end of 0, which would
  // pass the size test, so the sign is tested too.
  if (f.lectura == Lectura::EnMemoria && registro >= 0 && hasta <= f.tamano) {
    // The record in memory, copied whole: nothing to clear first.
    Cliente c;
    std::memcpy(&c, f.contenido.get() + (hasta - kTamanoCliente), sizeof c);
    f.en_curso.Verificar(kFase, "LeerCliente", kFicheroClientes);
    historia::Cuentas().Nombre(NumCliente, c);
    return c;
  }
  Cliente c{};
  if (f.lectura == Lectura::EnMemoria) {
    Fallar(codigo::FaltanDatos);
  } else if (CodigoPendiente() == 0) {
    // Skipped when loading has just failed, so that first code is the one reported. The seek has
    // its own test before the read.
    Posicionar(f.registros, registro);
    f.en_curso.Verificar(kFase, "LeerCliente", kFicheroClientes);
    LeerRegistro(f.registros, c);
  }
  f.en_curso.Verificar(kFase, "LeerCliente", kFicheroClientes);
  historia::Cuentas().Nombre(NumCliente, c);
  return c;
}
