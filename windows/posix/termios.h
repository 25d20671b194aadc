// No terminal settings on Windows: the console's modes are the console
// layer's (SetConsoleMode). The table's entries fail with ENOTTY.
#pragma once

typedef unsigned int tcflag_t;
typedef unsigned char cc_t;
struct termios {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
  cc_t c_cc[32];
};
#define TCSANOW 0
#define TCSADRAIN 1
#define TCSAFLUSH 2
