// Conversions between the text forms the system meets: UTF-8 (inside, in
// files and HTTP bodies), UTF-16 code units (on the wire) and Windows-1252
// (the wire's byte strings, which come from the Windows world).
//
// An unpaired surrogate survives a round trip: it is written to UTF-8 as
// its own three-byte sequence and read back from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Invalid UTF-8 bytes become U+FFFD each.
std::u16string Utf8ToUtf16(std::string_view text);
// As Utf8ToUtf16, into `out`, which has room for text.size() units (a text
// never has more UTF-16 units than UTF-8 bytes); returns the units written.
size_t Utf8ToUtf16Into(std::string_view text, char16_t* out);
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 bytes as the text they stand for, each invalid byte written as U+FFFD;
// for text from outside (a request body, a page file) before it is used.
std::string NormalisedUtf8(std::string_view bytes);
// Appends the UTF-8 form of `text` to `out`.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);

// The halves of a UTF-16 surrogate pair.
constexpr bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit < 0xDC00;
}
constexpr bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit < 0xE000;
}

// The number of UTF-16 code units the text has.
size_t Utf16Length(std::string_view text);

// Windows-1252. Characters without a place in it become '?'.
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

// ASCII-only case folding (A-Z), the same in every locale.
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
// Where `part` first occurs in `text` at or after `from`, A-Z compared without
// regard to case; npos when it does not occur.
size_t FindTextAscii(std::string_view text, std::string_view part, size_t from = 0);
bool ContainsTextAscii(std::string_view text, std::string_view part);
// Every occurrence of `part` replaced in one pass from the left (A-Z without
// regard to case when `ignore_case`); the replacement is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view part, std::string_view replacement,
                       bool ignore_case = false);

// A text file's bytes as UTF-8: a byte-order mark names UTF-8 or UTF-16 in
// either byte order (a last odd byte is dropped); bytes without a mark are
// decoded by `without_mark`, for example NormalisedUtf8 or AnsiToUtf8.
std::string DecodedTextFile(std::string_view bytes,
                            std::string (*without_mark)(std::string_view bytes));

// `text` with & < > " ' written as character references, safe inside HTML
// and XML text and attribute values.
std::string HtmlEscaped(std::string_view text);

// `text` safe to put in a log line: control characters (CR and LF among them),
// DEL and the backslash are written as \xHH, so that a text from outside can
// neither start a line of its own nor look like an escape.
std::string LogEscaped(std::string_view text);

// `text` decoded as a form value, byte by byte: "+" is a space, "%" with two
// hexadecimal digits that byte, anything else itself.
std::string PercentDecodedBytes(std::string_view text);
