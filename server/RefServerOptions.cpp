/*
 * Turns the server's command line into TRefServerOptions and provides what goes with it: the
 * ADDR:PORT and dotted-version parsers, the usage text and the search for the demo folder. Every
 * number goes through ParseNumber, which accepts only a whole decimal text within a range.
 * NumberOption turns a refusal into an ERefServerUsageError that names the option and quotes the
 * text.
 */
#include "server/RefServerOptions.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>

namespace {

// std::from_chars accepts a leading minus but no plus sign or spaces, and the rest == end test
// refuses trailing text, so "12x" and " 12" fail; a number too large for long long fails on its
// error code before the range is checked.
bool ParseNumber(const std::string& text, long long min_value, long long max_value,
                 long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && rest == end && value >= min_value && value <= max_value;
}

long long NumberOption(const std::string& name, const std::string& text, long long min_value,
                       long long max_value) {
  long long value = 0;
  if (!ParseNumber(text, min_value, max_value, value)) {
    throw ERefServerUsageError("invalid value for " + name + ": \"" + text + "\"");
  }
  return value;
}

}  // namespace

void ParseRefAddress(const std::string& option, const std::string& text, std::string& host,
                     uint16_t& port) {
  // The last colon splits the text, so an IPv6 host keeps its own colons: "::1:8100" gives host
  // "::1" and port 8100. ":8100" has its colon at 0 and is refused for its empty host, while
  // "host:" fails in NumberOption on its empty port.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw ERefServerUsageError(option + " expects ADDR:PORT, got \"" + text + "\"");
  }
  host = text.substr(0, colon);
  // The range 0 to 65535 keeps the narrowing cast exact; port 0 passes through so that the server
  // picks a free one.
  port = static_cast<uint16_t>(NumberOption(option, text.substr(colon + 1), 0, 65535));
}

bool TRefVersion::TryParse(const std::string& text, TRefVersion& version) {
  int parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int index = 0;; ++index) {
    if (index == 3) return false;
    const size_t dot = text.find('.', start);
    const std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    long long value = 0;
    if (!ParseNumber(part, 0, std::numeric_limits<int>::max(), value)) return false;
    parts[index] = static_cast<int>(value);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // `version` is written only on success, so a refused text leaves the caller's value unchanged;
  // "6" gives 6.0.0.
  version = TRefVersion{parts[0], parts[1], parts[2]};
  return true;
}

TRefServerOptions ParseRefServerOptions(const std::vector<std::string>& arguments,
                                        const std::string& environment_data) {
  TRefServerOptions options;
  // Set first so that a later --data replaces it; a repeated option likewise keeps its last value.
  options.DataFolder = environment_data;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.ShowHelp = true;
      continue;
    }
    if (name == "--version") {
      options.ShowVersion = true;
      continue;
    }
    if (name == "--hash-password") {
      options.HashPassword = true;
      continue;
    }
    // Flags may come in any place; any other argument must be one of these names, and each of them
    // takes the next argument as its value.
    static const std::string kValueOptions[] = {
        "--listen",       "--data",         "--threads",    "--session-timeout",
        "--idle-timeout", "--max-sessions", "--min-version"};
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
        std::end(kValueOptions)) {
      throw ERefServerUsageError("unknown argument \"" + name + "\"");
    }
    if (i + 1 >= arguments.size()) throw ERefServerUsageError(name + " needs a value");
    // The value is consumed here, so a value that itself begins with "--" is not read as an
    // option.
    const std::string& value = arguments[++i];
    if (name == "--listen") {
      ParseRefAddress(name, value, options.ListenHost, options.ListenPort);
    } else if (name == "--data") {
      options.DataFolder = value;
    } else if (name == "--threads") {
      // Each upper bound fits in int, so these casts keep the value unchanged.
      options.Threads = static_cast<int>(NumberOption(name, value, 1, 1024));
    } else if (name == "--session-timeout") {
      options.SessionTimeoutSeconds =
          static_cast<int>(NumberOption(name, value, 1, std::numeric_limits<int>::max()));
    } else if (name == "--idle-timeout") {
      options.IdleTimeoutSeconds = static_cast<int>(NumberOption(name, value, 1, 24 * 60 * 60));
    } else if (name == "--max-sessions") {
      options.MaxSessions = static_cast<int>(NumberOption(name, value, 1, 10000000));
    } else if (!TRefVersion::TryParse(value, options.MinVersion)) {
      throw ERefServerUsageError("invalid value for --min-version: \"" + value + "\"");
    }
  }
  return options;
}

std::string RefServerUsage(const std::string& program) {
  return "Usage: " + program +
         " [options]\n"
         "A reference central planning server for the web gateway.\n"
         "\n"
         "  --listen ADDR:PORT       address to listen on (default 127.0.0.1:8100; port 0\n"
         "                           picks a free port, printed as \"listening on ADDR:PORT\")\n"
         "  --data DIR               plan data folder with users.json (default: the demo\n"
         "                           folder, or $FERULAN_REFSERVER_DATA); the server\n"
         "                           writes there too: stored data storages in\n"
         "                           DIR/storage, the workspace in DIR/workspace, and\n"
         "                           users.json anew when a user changes a password\n"
         "  --threads N              commands run at once (default 16); a connection\n"
         "                           takes a thread only for a message that has arrived\n"
         "  --session-timeout SECS   idle time after which a session ends (default 1800)\n"
         "  --max-sessions N         sessions kept at most; the one idle the longest ends\n"
         "                           when a login needs room (default 10000)\n"
         "  --idle-timeout SECS      how long a connection may wait between exchanges,\n"
         "                           and pause within a message (default 10)\n"
         "  --min-version X.Y.Z      oldest client version accepted (default 6.0.0)\n"
         "  --hash-password          read a password from standard input, print its hash\n"
         "                           for users.json, and end\n"
         "  --help                   show this text\n"
         "  --version                show the program's version\n"
         "\n"
         "SIGHUP reads the plans of DIR/plans anew; SIGINT and SIGTERM stop the server.\n";
}

// canonical resolves links and, when the path does not exist, gives an empty path, so absolute is
// used instead. For /usr/bin/ferulan-refserver the first choice is
// /usr/share/ferulan/refserver/demo; the second is returned without checking that it exists.
std::string DefaultRefDataFolder(const std::string& executable_path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::path binary = fs::canonical(executable_path, ignored);
  if (binary.empty()) binary = fs::absolute(executable_path, ignored);
  const fs::path installed =
      (binary.parent_path() / ".." / "share" / "ferulan" / "refserver" / "demo").lexically_normal();
  if (fs::is_directory(installed, ignored)) return installed.string();
  return (binary.parent_path() / ".." / ".." / "server" / "demo").lexically_normal().string();
}
