/*
 * Resolves a key path one segment at a time, stepping from each element to its first matching
 * child element and, when asked, appending missing ones.
 */
#include "platform/XmlKeyPath.h"

#include <string>

#include "platform/XmlNames.h"

namespace {

pugi::xml_node FindKeyElement(pugi::xml_node parent, std::string_view key_name) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && ElementNameIsKey(child.name(), key_name)) {
      return child;
    }
  }
  return {};
}

}  // namespace

pugi::xml_node WalkXmlKeyPath(pugi::xml_node start, std::string_view key_path,
                              std::string_view separators, bool can_create) {
  pugi::xml_node node = start;
  size_t pos = 0;
  while (node && pos < key_path.size()) {
    size_t end = key_path.find_first_of(separators, pos);
    if (end == std::string_view::npos) end = key_path.size();
    const std::string_view segment = key_path.substr(pos, end - pos);
    // After the last segment, pos becomes size()+1, which ends the loop.
    pos = end + 1;
    if (segment.empty()) continue;
    pugi::xml_node found = FindKeyElement(node, segment);
    // A created element is named with EncodeXmlName, so later walks find it again through
    // ElementNameIsKey.
    if (!found && can_create) found = node.append_child(EncodeXmlName(segment).c_str());
    node = found;
  }
  return node;
}
