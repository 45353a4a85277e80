#pragma once

#include <string>
#include <string_view>

#include "server/line_framer.h"

enum class ConnectionVerdict { kServeOn, kClose };

// The server's step for one received chunk, without sockets: frames it, and appends the reply
// to every line it completes, each with its "\n", to `replies` in order, so that they can leave
// in one send. kClose once a line is an HTTP client's or over the bound: the replies due before
// it stay in `replies`, and nothing after it is acted on.
ConnectionVerdict AnswerChunk(LineFramer& framer, std::string_view chunk, std::string& replies);
