// A metrics page as a real parser reads it: the text parser of Debian's
// prometheus_client, run by the system's python3 on
// tests/support/read_metrics_page.py. Suites that use it are compiled with
// HALVERN_SOURCE_DIR, as every suite is.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/TextHelpers.h"

// The parser is Debian's package, installed for the system's python3, not
// for another one that PATH may find first.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// What prometheus_client's text parser makes of `page`: the lines of
// read_metrics_page.py, one JSON array a line. Raises when the parser
// refuses the page.
inline std::vector<std::string> ParsedByPrometheusClient(const std::string& page) {
  TTempFolder folder;
  const std::string page_file = folder.File("metrics.txt");
  WriteFileText(page_file, page);
  const std::string command = std::string(kSystemPython) + " '" + HALVERN_SOURCE_DIR +
                              "/tests/support/read_metrics_page.py' < '" + page_file + "'";
  FILE* parser = popen(command.c_str(), "r");
  if (parser == nullptr) throw std::runtime_error("cannot start " + command);
  std::string output;
  char buffer[4096];
  while (size_t read = fread(buffer, 1, sizeof buffer, parser)) output.append(buffer, read);
  const int status = pclose(parser);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the parser refused the page:\n" + page);
  }
  return Lines(output);
}
