// The socket code that reads the same on every platform, over the per-platform calls.

#include "platform/sockets.h"

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

SocketHandle Socket::Release() {
  const SocketHandle handle = handle_;
  handle_ = kInvalidSocket;
  return handle;
}

void Socket::Close() {
  if (valid()) CloseSocket(Release());
}
