#pragma once

#include <string_view>

// A line that only an HTTP client sends, such as one a web page made the browser send here: it
// must not be acted on, nor anything after it on the same connection.
bool IsCrossProtocolLine(std::string_view line);
