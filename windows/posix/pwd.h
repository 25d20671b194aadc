// The user's name: on Windows the account's (GetUserNameW), whatever the
// number asked for, since the table's geteuid gives one number for every
// user (Windows has no numeric owners).
#pragma once
#include <sys/types.h>

#include <stddef.h>

struct passwd {
  char* pw_name;
};
extern "C" int getpwuid_r(uid_t uid, struct passwd* pw, char* buf, size_t largo,
                          struct passwd** hallado);
