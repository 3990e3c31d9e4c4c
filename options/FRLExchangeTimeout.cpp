/*
 * Reads the exchange timeout from the environment, falling back to the default on any malformed or
 * out-of-range value.
 */
#include "options/FRLExchangeTimeout.h"

#include <cerrno>
#include <cstdlib>

uint32_t FRLExchangeTimeoutFromEnvironment() {
  const char* text = std::getenv("FERULAN_EXCHANGE_TIMEOUT");
  if (text == nullptr) return kFRLDefaultExchangeTimeout;
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || seconds < 1 || seconds > 3600) {
    return kFRLDefaultExchangeTimeout;
  }
  // At most 3600 * 1000 = 3600000 ms, within uint32_t.
  return static_cast<uint32_t>(seconds) * 1000;
}
