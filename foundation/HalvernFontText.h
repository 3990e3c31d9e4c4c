// The text of a font: name, size in points, colour and style, as in
// "Tahoma, 10, $FF, [Bold,Italic]".
#pragma once

#include <string>
#include <string_view>

#include "foundation/HalvernGraphics.h"

// "<name>, <size>, $<colour in upper-case hex>, [<styles>]"; the styles are
// the set ones of "Bold", "Italic", "Underline", "StrikeOut", in this order,
// joined by ",".
std::string FontToText(const TFont& font);

// Sets the parts of `font` that the text gives and leaves the rest
// unchanged. The text is cut at "," or ";" into name, size and colour, each
// trimmed of blanks and control characters; the rest is the style. A
// non-empty name is taken as it is; a size or colour is taken when it is
// integer text ("$" hex allowed). A non-empty style replaces the font's
// style with the names it holds: it is stripped of "[", "]", "(", ")" and cut
// at "," or ";" into names, compared ignoring the case of A-Z; unknown names
// are ignored, so "[]" clears the style.
void ApplyFontText(std::string_view text, TFont& font);
