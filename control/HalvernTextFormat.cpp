/*
 * Builds the result in one pass, advancing through the arguments. A trailing '%', or one before
 * any other character, is copied unchanged, and surplus arguments are ignored.
 */
#include "control/HalvernTextFormat.h"

std::string FormatWithTexts(std::string_view format, const std::vector<std::string>& arguments) {
  std::string text;
  size_t next_argument = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const bool directive = format[i] == '%' && i + 1 < format.size();
    if (directive && format[i + 1] == 's') {
      if (next_argument < arguments.size()) text += arguments[next_argument++];
      ++i;
    } else if (directive && format[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}
