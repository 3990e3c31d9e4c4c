// Base64 with the RFC 4648 alphabet and "=" padding: the RFC's test
// vectors both ways, every byte value, the blanks a hand-wrapped text may
// hold, and the texts that must be refused.
#include "foundation/HalvernBase64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/HalvernExceptions.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Encoded(const std::string& text) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

struct TBase64Vector {
  std::string Bytes;
  const char* Text;
};

// The vectors of RFC 4648, section 10, and the two characters after "9".
const TBase64Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xFB\xFF", 2), "+/8="},
    {std::string("\x00\x00\x00", 3), "AAAA"},
};

TEST(Base64, EncodesAndDecodesTheVectorsOfTheStandard) {
  for (const TBase64Vector& v : kVectors) {
    EXPECT_EQ(Encoded(v.Bytes), v.Text);
    EXPECT_EQ(Base64Decode(v.Text), Bytes(v.Bytes)) << v.Text;
  }
}

TEST(Base64, EveryByteValueRoundTripsAtEveryPlaceOfAGroup) {
  std::vector<uint8_t> bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  // 256, 257 and 258 bytes end with a group of 1, 2 and 3 bytes.
  for (size_t size = bytes.size(); size < bytes.size() + 3; ++size) {
    std::vector<uint8_t> data = bytes;
    data.resize(size, 0xA5);
    const std::string text = Base64Encode(data.data(), data.size());
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(text), data) << size;
  }
}

TEST(Base64, DecodingSkipsBlanksAndLineBreaksAnywhere) {
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), Bytes("foobar"));
  EXPECT_EQ(Base64Decode("  Zm 9v\tYg = =  "), Bytes("foob"));
  EXPECT_EQ(Base64Decode(" \r\n\t"), Bytes(""));
}

TEST(Base64, DecodingIgnoresTheUnusedBitsOfTheLastCharacter) {
  // "Zg==" is the canonical text of "f"; "Zh==" differs only in bits that no byte holds.
  EXPECT_EQ(Base64Decode("Zh=="), Bytes("f"));
  EXPECT_EQ(Base64Decode("Zm9="), Bytes("fo"));
}

TEST(Base64, MalformedTextsRaiseAConversionErrorQuotingTheText) {
  const std::string malformed[] = {
      "Zg",        // padding missing
      "Zm8",       // padding missing
      "Zg=",       // padding too short
      "Zg===",     // padding too long
      "Z===",      // a group of one character carries no byte
      "Zm9vY",     // the same without padding
      "Zm9v=",     // padding after a whole group
      "=",         // padding alone
      "Zg==Zg==",  // text after the padding
      "Zm=9v",     // text after a "=" in the middle
      "Zm9v!",     // a character outside the alphabet
      "Zm9v-_",    // the URL-safe alphabet is not this one
  };
  for (const std::string& text : malformed) {
    try {
      Base64Decode(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), "'" + text + "' is not a valid Base64 text");
    }
  }
  // The C string that ends the alphabet does not make a NUL one of its characters.
  EXPECT_THROW(Base64Decode(std::string("Zm9\0", 4)), EConvertError);
}

}  // namespace
