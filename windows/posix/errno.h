// mingw's error numbers, with the one of Linux's it lacks.
#pragma once
#pragma GCC system_header
#include_next <errno.h>
#ifndef EDQUOT
#define EDQUOT 1122
#endif
