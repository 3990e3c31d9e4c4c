// Comparison of dotted version texts such as "6.0.173.8" (major, minor,
// release, build), as the update check uses it to decide whether an offered
// setup is newer than the installed program.
#pragma once

#include <cstdint>
#include <string_view>

// Above 0 when `a` is newer than `b`, 0 when they are equal, below 0 when
// `a` is older. Each text is cut at its dots into at most four parts; a part
// that is empty, missing or not a decimal number counts as 0, and a fifth or
// later part is ignored. So "6.0.173" equals "6.0.173.0", and any non-zero
// version is newer than an empty text.
int64_t CompareVersions(std::string_view a, std::string_view b);
