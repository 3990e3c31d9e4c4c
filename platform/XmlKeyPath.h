// Walking a key path ("Software\Quelmar Systems\ferulan 6") down a tree of
// XML elements, where each key is an element named after it (escaped as in
// platform/XmlNames.h). The registry stand-in and the preferences store both
// keep their keys this way.
#pragma once

#include <pugixml.hpp>
#include <string_view>

// Returns the element that `key_path` names below `start`, or an empty node
// when it names none.
//
// The path is cut at every character of `separators` into segments; empty
// segments are skipped, so leading, trailing and repeated separators change
// nothing, and a path without segments names `start` itself. Each segment
// steps to the first child element that stands for it (ElementNameIsKey:
// A-Z compared without regard to case). A segment without such a child
// ends the walk with an empty node, unless `can_create` is set: then a new
// child element is appended for it (named with EncodeXmlName) and the walk
// goes on from there. An empty `start` gives an empty node.
pugi::xml_node WalkXmlKeyPath(pugi::xml_node start, std::string_view key_path,
                              std::string_view separators, bool can_create);
