#include "foundation/HalvernBuiltInText.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "foundation/HalvernText.h"

namespace {

// Readers share the lock while they run the lookup; replacing the lookup
// takes it alone, so it never happens in the middle of a translation.
std::shared_mutex& LookupLock() {
  static std::shared_mutex lock;
  return lock;
}

// Guarded by LookupLock().
std::function<std::string(std::string_view)>& InstalledLookup() {
  static std::function<std::string(std::string_view)> lookup;
  return lookup;
}

std::string CutToMaxLength(std::string_view text) {
  // A UTF-8 text never has more code units than bytes.
  if (text.size() <= kHalvernBuiltInTextMaxLength) return std::string(text);
  std::u16string units = Utf8ToUtf16(text);
  if (units.size() <= kHalvernBuiltInTextMaxLength) return std::string(text);
  units.resize(kHalvernBuiltInTextMaxLength);
  return Utf16ToUtf8(units);
}

}  // namespace

std::string HalvernBuiltInText(std::string_view text) {
  std::string cut = CutToMaxLength(text);
  std::shared_lock lock(LookupLock());
  const auto& lookup = InstalledLookup();
  if (!lookup) return cut;
  return lookup(cut);
}

void SetHalvernBuiltInTextLookup(std::function<std::string(std::string_view)> lookup) {
  std::unique_lock lock(LookupLock());
  InstalledLookup() = std::move(lookup);
}

std::string HalvernBuiltInFormat(std::string_view format,
                                 std::initializer_list<std::string_view> values) {
  const std::string translated = HalvernBuiltInText(format);
  auto next_value = values.begin();
  std::string result;
  result.reserve(translated.size());
  for (size_t i = 0; i < translated.size(); ++i) {
    const char c = translated[i];
    const char following = i + 1 < translated.size() ? translated[i + 1] : '\0';
    if (c != '%' || (following != 's' && following != 'd' && following != '%')) {
      result += c;
      continue;
    }
    ++i;
    if (following == '%') {
      result += '%';
    } else if (next_value != values.end()) {
      result += *next_value++;
    }
  }
  return result;
}
