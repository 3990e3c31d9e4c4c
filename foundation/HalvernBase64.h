// Base64 text of bytes: the standard alphabet of RFC 4648 ("A"-"Z", "a"-"z",
// "0"-"9", "+", "/") with "=" padding to whole groups of four characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Always padded: 3 bytes give 4 characters, a final 1 or 2 bytes give 4
// characters ending in "==" or "=". No line breaks.
std::string Base64Encode(const uint8_t* data, size_t size);

// Blanks, tabs, CR and LF anywhere in the text are skipped, so that a value
// wrapped by hand still reads. The text fails with EConvertError
// "'<text>' is not a valid Base64 text" when it holds any other character
// outside the alphabet, an alphabet character after "=", a final group of one character,
// or padding that does not complete the last group to exactly four
// characters (unpadded and over-padded text fail alike). Bits of the last
// character beyond the final byte are not checked.
std::vector<uint8_t> Base64Decode(std::string_view text);
