#pragma once

// How many bytes a line of the protocol may have before its "\n", however they arrive: past the
// bound no line end can be trusted, and the reader closes the connection.

#include <cstddef>

// A request line, as the server reads it.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{1} << 20;

// A reply line, as a client reads it: the longest request echoed in an error, and room beside.
inline constexpr std::size_t kMaxReplyLineBytes = kMaxRequestLineBytes + 1024;
