/*
 * Turns a page document into one HTML text. WriteRefHtml writes the head, the header, the
 * navigation, each section that is not DataOnly, and a footer; WriteSection writes either the
 * empty text or a table, and WriteRow writes the cells. Every value taken from the document passes
 * through RefHtmlEscape, and only the fixed stylesheet is written raw. RefHtmlMessagePage reuses
 * the same head for refusal pages.
 */
#include "server/RefPagesHtml.h"

#include <sstream>

#include "foundation/HalvernText.h"

namespace {

// Small screens first; wide grids scroll sideways instead of squeezing.
const char* const kStyle =
    "body{font-family:system-ui,sans-serif;margin:0 auto;max-width:60em;padding:.5em;"
    "color:#222;line-height:1.35}"
    "h1{font-size:1.3em;margin:.2em 0}h2{font-size:1.1em;margin:.8em 0 .3em}"
    "nav a{display:inline-block;margin:.15em .6em .15em 0}"
    ".scroll{overflow-x:auto}"
    "table{border-collapse:collapse;width:100%;margin-bottom:.8em}"
    "th,td{border:1px solid #bbb;padding:.25em .4em;text-align:left;vertical-align:top}"
    "th{background:#eef}"
    // A timetable wider than a phone scrolls sideways; its period column stays in view.
    "tr>th:first-child{position:sticky;left:0;white-space:nowrap}"
    "tr.changed td,td.changed{background:#fff4d6}td.cancelled{background:#fde2e2}"
    "tr.cancelled td{background:#fde2e2;text-decoration:line-through}"
    "tr.today td{font-weight:bold}"
    "footer{color:#777;font-size:.85em;margin-top:1em}"
    "@media print{nav{display:none}body{max-width:none;font-size:10pt}"
    "a{color:inherit;text-decoration:none}.scroll{overflow:visible}"
    "table{page-break-inside:avoid}}";

// Each line is escaped on its own, so the joining "<br>" stays markup. A trailing "\n" adds no
// empty line, and an empty cell writes nothing.
void WriteLines(std::ostringstream& out, const std::string& cell) {
  std::istringstream lines(cell);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!first) out << "<br>";
    out << RefHtmlEscape(line);
    first = false;
  }
}

void WriteRow(std::ostringstream& out, const TRefPageSection& section, const TRefPageRow& row) {
  out << "<tr";
  // A row mark such as "today" or "cancelled" becomes the row's class, which the tr.today and
  // tr.cancelled rules style.
  if (!row.Mark.empty()) out << " class=\"" << RefHtmlEscape(row.Mark) << "\"";
  out << ">";
  for (size_t i = 0; i < row.Cells.size(); ++i) {
    // In grid sections the first cell becomes a th, which the sticky first-child rule keeps in
    // view while the grid scrolls sideways.
    const bool heads_row = section.IsGrid && i == 0;
    // CellMarks may be shorter than Cells or empty; a cell without a mark gets no class.
    const std::string mark = i < row.CellMarks.size() ? row.CellMarks[i] : "";
    if (heads_row)
      out << "<th>";
    else if (mark.empty())
      out << "<td>";
    else
      out << "<td class=\"" << RefHtmlEscape(mark) << "\">";
    // A row's link wraps only its first cell.
    if (i == 0 && !row.Link.empty()) {
      out << "<a href=\"" << RefHtmlEscape(row.Link) << "\">";
      WriteLines(out, row.Cells[i]);
      out << "</a>";
    } else {
      WriteLines(out, row.Cells[i]);
    }
    out << (heads_row ? "</th>" : "</td>");
  }
  out << "</tr>\n";
}

void WriteSection(std::ostringstream& out, const TRefPageSection& section) {
  out << "<section id=\"" << RefHtmlEscape(section.Name) << "\">";
  if (!section.Heading.empty()) out << "<h2>" << RefHtmlEscape(section.Heading) << "</h2>";
  // An empty section shows its EmptyText instead of a table, so no header row is written.
  if (section.Rows.empty()) {
    out << "<p>" << RefHtmlEscape(section.EmptyText) << "</p></section>\n";
    return;
  }
  out << "<div class=\"scroll\"><table>\n<tr>";
  for (const TRefPageColumn& column : section.Columns)
    out << "<th>" << RefHtmlEscape(column.Label) << "</th>";
  out << "</tr>\n";
  for (const TRefPageRow& row : section.Rows) WriteRow(out, section, row);
  out << "</table></div></section>\n";
}

void WriteHead(std::ostringstream& out, const std::string& title, const std::string& etag) {
  out << "<html>\n<head><meta charset=\"utf-8\">"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  // Only rendered pages carry the etag meta tag; message pages pass "".
  if (!etag.empty()) out << "<meta name=\"etag\" content=\"" << RefHtmlEscape(etag) << "\">";
  out << "<title>" << RefHtmlEscape(title) << "</title><style>" << kStyle << "</style></head>\n";
}

}  // namespace

std::string RefHtmlEscape(const std::string& text) {
  return HtmlEscaped(text);
}

std::string WriteRefHtml(const TRefPageDocument& document) {
  std::ostringstream out;
  // The browser title is "Title - School".
  WriteHead(out, document.Title + " - " + document.School, document.ETag);
  out << "<body>\n<header><h1>" << RefHtmlEscape(document.Title) << "</h1>";
  out << "<div>" << RefHtmlEscape(document.School) << "</div>";
  if (!document.Subtitle.empty()) out << "<div>" << RefHtmlEscape(document.Subtitle) << "</div>";
  out << "</header>\n";
  if (!document.Navigation.empty()) {
    out << "<nav>";
    for (const TRefPageLink& link : document.Navigation)
      out << "<a href=\"" << RefHtmlEscape(link.Query) << "\">" << RefHtmlEscape(link.Label)
          << "</a>";
    out << "</nav>\n";
  }
  for (const TRefPageSection& section : document.Sections)
    if (!section.DataOnly) WriteSection(out, section);
  out << "<footer>Stand: " << RefHtmlEscape(document.Generated) << "</footer>\n";
  out << "</body>\n</html>\n";
  return out.str();
}

std::string RefHtmlMessagePage(const std::string& title, const std::string& message) {
  std::ostringstream out;
  WriteHead(out, title, "");
  out << "<body><h1>" << RefHtmlEscape(title) << "</h1><p>" << RefHtmlEscape(message)
      << "</p></body>\n</html>\n";
  return out.str();
}
