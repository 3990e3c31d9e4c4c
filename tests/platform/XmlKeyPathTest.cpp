// The key path walk shared by the registry stand-in and the preferences
// store: how a path is cut into segments, how a segment finds its element,
// and what creation adds.
#include "platform/XmlKeyPath.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>
#include <string>

namespace {

// A key "a/b" (its name holds a slash), and a processing instruction named
// like a key but no element.
constexpr const char* kTree =
    "<Root>"
    "<?A pi?>"
    "<A><B/></A>"
    "<Quelmar_x0020_Systems><ferulan_x0020_6/></Quelmar_x0020_Systems>"
    "<a_x002F_b/>"
    "</Root>";

// The element names from the document element down to `node`, joined by
// ">"; "<none>" for an empty node.
std::string NamesDownTo(pugi::xml_node node) {
  if (!node) return "<none>";
  std::string names;
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    names = names.empty() ? node.name() : std::string(node.name()) + ">" + names;
  }
  return names;
}

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_pi;

std::string DocumentText(const pugi::xml_document& document) {
  std::ostringstream text;
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  return text.str();
}

struct TWalkCase {
  const char* Description;
  const char* Start;  // walked to first from the document element, with "\"
  const char* Path;
  const char* Separators;
  const char* Expected;
};

class XmlKeyPathWalk : public testing::TestWithParam<TWalkCase> {};

TEST_P(XmlKeyPathWalk, FindsTheElementThePathNames) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(kTree, kParseFlags));
  const pugi::xml_node start =
      WalkXmlKeyPath(document.document_element(), GetParam().Start, "\\", false);
  ASSERT_TRUE(start);
  EXPECT_EQ(NamesDownTo(WalkXmlKeyPath(start, GetParam().Path, GetParam().Separators, false)),
            GetParam().Expected);
  EXPECT_EQ(DocumentText(document), kTree);  // finding changes nothing
}

INSTANTIATE_TEST_SUITE_P(
    Paths, XmlKeyPathWalk,
    testing::Values(TWalkCase{"Segments", "", "A\\B", "\\", "Root>A>B"},
                    TWalkCase{"EmptySegmentsAnywhere", "", "\\A\\\\B\\", "\\", "Root>A>B"},
                    TWalkCase{"NoSegmentsIsTheStart", "A", "", "\\", "Root>A"},
                    TWalkCase{"OnlySeparatorsIsTheStart", "A", "\\\\", "\\", "Root>A"},
                    TWalkCase{"BelowTheStart", "A", "B", "\\", "Root>A>B"},
                    TWalkCase{"OnlyChildrenOfTheStart", "", "B", "\\", "<none>"},
                    TWalkCase{"CaseOfAToZIgnored", "", "a\\b", "\\", "Root>A>B"},
                    TWalkCase{"EscapedElementNames", "", "Quelmar Systems\\FERULAN 6", "\\",
                              "Root>Quelmar_x0020_Systems>ferulan_x0020_6"},
                    TWalkCase{"SlashIsPartOfANameWithBackslashOnly", "", "A/B", "\\",
                              "Root>a_x002F_b"},
                    TWalkCase{"SlashSeparatesWhenGiven", "", "A/B", "\\/", "Root>A>B"},
                    TWalkCase{"MissingLastSegment", "", "A\\X", "\\", "<none>"},
                    TWalkCase{"MissingMiddleSegment", "", "X\\B", "\\", "<none>"},
                    TWalkCase{"OnlyElementsAreKeys", "", "A", "\\", "Root>A"}),
    [](const testing::TestParamInfo<TWalkCase>& info) { return info.param.Description; });

TEST(XmlKeyPathCreate, AppendsTheMissingSegmentsEscapedAndFindsThemAgain) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(kTree, kParseFlags));
  const pugi::xml_node root = document.document_element();

  const pugi::xml_node created = WalkXmlKeyPath(root, "\\a\\New Key/x\\1st\\", "\\", true);
  EXPECT_EQ(NamesDownTo(created), "Root>A>New_x0020_Key_x002F_x>_x0031_st");
  EXPECT_EQ(DocumentText(document),
            "<Root><?A pi?><A><B/><New_x0020_Key_x002F_x><_x0031_st/></New_x0020_Key_x002F_x>"
            "</A><Quelmar_x0020_Systems><ferulan_x0020_6/></Quelmar_x0020_Systems><a_x002F_b/>"
            "</Root>");

  // Walked again, the same path finds the same element and adds nothing.
  const std::string before = DocumentText(document);
  EXPECT_EQ(WalkXmlKeyPath(root, "A\\new key/X\\1ST", "\\", true), created);
  EXPECT_EQ(DocumentText(document), before);
}

TEST(XmlKeyPathCreate, AnEmptyStartGivesAnEmptyNodeAndCreatesNothing) {
  const pugi::xml_document document;
  EXPECT_FALSE(WalkXmlKeyPath(document.document_element(), "A\\B", "\\", true));
  EXPECT_FALSE(WalkXmlKeyPath(document.document_element(), "", "\\", false));
  EXPECT_FALSE(document.first_child());
}

}  // namespace
