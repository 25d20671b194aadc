// The record files the program reads, built from the program's own record
// structs and readable values (the records' builders: constructores.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pruebas/apoyo/constructores.h"
#include "pruebas/apoyo/ficheros.h"
#include "sistema/binario.h"

namespace pruebas {

// The bytes of records laid back to back, as in a record file.
template <Registro T>
std::string Bytes(const std::vector<T>& registros) {
  std::string r;
  for (const T& x : registros) r.append(reinterpret_cast<const char*>(&x), sizeof x);
  return r;
}

}  // namespace pruebas
