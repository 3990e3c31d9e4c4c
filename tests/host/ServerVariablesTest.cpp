// Request targets split into path and query, and the client address behind
// a trusted proxy.
#include <gtest/gtest.h>

#include "host/HostRequestParsing.h"
#include "host/ServerVariables.h"

namespace {

using boost::asio::ip::make_address;

// A target and the path and query it is expected to split into.
struct TTargetCase {
  std::string Target;
  std::string Path;
  std::string Query;
};

class HostTargets : public testing::TestWithParam<TTargetCase> {};

// Both outputs start as "unchanged", so each case also checks that SplitTarget overwrites them,
// even with an empty query.
TEST_P(HostTargets, SplitIntoPathAndQuery) {
  std::string path = "unchanged";
  std::string query = "unchanged";
  SplitTarget(GetParam().Target, path, query);
  EXPECT_EQ(path, GetParam().Path);
  EXPECT_EQ(query, GetParam().Query);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HostTargets,
    testing::Values(TTargetCase{"/", "/", ""}, TTargetCase{"/a/b.dll", "/a/b.dll", ""},
                    TTargetCase{"/a?", "/a", ""}, TTargetCase{"/a?x=1&y=2", "/a", "x=1&y=2"},
                    TTargetCase{"/a?x=?b", "/a", "x=?b"},
                    TTargetCase{"/%7Euser/p%20q?n=%41", "/%7Euser/p%20q", "n=%41"},
                    TTargetCase{"http://plans.example:81/a?q", "/a", "q"},
                    TTargetCase{"HTTP://plans.example", "/", ""},
                    TTargetCase{"https://h?q=1", "/", "q=1"}, TTargetCase{"*", "*", ""}),
    [](const testing::TestParamInfo<TTargetCase>& info) {
      // Named by index because targets hold characters that test names may not contain.
      return "Target" + std::to_string(info.index);
    });

struct TClientCase {
  const char* Name;
  std::string Peer;
  std::optional<std::string> TrustedProxy;
  std::vector<std::string> ForwardedFor;  // one header each
  std::string Expected;
};

class HostClientAddress : public testing::TestWithParam<TClientCase> {};

// Each value becomes its own X-Forwarded-For line, so several values test several headers rather
// than one comma list.
TEST_P(HostClientAddress, FollowsTheTrustedProxyOnly) {
  const TClientCase& c = GetParam();
  std::string raw = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (const std::string& value : c.ForwardedFor) raw += "X-Forwarded-For: " + value + "\r\n";
  const THttpRequest message = ParseRequestText(raw + "\r\n");
  std::optional<boost::asio::ip::address> trusted;
  if (c.TrustedProxy) trusted = make_address(*c.TrustedProxy);
  EXPECT_EQ(ClientAddressOf(make_address(c.Peer), message.base(), trusted), c.Expected);
}

// A forwarded address is used only when the peer is the trusted proxy. Then the last entry of the
// last header wins, trimmed of spaces. An empty last entry, a non-address or a missing header
// falls back to the peer. An IPv4-mapped IPv6 peer matches an IPv4 proxy and is shown in IPv4
// form.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostClientAddress,
    testing::Values(
        TClientCase{"NoProxyConfigured", "192.0.2.1", std::nullopt, {"203.0.113.9"}, "192.0.2.1"},
        TClientCase{"PeerIsNotTheProxy", "192.0.2.1", "192.0.2.2", {"203.0.113.9"}, "192.0.2.1"},
        TClientCase{
            "ProxyWithOneAddress", "192.0.2.2", "192.0.2.2", {"203.0.113.9"}, "203.0.113.9"},
        TClientCase{"ProxyTakesTheLastAddress",
                    "192.0.2.2",
                    "192.0.2.2",
                    {"10.9.9.9, 198.51.100.4 ,203.0.113.9"},
                    "203.0.113.9"},
        TClientCase{"LastOfSeveralHeaders",
                    "192.0.2.2",
                    "192.0.2.2",
                    {"10.9.9.9", "198.51.100.4"},
                    "198.51.100.4"},
        TClientCase{"ProxyWithoutHeader", "192.0.2.2", "192.0.2.2", {}, "192.0.2.2"},
        TClientCase{
            "ProxyWithEmptyLastEntry", "192.0.2.2", "192.0.2.2", {"203.0.113.9, "}, "192.0.2.2"},
        TClientCase{"ProxyWithNonAddress", "192.0.2.2", "192.0.2.2", {"unknown"}, "192.0.2.2"},
        TClientCase{"ForwardedIpv6", "::1", "::1", {"2001:db8::7"}, "2001:db8::7"},
        TClientCase{"MappedPeerMatchesIpv4Proxy",
                    "::ffff:192.0.2.2",
                    "192.0.2.2",
                    {"203.0.113.9"},
                    "203.0.113.9"},
        TClientCase{"MappedPeerIsShownAsIpv4", "::ffff:192.0.2.1", std::nullopt, {}, "192.0.2.1"}),
    [](const testing::TestParamInfo<TClientCase>& info) { return std::string(info.param.Name); });

TEST(HostServerName, ComesFromTheHostHeaderWithoutPort) {
  const struct {
    std::string HostLine;
    std::string Expected;
  } cases[] = {{"Host: plans.example\r\n", "plans.example"},
               {"Host: plans.example:8443\r\n", "plans.example"},
               {"Host: [2001:db8::1]:8080\r\n", "[2001:db8::1]"},
               {"", "127.0.0.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.HostLine);
    // Each Host line is placed between the request line and the blank line that ends the head.
    const TCallRequest request = CallRequestOf("GET / HTTP/1.1\r\n" + c.HostLine + "\r\n");
    EXPECT_EQ(ServerVariable(request, "SERVER_NAME"), c.Expected);
  }
}

}  // namespace
