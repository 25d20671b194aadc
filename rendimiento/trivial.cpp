// The yardstick of a start: a program that writes one short line and
// ends. It uses nothing beyond the C library and links against nothing
// else.
#include <unistd.h>

int main() { return ::write(STDOUT_FILENO, "listo\r\n", 7) == 7 ? 0 : 1; }
