// The one way every built-in message text is fetched, so that a program
// can show its messages in another language.
//
// Messages are written in the program's own language (German, or English
// for the run-time library's conversion errors). A program that has a
// translation installs a lookup here; every text then passes through it. A
// program without one (the gateway) gets its texts unchanged.
//
// A message with values is translated as its format text, before the values
// are filled in, so that the translation is found by the format text alone.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// The longest built-in text in UTF-16 code units; longer texts are cut to it
// before they are looked up.
inline constexpr size_t kHalvernBuiltInTextMaxLength = 4095;

// `text`, cut to kHalvernBuiltInTextMaxLength code units, and translated when
// a lookup is installed. Safe on any thread.
std::string HalvernBuiltInText(std::string_view text);

// Routes every later HalvernBuiltInText through `lookup`; an empty function
// ends the translation. Waits until no other thread is inside the previous
// lookup, so whatever that lookup uses may be freed once this returns. The
// lookup must not call HalvernBuiltInText itself.
void SetHalvernBuiltInTextLookup(std::function<std::string(std::string_view)> lookup);

// The translated `format` with each "%s" and "%d" replaced by the next of
// `values` (already written as text) and "%%" by "%". A placeholder without
// a value left (a translation may have more than the original) becomes empty
// text; any other "%" stands for itself.
std::string HalvernBuiltInFormat(std::string_view format,
                                 std::initializer_list<std::string_view> values);
