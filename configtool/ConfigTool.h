// ferulan-config: the gateway's configuration edited from a shell, for
// servers without a display. The commands `show`, `set KEY=VALUE...` and
// `check` work on the configuration file (or the one given by --file)
// through the same configuration class as the gateway and the settings
// window, so the file, its conversions and its atomic save are theirs.
// `check-update` and `download-update DIR` check for and fetch a verified
// setup with the update manager of the settings window's update assistant.
// `test-connection` tries the configured central server step by step
// (configtool/ConnectionTest.h).
//
// RunConfigTool is the whole program but for the process around it, so that
// tests drive it in-process.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Exit codes.
inline constexpr int kConfigToolSuccess = 0;
// Nothing was saved, or check found an error.
inline constexpr int kConfigToolFailure = 1;
// Unknown command or option, or arguments that do not fit the command.
inline constexpr int kConfigToolUsage = 2;
// check-update and download-update: no newer version is offered.
inline constexpr int kConfigToolNoUpdate = 3;

struct TConfigToolIO {
  std::ostream& Out;
  std::ostream& Err;
  // The password for `set --password-stdin`; nothing when none was given.
  std::function<std::optional<std::string>()> ReadPassword;
  // The program's file, beside which (or in whose share folder) its
  // language files lie; empty: the messages stay German.
  std::string ProgramPath;
};

// Runs the command line `arguments` (without the program name); returns the
// exit code.
int RunConfigTool(const std::vector<std::string>& arguments, const TConfigToolIO& io);

// The next line of `in` without its line end (LF or CR LF); nothing at the
// end of the input. Reads at most two bytes more than a value may hold
// (kMaxConfigValueBytes), so that a longer line is refused, not read whole.
std::optional<std::string> ReadPasswordLine(std::istream& in);
