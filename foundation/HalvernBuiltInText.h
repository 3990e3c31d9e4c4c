// Placeholder until the i18n branch lands: the lookup of built-in texts,
// with the interface that branch provides.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// `text`, translated when a lookup is installed.
std::string HalvernBuiltInText(std::string_view text);
// Installs the lookup; an empty function removes it.
void SetHalvernBuiltInTextLookup(std::function<std::string(std::string_view)> lookup);
