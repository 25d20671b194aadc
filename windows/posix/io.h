// mingw's io.h without its lseek macro (lseek64 with 64-bit offsets),
// which would rename the table's entry of that name in some files and not
// in others.
#pragma once
#pragma GCC system_header
#include_next <io.h>
#undef lseek
