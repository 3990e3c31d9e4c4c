// ferulan-refclient: store, load, edit and synchronise a small sample plan
// through the reference server by hand. Run two of them against one server
// and watch the edits of one reach the other.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "data/HalvernDataSample.h"
#include "remote/HalvernClasses.h"
#include "server/RefClientShell.h"
#include "server/RefServerOptions.h"

namespace {

// The text stops at "Commands:" because Usage appends the shell's own command help.
const char* const kUsage =
    "Usage: ferulan-refclient [--server ADDR:PORT] [--user NAME]\n"
    "Stores, loads, edits and synchronises a sample plan (a list of rooms)\n"
    "through ferulan-refserver; commands are read from standard input.\n"
    "\n"
    "  --server ADDR:PORT   the reference server (default 127.0.0.1:8100)\n"
    "  --user NAME          log in as NAME, with the password in the\n"
    "                       environment variable FERULAN_PASSWORD (default:\n"
    "                       the guest login)\n"
    "  --help               show this text\n"
    "\n"
    "Commands:\n";

// Status 0, the --help case, prints to standard output and any other status to standard error; the
// status is returned for main to exit with.
int Usage(int status) {
  (status == 0 ? std::cout : std::cerr) << kUsage << TRefClientShell::Help();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A connection the server closes then shows as a write error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  TRefClientShell::TSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") return Usage(0);
    // Every other option must be --server or --user and take the next argument, e.g. a trailing
    // "--user" has no value and exits with 2.
    if (i + 1 >= argc || (name != "--server" && name != "--user")) return Usage(2);
    const std::string value = argv[++i];
    if (name == "--user") {
      settings.UserName = value;
      continue;
    }
    try {
      // Errors in the address end the program with status 2.
      ParseRefAddress(name, value, settings.Host, settings.Port);
    } catch (const std::exception& error) {
      std::cerr << "ferulan-refclient: " << error.what() << "\n";
      return 2;
    }
  }
  // The password is taken only from the environment; unset, the settings keep their default.
  if (const char* password = std::getenv("FERULAN_PASSWORD")) settings.Password = password;
  RegisterRemoteMessageClasses();
  RegisterDataSampleClasses();

  TRefClientShell shell(settings);
  // The prompt appears only at a terminal, so input from a pipe produces no prompts.
  const bool interactive = isatty(STDIN_FILENO) != 0;
  std::string line;
  for (;;) {
    if (interactive) std::cout << "> " << std::flush;
    // The loop ends at the end of input or when Execute returns false; either way the exit status
    // is 0.
    if (!std::getline(std::cin, line) || !shell.Execute(line, std::cout)) break;
  }
  return 0;
}
