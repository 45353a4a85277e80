#pragma once

// What every wait of client_sockets watches beside its socket, so that a request to end
// (console.h) ends it at once however close to the wait it came: readable from that request on,
// for good. On POSIX a pipe's read end, which the signal handler writes; on Windows a UDP socket
// on 127.0.0.1 connected to itself, to which the console's handler thread sends. kInvalidSocket
// until WatchForInterrupt has made it.

#include "platform/sockets.h"

SocketHandle InterruptWake();
