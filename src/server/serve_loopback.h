#pragma once

#include <cstdint>

// The server thread's body: listens on 127.0.0.1 at the low 16 bits of `port` and serves one
// connection at a time until server_running is cleared. Every failure is silent; a failure of
// one connection (memory included) closes that connection and the server goes on.
void ServeLoopback(std::int32_t port) noexcept;

// The stop side: takes the listening socket out of listen_socket and closes it, which wakes a
// server thread waiting for a client.
void CloseListenSocket();
