#include "foundation/HalvernSecretMask.h"

#include "foundation/HalvernText.h"

namespace {

constexpr std::string_view kMask = "***";

// Whether `c` ends an item of a query string: the call parameters are
// split at "&" and at control characters and spaces alike.
bool EndsItem(char c) {
  return c == '&' || static_cast<unsigned char>(c) <= ' ';
}

// Where the quoted item that opens at `open` ends: after its closing quote
// (two double quotes inside stand for one), or at the end of the text.
size_t EndOfQuotedItem(std::string_view query, size_t open) {
  size_t pos = open + 1;
  while (pos < query.size()) {
    if (query[pos] != '"') {
      ++pos;
    } else if (pos + 1 < query.size() && query[pos + 1] == '"') {
      pos += 2;
    } else {
      return pos + 1;
    }
  }
  return pos;
}

// Whether the item `item` (without quotes) carries a secret: its name before
// the first "=" is PASSWORD or KEY in any letter case.
bool IsSecretItem(std::string_view item) {
  const size_t equals = item.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = item.substr(0, equals);
  return SameTextAscii(name, "PASSWORD") || SameTextAscii(name, "KEY");
}

// `item` with a non-empty value after its first "=" replaced by the mask.
// A quoted item keeps its closing quote.
std::string MaskedItem(std::string_view item, bool quoted) {
  const size_t value_begin = item.find('=') + 1;
  size_t value_end = item.size();
  if (quoted && value_end > value_begin && item[value_end - 1] == '"') --value_end;
  if (value_end == value_begin) return std::string(item);
  return std::string(item.substr(0, value_begin)) + std::string(kMask) +
         std::string(item.substr(value_end));
}

}  // namespace

std::string MaskQuerySecrets(std::string_view query) {
  std::string masked;
  masked.reserve(query.size());
  size_t pos = 0;
  while (pos < query.size()) {
    if (EndsItem(query[pos])) {
      masked += query[pos++];
      continue;
    }
    // A quoted item reaches to its closing quote, across any "&" inside it,
    // as the call parameters read it.
    const bool quoted = query[pos] == '"';
    size_t end = pos;
    if (quoted) {
      end = EndOfQuotedItem(query, pos);
    } else {
      while (end < query.size() && !EndsItem(query[end])) ++end;
    }
    const std::string_view item = query.substr(pos, end - pos);
    const std::string_view name_and_value = quoted ? item.substr(1) : item;
    if (IsSecretItem(name_and_value)) {
      masked += MaskedItem(item, quoted);
    } else {
      masked += item;
    }
    pos = end;
  }
  return masked;
}
