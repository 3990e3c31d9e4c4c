/*
 * Small stateless conversions that the settings window uses between stored configuration values
 * and its fields; each function stands alone.
 */
#include "control/MainFormValues.h"

#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"

namespace {

constexpr uint32_t kDefaultServerPort = 8100;
constexpr int64_t kMillisecondsPerMinute = 60000;

}  // namespace

uint32_t ShownServerPort(uint32_t server_port) {
  return server_port == 0 ? kDefaultServerPort : server_port;
}

int32_t PollingMinutes(uint32_t poll_time) {
  return static_cast<int32_t>(poll_time / kMillisecondsPerMinute);
}

uint32_t PollTimeOfText(const std::string& text) {
  int32_t minutes = 1;
  // Reset to one minute in case the failed parse left another value: "abc" gives 60000 ms, "5"
  // gives 300000 ms.
  if (!TryStrToInt(text, minutes)) minutes = 1;
  // Kept to 32 bits as the setting is; the field allows 1 to 60 minutes.
  return static_cast<uint32_t>(minutes * kMillisecondsPerMinute);
}

std::string LogFileFolder(const std::string& log_file_field) {
  if (log_file_field.empty()) return "/";
  const size_t slash = log_file_field.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : log_file_field.substr(0, slash);
}

std::string LanguageToStore(const std::string& given, const std::string& chosen) {
  // With given "DE", a chosen "de" keeps "DE", while a chosen "en" replaces it.
  if (chosen.empty() || SameTextAscii(chosen, given)) return given;
  return chosen;
}
