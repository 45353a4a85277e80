/*
 * Gives a host string a new text, falling back to its default when no copy can be made.
 */
#include "host/host_text.h"

#include <cstring>
#include <limits>

#include "platform/process_heap.h"

void AssignText(HostString& string, const char* text, std::int32_t length) {
  // The old buffer goes before the copy is taken, so `text` must not point into it.
  if (string.owned != 0 && string.text != nullptr) ReleaseToProcessHeap(string.text);
  // Set before the allocation, so a failed one leaves no pointer to the freed buffer.
  string.text = const_cast<char*>(string.default_text);
  string.owned = 0;
  string.changed = 0;

  if (text != nullptr && length != 0) {
    // n + 1 must still be a positive int32.
    const std::int32_t n = length == std::numeric_limits<std::int32_t>::max() ? length - 1 : length;
    auto* buffer = n > 0 ? static_cast<char*>(AllocateFromProcessHeap(n + 1)) : nullptr;
    if (buffer != nullptr) {
      std::strncpy(buffer, text, static_cast<std::size_t>(n));  // the heap zeroed the rest
      buffer[n] = '\0';
      string.text = buffer;
      string.owned = 1;
    }
  }
  string.changed = 1;
}
