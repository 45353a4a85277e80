#pragma once

// The connect that differs between Windows and POSIX; ConnectLoopback in sockets.cpp wraps it.

#include <cstdint>

#include "platform/sockets.h"

// Connects a blocking socket to 127.0.0.1 at the low 16 bits of `port`, giving up after
// `timeout_ms` unless that is negative; the socket is blocking again afterwards.
bool ConnectToLoopback(SocketHandle socket, std::int32_t port, int timeout_ms);
