#pragma once

#include <string>
#include <vector>

// The rows of a tab-separated case table under tests/cases/, read the same way by the Python
// tests: '#' lines are comments, and the first column's escapes \t \n \r \v \f \0 \\ are undone.
std::vector<std::vector<std::string>> ReadCaseTable(const std::string& name);
