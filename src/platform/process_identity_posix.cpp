/*
 * Takes the program's name from the /proc/self/exe link and its id from getpid.
 */
#include "platform/process_identity.h"

#include <climits>
#include <unistd.h>

std::string ProgramFileName() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return {};
  // readlink writes no terminating null, so the length bounds the text.
  const std::string whole(path, static_cast<std::size_t>(length));
  return whole.substr(whole.find_last_of('/') + 1);
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }
