// ferulan-config: the process around RunConfigTool (configtool/ConfigTool.h),
// with the password read from a terminal without echo and the program's own
// path, where the language files are looked for.
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "configtool/ConfigTool.h"

namespace {

// On a terminal the password is asked for and not shown while it is typed;
// from a pipe or file it is the first line.
std::optional<std::string> ReadPasswordFromStandardInput() {
  termios old_settings{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &old_settings) != 0) {
    return ReadPasswordLine(std::cin);
  }
  std::cerr << "Password: " << std::flush;
  termios silent = old_settings;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  std::optional<std::string> password = ReadPasswordLine(std::cin);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_settings);
  std::cerr << "\n";
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code unknown;
  const std::string program_path =
      std::filesystem::read_symlink("/proc/self/exe", unknown).string();
  const TConfigToolIO io{std::cout, std::cerr, ReadPasswordFromStandardInput, program_path};
  return RunConfigTool(arguments, io);
}
