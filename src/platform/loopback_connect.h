#pragma once

// Per-platform pieces that sockets.cpp builds the portable calls from.

#include <cstdint>

#include "platform/sockets.h"

// Connects a blocking socket to 127.0.0.1 at the low 16 bits of `port`, giving up after
// `timeout_ms` unless that is negative; the socket is blocking again afterwards.
bool ConnectToLoopback(SocketHandle socket, std::int32_t port, int timeout_ms);
