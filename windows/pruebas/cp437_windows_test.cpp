// The code page 437 table against Windows' own code page 437, byte by byte:
// the bytes the console shows with SetConsoleOutputCP(437) are the ones
// the table means.
#include <gtest/gtest.h>
#include <windows.h>

#include "cp437/cp437.h"

TEST(Cp437Windows, TheTableAgreesWithWindowsCodePage) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    // 0x7F: Windows maps it to DEL, the table to its glyph ⌂.
    if (b == 0x7F) continue;
    const char byte = static_cast<char>(b);
    wchar_t ancho[2] = {};
    ASSERT_EQ(::MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, &byte, 1, ancho, 2), 1) << b;
    EXPECT_EQ(cp437::kUnicode[b], static_cast<char32_t>(ancho[0])) << "byte 0x" << std::hex << b;
  }
}
