// Queries its terminal, then tries to open a file, and says whether it
// could: the harness's limit on open files must hit the open and not the
// start-up before it.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main() {
  termios t{};
  tcgetattr(0, &t);
  const int fd = open("/dev/null", O_RDONLY);
  if (fd < 0) {
    std::printf("open failed, errno %d\r\n", errno);
    return 4;
  }
  std::printf("opened\r\n");
  close(fd);
  return 0;
}
