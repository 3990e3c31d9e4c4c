// Key names in preferences files. A key is an XML element named after the
// key, but key names may hold characters an element name cannot (a space, a
// leading digit). Such a character is written as "_xHHHH_" (its UTF-16 code
// unit in upper-case hexadecimal; "_xHHHHHHHH_" for a code point beyond the
// 16-bit range), so "Quelmar Systems" is the element "Quelmar_x0020_Systems".
// An underscore that would otherwise start such a sequence is itself escaped
// ("_x005F_"), so every name reads back exactly as it was written.
//
// Shared by the registry stand-in and the preferences store; both compare
// key names case-insensitively for the letters A-Z only.
#pragma once

#include <string>
#include <string_view>

// The element name for a key name (UTF-8 in, UTF-8 out).
std::string EncodeXmlName(std::string_view key_name);
// The key name an element name stands for. Text that is not an escape is
// taken as it stands.
std::string DecodeXmlName(std::string_view element_name);

// True when the two texts are equal with the letters A-Z compared without
// regard to case (other characters must match exactly).
bool SameNameAscii(std::string_view a, std::string_view b);
// True when the element named `element_name` stands for the key `key_name`.
bool ElementNameIsKey(std::string_view element_name, std::string_view key_name);
