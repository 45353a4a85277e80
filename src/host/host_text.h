#pragma once

#include <cstdint>

#include "host/study_host_record.h"

// Replaces the string's text with a process-heap copy of the first `length` bytes of `text`
// (the copy stops early at a NUL; the buffer is always length + 1 bytes). Frees the buffer the
// string owned before. A null text, a length of 0 or less, or a failed heap request leaves the
// string showing its default_text with owned 0. Sets changed to 1 in every case.
void AssignText(HostString& string, const char* text, std::int32_t length);
