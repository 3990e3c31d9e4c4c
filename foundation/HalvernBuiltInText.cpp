#include "foundation/HalvernBuiltInText.h"

#include <mutex>
#include <utility>

#include "foundation/HalvernText.h"

namespace {

// Held while a lookup runs and while the lookup is replaced, so that a
// lookup is never replaced (and its dictionary never freed) in the middle of
// a translation. Built-in texts are error messages and window texts, so one
// lock for all of them costs nothing; a reader/writer lock would let steady
// readers starve the thread that installs or removes the lookup.
std::mutex& LookupLock() {
  static std::mutex lock;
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
  std::lock_guard lock(LookupLock());
  const auto& lookup = InstalledLookup();
  if (!lookup) return cut;
  return lookup(cut);
}

void SetHalvernBuiltInTextLookup(std::function<std::string(std::string_view)> lookup) {
  std::lock_guard lock(LookupLock());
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
