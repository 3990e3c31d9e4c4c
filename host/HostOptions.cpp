/*
 * Turns the argument list into THostOptions in a single pass. Each option's value comes either
 * after an '=' in a long option or from the next argument, and is checked by number, address and
 * listen parsers that throw EHostUsageError naming the option. Help and version only set flags and
 * take no value; an option given twice keeps its last value. HostUsage returns the fixed usage
 * text, and DefaultExtensionPath finds the extension library from the path of the running program.
 */
#include "host/HostOptions.h"

#include <charconv>
#include <filesystem>
#include <limits>

namespace {

// These are the upper bounds of the numeric options; a value above one is refused like a malformed
// one.
constexpr unsigned kMaxThreads = 4096;
constexpr unsigned kMaxTimeoutSeconds = 24 * 60 * 60;
constexpr unsigned kMaxQueuedCalls = 1000000;
constexpr uint64_t kMaxConnections = 10000000;

template <class T>
T ParseNumber(const std::string& option, const std::string& text, T lowest, T highest) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    throw EHostUsageError(option + ": '" + text + "' is not a number from " +
                          std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return value;
}

// "ADDR:PORT", "[IPv6]:PORT" or "name:PORT" of `option`, into `host` and `port`.
void ParseListen(const std::string& option, const std::string& text, std::string& host,
                 uint16_t& port) {
  // Splitting at the last colon lets a bracketed IPv6 address keep its own colons, as in
  // '[::1]:8080'. A colon at position 0, as in ':8080', leaves no host and is refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw EHostUsageError(option + ": '" + text + "' is not ADDR:PORT");
  }
  std::string name = text.substr(0, colon);
  // A bracketed name needs something inside: '[]' has size 2 and is refused, while '[::1]' becomes
  // '::1'.
  if (name.front() == '[') {
    if (name.size() < 3 || name.back() != ']') {
      throw EHostUsageError(option + ": '" + text + "' has an unclosed '['");
    }
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string::npos) {
    throw EHostUsageError(option + ": write an IPv6 address in brackets, as [::1]:8080");
  }
  host = name;
  port = ParseNumber<uint16_t>(option, text.substr(colon + 1), 0,
                               std::numeric_limits<uint16_t>::max());
}

boost::asio::ip::address ParseAddress(const std::string& option, const std::string& text) {
  boost::system::error_code error;
  // make_address takes IPv4 and IPv6 literals only, so a host name is refused here.
  const auto address = boost::asio::ip::make_address(text, error);
  if (error) throw EHostUsageError(option + ": '" + text + "' is not an IP address");
  return address;
}

}  // namespace

