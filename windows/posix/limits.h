// Room for a long UTF-8 path: Windows' own MAX_PATH (260) is too short
// for the paths the table's calls take (up to 32,767 UTF-16 units).
#pragma once
#pragma GCC system_header
#include_next <limits.h>
#undef PATH_MAX
#define PATH_MAX 4096
