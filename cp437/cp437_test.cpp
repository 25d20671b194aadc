/*
 * Checks the conversions between UTF-8 and code page 437 both ways, what is lost on the way, the
 * ASCII fallback and the count of bytes cut off at the end of a piece.
 */
#include "cp437/cp437.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(Cp437, LiteralsBecomeTheirBytes) {
  EXPECT_EQ("Dirección"_437, std::string_view("Direcci\xA2n"));
  // Split in two because a hex escape takes every hex digit after it: the "a" of "as" would join
  // \xA1.
  EXPECT_EQ("género días"_437, std::string_view("g\x82nero d\xA1"
                                                "as"));
  EXPECT_EQ("╔═╗║╠╣╚╝"_437, std::string_view("\xC9\xCD\xBB\xBA\xCC\xB9\xC8\xBC"));
  EXPECT_EQ("\f"_437, std::string_view("\x0C"));
  EXPECT_EQ(""_437.size(), 0u);
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  // Starts at 1 because byte 0 becomes a space, which comes back as 0x20.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(cp437::DesdeUtf8(cp437::AUtf8(byte)), byte) << b;
  }
  EXPECT_EQ(cp437::AUtf8("\x01\x7F\xA4"), "☺⌂ñ");
  EXPECT_EQ(cp437::AUtf8(std::string(1, '\0')), " ");
}

TEST(Cp437, UnknownCharactersAreLeftOutAndCounted) {
  std::size_t perdidos = 0;
  EXPECT_EQ(cp437::DesdeUtf8("a€b✓", &perdidos), "ab");
  // Counts characters, not bytes: € and ✓ take three bytes each in UTF-8.
  EXPECT_EQ(perdidos, 2u);
  EXPECT_EQ(cp437::DesdeUtf8("\xC3"), "");  // a cut sequence
}

TEST(Cp437, AsciiFallbackIsReadable) {
  std::string s;
  for (unsigned char c : "╔═║╚ñé"_437) s += cp437::AsciiDe(c);
  EXPECT_EQ(s, "+=|+ne");
}

TEST(Cp437, ACutCharacterAtTheEndIsHeldBack) {
  const struct {
    // The lead byte sets the length: E2 announces three bytes, so one or two are held back and a
    // complete three give 0.
    std::string_view bytes;
    std::size_t cortado;
  } casos[] = {
      {"", 0},     {"abc", 0},      {"x\xE2", 1},        {"x\xE2\x95", 2}, {"x\xE2\x95\x94", 0},
      {"\xC3", 1}, {"\xC3\xB1", 0}, {"\xF0\x9F\x98", 3}, {"\x95", 0},  // a stray continuation byte
                                                                       // is not held
  };
  for (const auto& c : casos) EXPECT_EQ(cp437::Utf8Cortado(c.bytes), c.cortado) << c.bytes.size();
}
