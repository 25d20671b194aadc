/*
 * Two switches turn errno values into the program's result codes; the printer's handles its two
 * exceptions and hands the rest to the general one as a write.
 */
#include "sistema/errores.h"

#include <cerrno>

std::uint16_t CodigoDesdeErrno(int numero, Operacion operacion) {
  switch (numero) {
    case 0:
      return codigo::Ninguno;
    case ENOENT:
      return codigo::FicheroNoEncontrado;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return codigo::RutaNoEncontrada;
    case EMFILE:
    case ENFILE:
      return codigo::DemasiadosFicheros;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return codigo::AccesoDenegado;
    case ENOSPC:
    case EDQUOT:
      // No room for a new directory entry is the "full directory".
      return operacion == Operacion::Crear ? codigo::AccesoDenegado : codigo::DiscoLleno;
    case EFBIG:
      return codigo::DiscoLleno;
    case EROFS:
      return codigo::ProtegidoEscritura;
    case ENODEV:
    case ENXIO:
    case EBUSY:
    // On Linux EWOULDBLOCK is this same number, so a lock held elsewhere becomes 152.
    case EAGAIN:
      return codigo::NoPreparado;
    case EIO:
    case EPIPE:
      // Any operation other than Leer, opening included, counts as a write fault: 160.
      return operacion == Operacion::Leer ? codigo::FalloLectura : codigo::FalloEscritura;
    default:
      return codigo::FalloGeneral;
  }
}

std::uint16_t CodigoDeImpresora(int numero) {
  switch (numero) {
    case ENOSPC:
      return codigo::SinPapel;
    case EIO:
      return codigo::NoPreparado;
    default:
      return CodigoDesdeErrno(numero, Operacion::Escribir);
  }
}
