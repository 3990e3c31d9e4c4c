// TStringList: a list of text lines, and its one-text form in which every
// line ends with CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

// "a" and "b" give "a\r\nb\r\n"; the empty list gives "".
std::string StringListText(const TStringList& lines);
// Splits at CR LF, LF or CR; a line break at the end does not start another line.
TStringList StringListFromText(std::string_view text);
