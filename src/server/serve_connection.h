#pragma once

#include "platform/server_io.h"

// The server's loops over any ConnectionIo and ListenerIo. They wait only after the call itself
// said it would block, and keep every event a wait returns, whichever it waited for: so no
// readiness is lost where the system announces each one once.

// Serves one client until it leaves, the connection must close, or the stop is raised (the
// connection is then aborted: the study is going away).
void ServeConnection(ConnectionIo& connection);

// Accepts and serves one client at a time until the stop is raised or the listener fails; each
// connection is set up with `keep_alive` before it is served, and reset if it cannot be.
void ServeClients(ListenerIo& listener, const KeepAlive& keep_alive);
