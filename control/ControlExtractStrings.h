// Collects the texts that a language file of the configuration program
// translates: every built-in text of its windows, as their definitions have
// them (before they are filled or translated), and the message texts it
// looks up while it runs. They are written with their keys as a language
// file, the starting point for a translation.
#pragma once

#include <string>

void ExtractControlStrings(const std::string& file_name);
