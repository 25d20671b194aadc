/*
 * Checks the errno mapping row by row against literal numbers rather than the named constants, so
 * changing a constant's value fails here too.
 */
#include "sistema/errores.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

TEST(Errores, HostErrorsMapOntoTheSystemsCodes) {
  const struct {
    int numero;
    Operacion op;
    std::uint16_t codigo;
  } casos[] = {
      {ENOENT, Operacion::Abrir, 2},       {ENOTDIR, Operacion::Abrir, 3},
      {ENAMETOOLONG, Operacion::Crear, 3}, {EMFILE, Operacion::Abrir, 4},
      {EACCES, Operacion::Abrir, 5},       {EISDIR, Operacion::Crear, 5},
      {ENOSPC, Operacion::Crear, 5},       {ENOSPC, Operacion::Escribir, 101},
      {EDQUOT, Operacion::Escribir, 101},  {EROFS, Operacion::Crear, 150},
      {EBUSY, Operacion::Escribir, 152},   {EIO, Operacion::Escribir, 160},
      {EIO, Operacion::Leer, 161},         {EPIPE, Operacion::Escribir, 160},
      {EINVAL, Operacion::Otra, 162},
  };
  // The errno is printed on failure; ENOSPC and EIO have two rows, told apart by the expected
  // code.
  for (const auto& c : casos) EXPECT_EQ(CodigoDesdeErrno(c.numero, c.op), c.codigo) << c.numero;
  EXPECT_EQ(CodigoDeImpresora(ENOSPC), 159);
  EXPECT_EQ(CodigoDeImpresora(EIO), 152);
}