THostOptions ParseHostOptions(const std::vector<std::string>& arguments) {
  THostOptions options;
  for (size_t index = 0; index < arguments.size(); ++index) {
    std::string name = arguments[index];
    std::optional<std::string> value;
    // Only a long option is split at '='; '-h=1' stays whole, is not taken for help, and ends up
    // refused.
    if (const size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // A word not starting with '-' is refused, including a stray value after an option that
    // already took its value with '=', as the 8 in '--threads=4 8'.
    if (!name.starts_with("-")) throw EHostUsageError("unexpected argument '" + name + "'");
    if (name == "--help" || name == "-h" || name == "--version") {
      if (value) throw EHostUsageError(name + " takes no value");
      (name == "--version" ? options.ShowVersion : options.ShowHelp) = true;
      continue;
    }
    if (!value) {
      if (index + 1 >= arguments.size()) throw EHostUsageError(name + " needs a value");
      // A value in the next argument may itself begin with '-': '--extension -x' takes '-x' as the
      // file name.
      value = arguments[++index];
    }
    if (name == "--listen") {
      ParseListen(name, *value, options.ListenHost, options.ListenPort);
    } else if (name == "--admin-listen") {
      ParseListen(name, *value, options.AdminListenHost, options.AdminListenPort);
      // Only this option turns the admin listener on; without it the admin host and port are
      // unused.
      options.AdminListen = true;
    } else if (name == "--drain-timeout") {
      options.DrainTimeoutSeconds = ParseNumber<unsigned>(name, *value, 0, kMaxTimeoutSeconds);
    } else if (name == "--extension") {
      if (value->empty()) throw EHostUsageError("--extension needs a file name");
      options.ExtensionPath = *value;
    } else if (name == "--threads") {
      options.Threads = ParseNumber<unsigned>(name, *value, 1, kMaxThreads);
    } else if (name == "--max-queue") {
      options.MaxQueuedCalls = ParseNumber<unsigned>(name, *value, 1, kMaxQueuedCalls);
    } else if (name == "--max-connections") {
      options.MaxConnections = ParseNumber<uint64_t>(name, *value, 1, kMaxConnections);
    } else if (name == "--max-body") {
      // The control block counts the body in 32 bits.
      options.MaxBody =
          ParseNumber<uint64_t>(name, *value, 0, std::numeric_limits<uint32_t>::max());
    } else if (name == "--access-log") {
      if (value->empty()) throw EHostUsageError("--access-log needs a file name");
      options.AccessLogPath = *value;
    } else if (name == "--trusted-proxy") {
      // The proxy must be an IP literal; a host name is refused.
      options.TrustedProxy = ParseAddress(name, *value);
    } else if (name == "--header-timeout") {
      options.HeaderTimeoutSeconds = ParseNumber<unsigned>(name, *value, 1, kMaxTimeoutSeconds);
    } else if (name == "--keep-alive-timeout") {
      options.KeepAliveTimeoutSeconds = ParseNumber<unsigned>(name, *value, 1, kMaxTimeoutSeconds);
    } else {
      throw EHostUsageError("unknown option '" + name + "'");
    }
  }
  return options;
}

std::string HostUsage(std::string_view program_name) {
  std::string usage = "usage: ";
  usage += program_name;
  usage +=
      " [options]\n"
      "  --listen ADDR:PORT        address to serve on (default 127.0.0.1:8080; port 0 picks a\n"
      "                            free port); the first line on stdout is \"listening on "
      "ADDR:PORT\"\n"
      "  --extension PATH          extension library (default: ../lib/ferulan/libferulanIS.so\n"
      "                            next to the program, else ../lib/libferulanIS.so)\n"
      "  --threads N               extension calls that run at once (default 64)\n"
      "  --max-queue N             calls that may wait for a thread; beyond them a request\n"
      "                            gets 503 with Retry-After (default 64)\n"
      "  --max-connections N       client connections held at once; more wait to be\n"
      "                            accepted (default: the descriptor limit, raised to its\n"
      "                            hard limit at start, minus room for the calls)\n"
      "  --max-body BYTES          largest request body; larger ones get 413 (default 1048576)\n"
      "  --access-log FILE         one line per call (default: none)\n"
      "  --trusted-proxy ADDR      take the client address from X-Forwarded-For when the\n"
      "                            connection comes from ADDR\n"
      "  --header-timeout SECONDS  time for the head of a connection's first request (default "
      "30)\n"
      "  --keep-alive-timeout SECONDS\n"
      "                            time an open connection may wait for its next request\n"
      "                            (default 15)\n"
      "  --admin-listen ADDR:PORT  serve /healthz, /readyz and /metrics on this address only\n"
      "                            (default: off; port 0 picks a free port); once it listens,\n"
      "                            a line \"admin listening on ADDR:PORT\" follows on stdout\n"
      "  --drain-timeout SECONDS   on SIGTERM, time for the calls in flight to finish; calls\n"
      "                            still waiting for a thread then get 503 (default 10)\n"
      "  --help                    show this text\n"
      "  --version                 show the program's version\n";
  return usage;
}

std::string DefaultExtensionPath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read, the bare file name is returned, and dlopen then searches
  // for it in its usual library path.
  if (error) return "libferulanIS.so";
  // Installed, the library lies in lib/ferulan/ of the program's prefix; in
  // the build tree, in lib/ beside bin/.
  const std::filesystem::path lib = program.parent_path().parent_path() / "lib";
  const std::filesystem::path installed = lib / "ferulan" / "libferulanIS.so";
  // With an error_code, exists does not throw; an error counts as not found.
  if (std::filesystem::exists(installed, error)) return installed.string();
  return (lib / "libferulanIS.so").string();
}
