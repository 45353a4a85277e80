#include "platform/server_wait.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/posix_retry.h"

namespace {

int Fd(std::uintptr_t handle) { return static_cast<int>(handle); }

// A raised signal is never read, so it stays readable for every wait that follows.
bool Raised(short revents) { return revents != 0; }

}  // namespace

bool CreateStopSignal(StopSignal& signal) {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  signal = static_cast<StopSignal>(fd);
  return true;
}

void RaiseStopSignal(StopSignal signal) {
  const std::uint64_t one = 1;
  RetryInterrupted([&] { return write(Fd(signal), &one, sizeof one); });
}

void CloseStopSignal(StopSignal signal) { close(Fd(signal)); }

bool WaitForStop(StopSignal signal, int timeout_ms) {
  pollfd entry{Fd(signal), POLLIN, 0};
  return RetryInterrupted([&] { return poll(&entry, 1, timeout_ms); }) > 0 && Raised(entry.revents);
}

SocketWatch::SocketWatch(SocketHandle socket, StopSignal stop) : socket_(socket), stop_(stop), watching_(true) {}

SocketWatch::~SocketWatch() = default;

WatchResult SocketWatch::Wait(Readiness what) {
  pollfd entries[2] = {{Fd(stop_), POLLIN, 0},
                       {Fd(socket_), static_cast<short>(what == Readiness::kWritable ? POLLOUT : POLLIN), 0}};
  if (RetryInterrupted([&] { return poll(entries, 2, -1); }) < 0) return WatchResult::kFailed;
  if (Raised(entries[0].revents)) return WatchResult::kStopped;
  return (entries[1].revents & POLLNVAL) != 0 ? WatchResult::kFailed : WatchResult::kReady;
}
