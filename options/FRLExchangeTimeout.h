// How long one exchange of the gateway with the central server may take: a
// setting of the host's environment rather than of the configuration file,
// read by the gateway and by `ferulan-config test-connection` alike.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFRLDefaultExchangeTimeout = 60000;  // milliseconds

// FERULAN_EXCHANGE_TIMEOUT in whole seconds (1 to 3600), as milliseconds;
// without it, or with anything else, kFRLDefaultExchangeTimeout. Read anew
// at each call.
uint32_t FRLExchangeTimeoutFromEnvironment();
