// mingw's open flags, with Linux's that it lacks. O_CLOEXEC is the C
// runtime's own "not inherited" (every open of the Windows table is that
// already); the others are bits the Windows open reads and takes off.
#pragma once
#pragma GCC system_header
#include_next <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#define O_NONBLOCK 0x01000000
#define O_NOCTTY 0x02000000
#define O_DIRECTORY 0x04000000
#define O_NOFOLLOW 0x08000000
#define O_PATH 0x10000000
#define O_ALMACEN_LINUX (O_NONBLOCK | O_NOCTTY | O_DIRECTORY | O_NOFOLLOW | O_PATH)

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200
#define AT_EACCESS 0x200

#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4
#define F_DUPFD 0
#define F_DUPFD_CLOEXEC 1030
#define FD_CLOEXEC 1

#ifndef LOCK_SH
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif
