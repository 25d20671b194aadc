// mingw's types, with the owner's, the group's and the link count's that
// Windows lacks.
#pragma once
#pragma GCC system_header
#include_next <sys/types.h>

typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int nlink_t;
