// lookup3's hashlittle against the values published with it, and the text
// hash of the translation manager built on it.
#include "i18n/HalvernLookup3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "i18n/HalvernI18n.h"

namespace {

struct THashCase {
  std::string Bytes;
  uint32_t Initval;
  uint32_t Expected;
};

TEST(Lookup3, HashLittleGivesThePublishedValues) {
  const std::string four_score = "Four score and seven years ago";
  const THashCase cases[] = {
      {"", 0, 0xdeadbeef},
      {"", 0xdeadbeef, 0xbd5b7dde},
      {four_score, 0, 0x17770551},
      {four_score, 1, 0xcd628161},
  };
  for (const THashCase& c : cases) {
    EXPECT_EQ(HashLittle(c.Bytes.data(), c.Bytes.size(), c.Initval), c.Expected)
        << '"' << c.Bytes << "\" " << c.Initval;
  }
}

TEST(Lookup3, EveryByteOfEveryBlockCounts) {
  // Lengths around the 12-byte blocks: changing any one byte changes the hash.
  for (size_t length : {1u, 4u, 11u, 12u, 13u, 24u, 25u}) {
    const std::string bytes(length, 'a');
    const uint32_t hash = HashLittle(bytes.data(), bytes.size(), 0);
    for (size_t i = 0; i < length; ++i) {
      std::string changed = bytes;
      changed[i] = 'b';
      EXPECT_NE(HashLittle(changed.data(), changed.size(), 0), hash) << length << " " << i;
    }
  }
}

TEST(StringHash, HashesTheTextsUtf16LittleEndianBytesAsASignedNumber) {
  // The empty text hashes its zero bytes: 0xdeadbeef, negative as a signed number.
  EXPECT_EQ(THalvernI18nManager::GetStringHash(""), static_cast<int32_t>(0xdeadbeef));
  EXPECT_LT(THalvernI18nManager::GetStringHash(""), 0);

  const struct {
    const char* Utf8;
    std::string Utf16Le;
  } cases[] = {
      {"Four score and seven years ago",
       std::string("F\0o\0u\0r\0 \0s\0c\0o\0r\0e\0 \0a\0n\0d\0 \0s\0e\0v\0e\0n\0 \0y\0e\0a\0r\0s\0 "
                   "\0a\0g\0o\0",
                   60)},
      {"Abbrechen", std::string("A\0b\0b\0r\0e\0c\0h\0e\0n\0", 18)},
      {"Wählen", std::string("W\0\xE4\0h\0l\0e\0n\0", 12)},
      {"€", std::string("\xAC\x20", 2)},
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(THalvernI18nManager::GetStringHash(c.Utf8),
              static_cast<int32_t>(HashLittle(c.Utf16Le.data(), c.Utf16Le.size(), 0)))
        << c.Utf8;
  }
}

}  // namespace
