#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>

#include "cp437/cp437.h"

// The table against the system's own code page 437 (glibc's IBM437), byte
// by byte. 0x7F is left out: glibc maps it to DEL, the table to its glyph ⌂.
TEST(Cp437, TheTableAgreesWithTheSystemsConverter) {
  const iconv_t cd = ::iconv_open("UTF-32LE", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter in this C library";
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    char entrada = static_cast<char>(b);
    unsigned char salida[4] = {};
    char* pe = &entrada;
    char* ps = reinterpret_cast<char*>(salida);
    std::size_t quedan_e = 1, quedan_s = sizeof salida;
    ASSERT_NE(::iconv(cd, &pe, &quedan_e, &ps, &quedan_s), static_cast<std::size_t>(-1)) << b;
    const char32_t sistema =
        salida[0] | salida[1] << 8 | salida[2] << 16 | static_cast<char32_t>(salida[3]) << 24;
    EXPECT_EQ(cp437::kUnicode[b], sistema) << "byte 0x" << std::hex << b;
  }
  ::iconv_close(cd);
}
