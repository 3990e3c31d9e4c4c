/*
 * Converts between a list of lines and one text: joining puts CR LF after every line, while
 * splitting accepts CR LF, lone LF or lone CR, so "a\r\rb" gives "a", "" and "b", and "a\r\n"
 * gives only "a".
 */
#include "foundation/HalvernStringList.h"

std::string StringListText(const TStringList& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

TStringList StringListFromText(std::string_view text) {
  TStringList lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
  return lines;
}
