// A folder's listing as the table's readdir entry gives it on Windows
// (FindFirstFileW on the folder a descriptor holds): UTF-8 names, and the
// kind of each entry where Windows says it.
#pragma once

struct dirent {
  unsigned char d_type;
  char d_name[1024];
};
#define DT_UNKNOWN 0
#define DT_DIR 4
#define DT_REG 8
#define DT_LNK 10

typedef struct AlmacenDirectorio DIR;
// The descriptor of the folder being listed.
extern "C" int dirfd(DIR* dir);
