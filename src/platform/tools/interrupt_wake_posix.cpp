#include <fcntl.h>
#include <unistd.h>

#include "platform/interrupt_wake.h"

InterruptWakeEnds MakeInterruptWake() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  return {static_cast<SocketHandle>(ends[0]), static_cast<SocketHandle>(ends[1])};
}
