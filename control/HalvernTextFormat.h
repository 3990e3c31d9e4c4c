// Texts used as formats with text arguments, as the window's labels and
// message boxes use them ("Version %s").
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Each "%s" of `format` is replaced by the next argument (by nothing when the
// arguments are used up), "%%" by "%"; everything else is copied.
std::string FormatWithTexts(std::string_view format, const std::vector<std::string>& arguments);
