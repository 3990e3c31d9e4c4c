// How the settings window turns configuration values into the texts of its
// controls and back, where that is more than copying a text.
#pragma once

#include <cstdint>
#include <string>

// The port the port field shows: 8100 for an unset port (0).
uint32_t ShownServerPort(uint32_t server_port);

// The polling field's minutes for PollTime (milliseconds), rounded down.
int32_t PollingMinutes(uint32_t poll_time);
// PollTime for the polling field's text: its minutes times 60000; a text
// that is not an integer counts as one minute.
uint32_t PollTimeOfText(const std::string& text);

// Where the log file chooser opens for the log path field's text: "/" for an
// empty field, else the folder of the named file ("/" for a file directly
// in the root, empty for a bare file name).
std::string LogFileFolder(const std::string& log_file_field);

// The language to store: the entry chosen in the language list, except that
// a stored value the list showed as one of its entries (told apart by letter
// case only, such as "de" for "DE") or that no entry carries (nothing
// chosen) is kept as it was. `chosen` is empty when no entry is chosen.
std::string LanguageToStore(const std::string& given, const std::string& chosen);
