// Renders the settings window, as the program opens it with the current
// configuration, into a PNG picture: for the documentation, and to look at
// the window on a machine without a display.
#pragma once

#include <string>

// `tab` counts from 1 (Info). Message boxes that the start would show are
// written to standard error instead. False when the picture could not be
// written.
bool WriteSettingsScreenshot(const std::string& program_path, int tab,
                             const std::string& file_name);
