#include "configtool/NameResolution.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <future>
#include <thread>
#include <utility>

#include "remote/HalvernSockets.h"

namespace {

// The dotted form of the name's first IPv4 address, or the resolver's code.
struct TLookup {
  std::string Address;
  uint32_t ErrorCode = 0;
};

TLookup LookUp(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0) return {"", SocketErrorFromResolver(status)};
  if (found == nullptr) return {"", kSocketErrorNoData};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text,
            sizeof text);
  freeaddrinfo(found);
  return {text, 0};
}

}  // namespace

std::string ResolveIPv4Address(const std::string& name, std::chrono::milliseconds wait) {
  in_addr dotted{};
  if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) return name;
  // The thread owns its copy of the name and its end of the result, so it
  // may outlive this call when the wait ends first.
  std::promise<TLookup> promise;
  std::future<TLookup> result = promise.get_future();
  std::thread([name, promise = std::move(promise)]() mutable {
    promise.set_value(LookUp(name));
  }).detach();
  if (result.wait_for(wait) != std::future_status::ready) {
    throw EHalvernSocketError(kSocketErrorTimedOut);
  }
  const TLookup lookup = result.get();
  if (lookup.ErrorCode != 0) throw EHalvernSocketError(lookup.ErrorCode);
  return lookup.Address;
}
