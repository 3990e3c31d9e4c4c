// Placeholder until the i18n branch lands.
#include "foundation/HalvernBuiltInText.h"

#include <utility>

namespace {

std::function<std::string(std::string_view)>& Lookup() {
  static std::function<std::string(std::string_view)> lookup;
  return lookup;
}

}  // namespace

std::string HalvernBuiltInText(std::string_view text) {
  return Lookup() ? Lookup()(text) : std::string(text);
}

void SetHalvernBuiltInTextLookup(std::function<std::string(std::string_view)> lookup) {
  Lookup() = std::move(lookup);
}
