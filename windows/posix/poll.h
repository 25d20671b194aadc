// poll's shape. On Windows only the console's input is waited on, by the
// console layer; the table's poll entry answers for the descriptors it can.
#pragma once

typedef unsigned long nfds_t;
struct pollfd {
  int fd;
  short events;
  short revents;
};
#define POLLIN 0x001
#define POLLPRI 0x002
#define POLLOUT 0x004
#define POLLERR 0x008
#define POLLHUP 0x010
#define POLLNVAL 0x020
