#pragma once

// Writes of an input's packed value at +28, as the host makes them: the study only reads these
// types (host/host_input.h), and writes an int32 alone.

#include <cstdint>
#include <cstring>

#include "host/study_host_record.h"

template <typename T>
void SetInputValue(HostInput& input, T value) {
  static_assert(sizeof(T) <= sizeof input.value);
  std::memcpy(input.value, &value, sizeof value);
}

inline void SetInputFloat32(HostInput& input, float value) { SetInputValue(input, value); }
inline void SetInputFloat64(HostInput& input, double value) { SetInputValue(input, value); }
inline void SetInputInt64(HostInput& input, std::int64_t value) { SetInputValue(input, value); }
