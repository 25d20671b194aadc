/*
 * Works on strings in memory alone: known digests check the hashing, and a tag written by ATexto
 * is read by DeTexto, then spoilt.
 */
#include "sistema/huella.h"

#include <gtest/gtest.h>

#include <string>

// The digest against the published SHA-256 test vectors, given whole and
// in pieces, and the tag's text both ways.
TEST(Huella, GivesThePublishedSha256) {
  EXPECT_EQ(huella::Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(huella::Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  huella::Huella h;
  const std::string texto = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // One byte per call, so the context must carry a part-filled block between calls; 56 bytes with
  // their padding also need a second block.
  for (const char c : texto) h.Anadir(&c, 1);
  EXPECT_EQ(h.Tamano(), texto.size());
  EXPECT_EQ(h.Hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Huella, TheTagGoesAndComesBack) {
  const huella::Etiqueta e{1234, huella::Sha256Hex("abc"), 1766541600};
  const std::string texto = huella::ATexto(e);
  const auto leida = huella::DeTexto(texto);
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->tamano, 1234u);
  EXPECT_EQ(leida->sha256, e.sha256);
  EXPECT_EQ(leida->hora, 1766541600);
  // In turn: no size, a hash too short, a byte after the time, a size that starts with no digit.
  for (const std::string& malo : {std::string(), std::string("12 abc 3"), texto + " ", "x" + texto})
    EXPECT_FALSE(huella::DeTexto(malo)) << malo;
}
