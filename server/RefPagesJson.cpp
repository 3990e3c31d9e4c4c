#include "server/RefPagesJson.h"

using nlohmann::json;

namespace {

json RowObject(const TRefPageSection& section, const TRefPageRow& row) {
  json object = json::object();
  // Cells pair with columns by index, and surplus cells or columns are dropped. Empty Link and
  // Mark leave their keys out, and CellMarks are not written.
  for (size_t i = 0; i < section.Columns.size() && i < row.Cells.size(); ++i)
    object[section.Columns[i].Key] = row.Cells[i];
  if (!row.Link.empty()) object["link"] = row.Link;
  if (!row.Mark.empty()) object["mark"] = row.Mark;
  return object;
}

json SectionObject(const TRefPageSection& section) {
  json rows = json::array();
  for (const TRefPageRow& row : section.Rows) rows.push_back(RowObject(section, row));
  // Only the name, heading and rows go out; Columns, IsGrid, DataOnly and EmptyText stay out of
  // JSON.
  return json{{"name", section.Name}, {"heading", section.Heading}, {"rows", std::move(rows)}};
}

}  // namespace

std::string RefJsonDump(const json& value) {
  // The text is compact (indent -1), and the replace handler writes invalid UTF-8 as U+FFFD
  // instead of throwing.
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  // Outside strings JSON has no "<", ">" or "&", so every one found here is
  // inside a string, where the escape means the same character.
  for (const char c : text) {
    if (c == '<')
      safe += "\\u003c";
    else if (c == '>')
      safe += "\\u003e";
    else if (c == '&')
      safe += "\\u0026";
    else
      safe += c;
  }
  return safe;
}

std::string WriteRefJson(const TRefPageDocument& document) {
  json navigation = json::array();
  for (const TRefPageLink& link : document.Navigation)
    navigation.push_back({{"label", link.Label}, {"link", link.Query}});
  json sections = json::array();
  for (const TRefPageSection& section : document.Sections)
    sections.push_back(SectionObject(section));
  const json page = {{"kind", document.Kind},
                     {"school", document.School},
                     {"title", document.Title},
                     {"subtitle", document.Subtitle},
                     {"identifier", document.Identifier},
                     {"etag", document.ETag},
                     {"generated", document.Generated},
                     {"navigation", std::move(navigation)},
                     {"sections", std::move(sections)}};
  return RefJsonDump(page);
}
