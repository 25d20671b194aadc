// mingw's unistd.h without its ftruncate macro (ftruncate64 with 64-bit
// offsets), which would rename the table's entry of that name in the
// files that include this header after sistema/sistema.h.
#pragma once
#pragma GCC system_header
#include_next <unistd.h>
#undef ftruncate
