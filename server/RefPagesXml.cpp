/*
 * Turns a page document into indented UTF-8 XML: WriteRefXml writes the page's attributes and
 * navigation links onto a <page> element, and AddSection appends each section with its rows and
 * cells beneath it, in the order of the document's vectors.
 */
#include "server/RefPagesXml.h"

#include <sstream>

#include <pugixml.hpp>

namespace {

void AddSection(pugi::xml_node parent, const TRefPageSection& section) {
  pugi::xml_node node = parent.append_child("section");
  node.append_attribute("name") = section.Name.c_str();
  node.append_attribute("heading") = section.Heading.c_str();
  for (const TRefPageRow& row : section.Rows) {
    pugi::xml_node row_node = node.append_child("row");
    // An empty link or mark is left out as an attribute rather than written empty.
    if (!row.Link.empty()) row_node.append_attribute("link") = row.Link.c_str();
    if (!row.Mark.empty()) row_node.append_attribute("mark") = row.Mark.c_str();
    // Cells are paired with columns by index and stop at the shorter list: a section with three
    // columns and a row of two cells gives two cell elements, keyed by the first two columns.
    for (size_t i = 0; i < section.Columns.size() && i < row.Cells.size(); ++i) {
      pugi::xml_node cell = row_node.append_child("cell");
      cell.append_attribute("key") = section.Columns[i].Key.c_str();
      cell.text() = row.Cells[i].c_str();
    }
  }
}

}  // namespace

std::string WriteRefXml(const TRefPageDocument& document) {
  pugi::xml_document xml;
  pugi::xml_node declaration = xml.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node page = xml.append_child("page");
  page.append_attribute("kind") = document.Kind.c_str();
  page.append_attribute("school") = document.School.c_str();
  page.append_attribute("title") = document.Title.c_str();
  page.append_attribute("subtitle") = document.Subtitle.c_str();
  page.append_attribute("identifier") = document.Identifier.c_str();
  page.append_attribute("etag") = document.ETag.c_str();
  page.append_attribute("generated") = document.Generated.c_str();
  for (const TRefPageLink& link : document.Navigation) {
    pugi::xml_node node = page.append_child("link");
    node.append_attribute("label") = link.Label.c_str();
    // The link's query text goes out as its href.
    node.append_attribute("href") = link.Query.c_str();
  }
  for (const TRefPageSection& section : document.Sections) AddSection(page, section);
  std::ostringstream out;
  xml.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}
