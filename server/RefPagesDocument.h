// A rendered page before it takes its format: a title, navigation links and
// sections of tables. Every page kind builds one of these, and the HTML, XML
// and JSON writers turn it into text, so that the three formats always carry
// the same content and escape it in one place each.
#pragma once

#include <string>
#include <vector>

struct TRefPageLink {
  std::string Label;
  std::string Query;  // relative: "?type=class&name=5a"
};

struct TRefPageColumn {
  std::string Key;    // field name in JSON and XML
  std::string Label;  // column heading in HTML
};

struct TRefPageRow {
  std::vector<std::string> Cells;      // one per column; "\n" separates lines
  std::string Link;                    // the row's target page, or empty
  std::string Mark;                    // "changed", "cancelled", "today" or empty
  std::vector<std::string> CellMarks;  // per cell, for week grids; may be empty
};

struct TRefPageSection {
  std::string Name;  // a stable key: "monday", "lessons", "classes"
  std::string Heading;
  std::vector<TRefPageColumn> Columns;
  std::vector<TRefPageRow> Rows;
  bool IsGrid = false;    // a week grid: the first column heads each row
  bool DataOnly = false;  // for apps only: XML and JSON carry it, HTML does not
  std::string EmptyText = "Keine Einträge.";
};

struct TRefPageDocument {
  std::string Kind;  // "class", "daysubsthour", ... as in the links
  std::string School;
  std::string Title;
  std::string Subtitle;
  std::string Identifier;
  std::string ETag;
  std::string Generated;  // date and time of rendering, for the footer
  std::vector<TRefPageLink> Navigation;
  std::vector<TRefPageSection> Sections;
};
