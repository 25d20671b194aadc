// mingw's signals (SIGINT, SIGTERM, signal, raise), with the shape of the
// others. Windows has no hang-up, no job control and no signal masks: the
// numbers below name them for the portable code, and the table's entries
// for them do the nearest thing the Windows table says.
#pragma once
#pragma GCC system_header
#include_next <signal.h>
#include <sys/types.h>

typedef _sigset_t sigset_t;

#define SIGHUP 1
#define SIGQUIT 3
#define SIGKILL 9
#define SIGUSR1 10
#define SIGUSR2 12
#define SIGPIPE 13
#define SIGALRM 14
#define SIGCHLD 17
#define SIGCONT 18
#define SIGSTOP 19
#define SIGTSTP 20
#define SIGTTIN 26
#define SIGTTOU 27
#define SIGWINCH 28

#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2
#define SA_RESTART 0x10000000
#define SA_RESETHAND 0x80000000

struct sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};
inline int sigemptyset(sigset_t* s) { *s = 0; return 0; }
inline int sigfillset(sigset_t* s) { *s = ~static_cast<sigset_t>(0); return 0; }
inline int sigaddset(sigset_t* s, int n) { *s |= static_cast<sigset_t>(1) << n; return 0; }
inline int sigdelset(sigset_t* s, int n) { *s &= ~(static_cast<sigset_t>(1) << n); return 0; }
inline int sigismember(const sigset_t* s, int n) { return (*s >> n) & 1; }
