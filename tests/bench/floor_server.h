#pragma once

#include <atomic>
#include <cstdint>

#include "platform/program_thread.h"
#include "platform/sockets.h"

// How a FloorServer differs from the least a line server can do.
enum class FloorVariant {
  kPlain,        // TCP_NODELAY on the connection, blocking recv, one send per line
  kCoalescing,   // also gathers the replies to one chunk's lines into one send, as the library does
  kNagleLeftOn,  // no TCP_NODELAY: shows what the option saves on pipelined requests
};

// The yardstick for the library's server: one thread, blocking accept and recv in 512-byte
// chunks, and "ok pong\n" for each line end received, whatever the line says.
class FloorServer {
 public:
  FloorServer(std::int32_t port, FloorVariant variant);
  // Clients must have closed their connections first. Wakes the blocked accept with a
  // connection of its own, so that no socket is closed while the thread uses it.
  ~FloorServer();
  FloorServer(const FloorServer&) = delete;
  FloorServer& operator=(const FloorServer&) = delete;

  bool listening() const { return listener_.valid(); }

 private:
  void Serve();
  void Answer(SocketHandle connection, const char* chunk, int received) const;

  std::int32_t port_;
  FloorVariant variant_;
  std::atomic<bool> stopping_{false};
  Socket listener_;
  ProgramThread thread_;
};
