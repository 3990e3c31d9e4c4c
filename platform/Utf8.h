// UTF-8 code points: the one decoder and encoder of the code base. Both
// accept surrogates as three-byte sequences, so that unpaired surrogates
// (which the wire's UTF-16 can carry) survive a round trip.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes the code point at `pos` and advances past it. An invalid or
// truncated sequence (or an overlong one, or one above U+10FFFF) sets
// `valid` false, advances by one byte and returns that byte's value.
char32_t DecodeUtf8At(std::string_view text, size_t& pos, bool& valid);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);
