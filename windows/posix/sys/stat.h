// A file's status as the table's stat entries give it on Windows. mingw's
// own struct stat has a 16-bit inode number (always 0), which cannot tell
// two files apart; this one carries the volume's serial number and the
// 64-bit file index, as GetFileInformationByHandle gives them, so the
// sameness checks of the replace and the lock file hold.
#pragma once
#pragma GCC system_header
#include_next <sys/stat.h>
#include <sys/types.h>

#include <stdint.h>

struct almacen_stat {
  uint64_t st_dev;
  uint64_t st_ino;
  mode_t st_mode;
  nlink_t st_nlink;
  uid_t st_uid;
  gid_t st_gid;
  int64_t st_size;
  int64_t st_mtime;
};
#undef stat
#undef fstat
#define stat almacen_stat
#define fstat almacen_fstat

#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0xC000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)
#endif
#ifndef S_ISBLK
#define S_ISBLK(m) (((m) & S_IFMT) == S_IFBLK)
#endif
#ifndef S_ISVTX
#define S_ISVTX 01000
#endif
#ifndef S_ISGID
#define S_ISGID 02000
#endif
#ifndef S_ISUID
#define S_ISUID 04000
#endif
