/*
 * Reads a case table into rows of columns, skipping empty lines and comments. Each line is split
 * at its tabs first and only then is the first column unescaped, so an escaped tab stays inside
 * its column.
 */
#include "support/case_table.h"

#include <fstream>
#include <stdexcept>

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end of the text has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (text[++i]) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case '0': out.push_back('\0'); break;
      // Covers the escaped backslash; any other unknown escape loses its backslash too.
      default: out.push_back(text[i]); break;
    }
  }
  return out;
}

// Returns at least one column, and keeps empty ones: "a", tab, tab, "b" gives three.
std::vector<std::string> SplitColumns(const std::string& line) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // On the last column tab is npos, and substr cuts the oversized length to what is left.
    columns.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return columns;
    start = tab + 1;
  }
}

}  // namespace

std::vector<std::vector<std::string>> ReadCaseTable(const std::string& name) {
  std::ifstream file(std::string(CORVANE_CASES_DIR) + "/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the case table " + name);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string> columns = SplitColumns(line);
    columns[0] = Unescape(columns[0]);
    rows.push_back(std::move(columns));
  }
  return rows;
}
