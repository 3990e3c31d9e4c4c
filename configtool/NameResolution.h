// The name of the central server resolved as the socket layer's connect
// resolves it (the first IPv4 address), but with a bounded wait: the
// system's resolver has no time-out that a caller could set, and a name
// server that does not answer would hold the caller for as long as the
// resolver's own configuration says.
#pragma once

#include <chrono>
#include <string>

// The first IPv4 address of `name` in dotted form; a dotted address is taken
// as it is. Raises EHalvernSocketError with the resolver's code (11001 "Host
// not found" for an unknown name), or with 10060 "Connection timed out" when
// the resolver has not answered within `wait`; the resolver's thread then
// finishes on its own.
std::string ResolveIPv4Address(const std::string& name, std::chrono::milliseconds wait);
