// The host's command line: defaults, every option, and the lines it refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "host/HostOptions.h"

namespace {

// One option as text, so that a table can name the field it expects.
std::string FieldText(const THostOptions& options, const std::string& field) {
  // The host and port are joined by a space, so a bracketed IPv6 address is expected without its
  // brackets.
  if (field == "listen") return options.ListenHost + " " + std::to_string(options.ListenPort);
  if (field == "extension") return options.ExtensionPath;
  if (field == "threads") return std::to_string(options.Threads);
  if (field == "max-body") return std::to_string(options.MaxBody);
  if (field == "access-log") return options.AccessLogPath;
  // Empty when no trusted proxy is set.
  if (field == "trusted-proxy")
    return options.TrustedProxy ? options.TrustedProxy->to_string() : "";
  if (field == "header-timeout") return std::to_string(options.HeaderTimeoutSeconds);
  if (field == "keep-alive-timeout") return std::to_string(options.KeepAliveTimeoutSeconds);
  // "off" unless AdminListen is set; the host and port fields alone say nothing.
  if (field == "admin-listen") {
    return options.AdminListen
               ? options.AdminListenHost + " " + std::to_string(options.AdminListenPort)
               : "off";
  }
  if (field == "drain-timeout") return std::to_string(options.DrainTimeoutSeconds);
  if (field == "help") return options.ShowHelp ? "yes" : "no";
  if (field == "version") return options.ShowVersion ? "yes" : "no";
  // A misspelled field name gives a text that no expected value matches, so such a test fails
  // instead of passing.
  return "no such field";
}

// A test name from a command line: its letters and digits.
std::string NameOf(const std::vector<std::string>& arguments, size_t index) {
  // For {"--listen", "[::1]:8081"} at index 2 this gives "listen_18081_2"; the index keeps names
  // unique.
  std::string name;
  for (const std::string& argument : arguments) {
    for (const char c : argument) {
      if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    name += '_';
  }
  return name + std::to_string(index);
}

TEST(HostOptions, DefaultsWithoutArguments) {
  const THostOptions options = ParseHostOptions({});
  EXPECT_EQ(FieldText(options, "listen"), "127.0.0.1 8080");
  EXPECT_EQ(FieldText(options, "extension"), "");
  EXPECT_EQ(FieldText(options, "threads"), "64");
  EXPECT_EQ(FieldText(options, "max-body"), "1048576");
  EXPECT_EQ(FieldText(options, "access-log"), "");
  EXPECT_EQ(FieldText(options, "trusted-proxy"), "");
  EXPECT_EQ(FieldText(options, "header-timeout"), "30");
  EXPECT_EQ(FieldText(options, "keep-alive-timeout"), "15");
  EXPECT_EQ(FieldText(options, "admin-listen"), "off");
  EXPECT_EQ(FieldText(options, "drain-timeout"), "10");
  EXPECT_EQ(FieldText(options, "help"), "no");
}

struct TGoodLine {
  std::vector<std::string> Arguments;
  std::string Field;
  std::string Expected;
};

class HostOptionsGood : public testing::TestWithParam<TGoodLine> {};

TEST_P(HostOptionsGood, SetsTheField) {
  const TGoodLine& line = GetParam();
  EXPECT_EQ(FieldText(ParseHostOptions(line.Arguments), line.Field), line.Expected);
}

// Both "--opt value" and "--opt=value" work. IPv6 addresses need brackets, and a host name is kept
// as text. 4294967295 is the largest max-body accepted. --admin-listen leaves --listen at its
// default, and the last of a repeated option wins.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostOptionsGood,
    testing::Values(TGoodLine{{"--listen", "0.0.0.0:0"}, "listen", "0.0.0.0 0"},
                    TGoodLine{{"--listen=192.0.2.1:65535"}, "listen", "192.0.2.1 65535"},
                    TGoodLine{{"--listen", "[::1]:8081"}, "listen", "::1 8081"},
                    TGoodLine{{"--listen", "localhost:80"}, "listen", "localhost 80"},
                    TGoodLine{{"--extension", "/opt/x/lib.so"}, "extension", "/opt/x/lib.so"},
                    TGoodLine{{"--threads", "1"}, "threads", "1"},
                    TGoodLine{{"--threads=200"}, "threads", "200"},
                    TGoodLine{{"--max-body", "0"}, "max-body", "0"},
                    TGoodLine{{"--max-body", "4294967295"}, "max-body", "4294967295"},
                    TGoodLine{{"--access-log", "/tmp/a.log"}, "access-log", "/tmp/a.log"},
                    TGoodLine{{"--trusted-proxy", "10.0.0.1"}, "trusted-proxy", "10.0.0.1"},
                    TGoodLine{{"--trusted-proxy", "::1"}, "trusted-proxy", "::1"},
                    TGoodLine{{"--header-timeout", "2"}, "header-timeout", "2"},
                    TGoodLine{{"--keep-alive-timeout", "3"}, "keep-alive-timeout", "3"},
                    TGoodLine{
                        {"--admin-listen", "127.0.0.1:9180"}, "admin-listen", "127.0.0.1 9180"},
                    TGoodLine{{"--admin-listen=[::1]:0"}, "admin-listen", "::1 0"},
                    TGoodLine{{"--admin-listen", "127.0.0.1:9180"}, "listen", "127.0.0.1 8080"},
                    TGoodLine{{"--drain-timeout", "0"}, "drain-timeout", "0"},
                    TGoodLine{{"--drain-timeout", "25"}, "drain-timeout", "25"},
                    TGoodLine{{"--help"}, "help", "yes"},
                    TGoodLine{{"--version"}, "version", "yes"},
                    TGoodLine{{"--threads", "2", "--threads", "3"}, "threads", "3"}),
    [](const testing::TestParamInfo<TGoodLine>& info) {
      return NameOf(info.param.Arguments, info.index);
    });

struct TBadLine {
  std::vector<std::string> Arguments;
  std::string MessagePart;
};

class HostOptionsBad : public testing::TestWithParam<TBadLine> {};

// Only EHostUsageError is caught; any other exception escapes and fails the test, and the reason
// only has to contain MessagePart.
TEST_P(HostOptionsBad, IsRefusedWithAReason) {
  const TBadLine& line = GetParam();
  try {
    ParseHostOptions(line.Arguments);
    FAIL() << "accepted";
  } catch (const EHostUsageError& error) {
    EXPECT_NE(std::string(error.what()).find(line.MessagePart), std::string::npos) << error.what();
  }
}

// 4294967296 is one past the largest 32-bit value, and 65536 and 70000 are beyond the port range.
// An IPv6 address without brackets is refused with a hint about them. Zero threads and a zero
// header timeout are refused, while a zero drain timeout is accepted, and a flag given "=value" is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostOptionsBad,
    testing::Values(
        TBadLine{{"--bogus", "1"}, "unknown option '--bogus'"},
        TBadLine{{"extra"}, "unexpected argument 'extra'"},
        TBadLine{{"--threads", "2", "extra"}, "unexpected argument 'extra'"},
        TBadLine{{"-x", "1"}, "unknown option '-x'"}, TBadLine{{"--threads"}, "needs a value"},
        TBadLine{{"--threads", "0"}, "--threads"}, TBadLine{{"--threads", "-4"}, "--threads"},
        TBadLine{{"--threads", "8x"}, "--threads"}, TBadLine{{"--threads", ""}, "--threads"},
        TBadLine{{"--max-body", "4294967296"}, "--max-body"},
        TBadLine{{"--listen", "8080"}, "ADDR:PORT"}, TBadLine{{"--listen", ":8080"}, "ADDR:PORT"},
        TBadLine{{"--listen", "127.0.0.1:"}, "--listen"},
        TBadLine{{"--listen", "127.0.0.1:65536"}, "--listen"},
        TBadLine{{"--listen", "::1:80"}, "brackets"}, TBadLine{{"--listen", "[::1:80"}, "'['"},
        TBadLine{{"--trusted-proxy", "proxy.example"}, "not an IP address"},
        TBadLine{{"--extension", ""}, "--extension"},
        TBadLine{{"--header-timeout", "0"}, "--header-timeout"},
        TBadLine{{"--admin-listen", "9180"}, "--admin-listen: '9180' is not ADDR:PORT"},
        TBadLine{{"--admin-listen", "::1:9180"}, "brackets"},
        TBadLine{{"--admin-listen", "127.0.0.1:70000"}, "--admin-listen"},
        TBadLine{{"--drain-timeout", "-1"}, "--drain-timeout"},
        TBadLine{{"--drain-timeout", "ten"}, "--drain-timeout"},
        TBadLine{{"--help=yes"}, "takes no value"}, TBadLine{{"--version=1"}, "takes no value"}),
    [](const testing::TestParamInfo<TBadLine>& info) {
      return NameOf(info.param.Arguments, info.index);
    });

// Each listed option must appear somewhere in the usage text.
TEST(HostOptions, UsageNamesEveryOption) {
  const std::string usage = HostUsage("ferulan-infoserver");
  for (const char* option : {"--listen", "--extension", "--threads", "--max-body", "--access-log",
                             "--trusted-proxy", "--header-timeout", "--keep-alive-timeout",
                             "--admin-listen", "--drain-timeout", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

// Built from /proc/self/exe, so a test binary at /opt/f/bin/test expects
// /opt/f/lib/libferulanIS.so.
TEST(HostOptions, DefaultExtensionIsInTheLibFolderBesideTheProgramFolder) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(std::filesystem::path(DefaultExtensionPath()),
            program.parent_path().parent_path() / "lib" / "libferulanIS.so");
}

}  // namespace
