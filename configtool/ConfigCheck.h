// What `ferulan-config check` finds in a configuration file: it loads the
// file as the gateway does and lists what would stop the gateway (errors)
// and what would make it misbehave (warnings).
//
// Errors: XML that is not well-formed (with line and column), as a strict
// XML parser finds it, also where the gateway's more lenient parser takes
// the file (a reference to U+0001, bytes that are not UTF-8); values that
// must be numbers and are not; a file that cannot be read. Warnings: no
// central server address, a port the channel cannot use, a plan file GUID
// the gateway ignores, a missing web-site folder, a request log that cannot
// be written. A missing file is no error: the gateway then runs with its
// defaults, and the first save creates the file.
#pragma once

#include <string>
#include <vector>

enum TConfigProblemLevel { cpNote, cpWarning, cpError };

struct TConfigProblem {
  TConfigProblemLevel Level;
  std::string Text;
  // The place in the file, 1-based; 0 when the problem has none.
  int Line = 0;
  int Column = 0;
};

std::vector<TConfigProblem> CheckConfigurationFile(const std::string& file_path);

// True when nothing is at `file_path`; false when something is, or when that
// cannot be told (a folder on the way that may not be read).
bool ConfigurationFileIsMissing(const std::string& file_path);

// What to say of a file whose reading this user was denied: "cannot be read:
// permission denied", and who may read it ("it is readable by root and
// group ferulan (owner root, group ferulan, mode 0640)"), or which folder on
// its way this user may not enter and who may.
std::string PermissionDeniedText(const std::string& file_path);
