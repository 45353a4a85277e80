/*
 * Finds a study input in the host's list and turns its packed value into an int32. InputAt picks
 * the element, then IntValue chooses by type code how to read the bytes and convert them.
 * Fractional days go through whole microseconds first, so that they share the day and second
 * arithmetic of the integer times.
 */
#include "host/host_input.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// memcpy because value sits at offset 28, where an 8-byte type would be misaligned.
template <typename T>
T ReadValue(const HostInput& input) {
  static_assert(sizeof(T) <= sizeof input.value);
  T value;
  std::memcpy(&value, input.value, sizeof value);
  return value;
}

template <typename T>
void WriteValue(HostInput& input, T value) {
  static_assert(sizeof(T) <= sizeof input.value);
  std::memcpy(input.value, &value, sizeof value);
}

// Nearest integer, halves away from zero; saturates instead of overflowing, NaN gives 0.
std::int64_t RoundToInt64(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  // The cast below truncates toward zero, so moving by a half rounds: 2.5 gives 3 and -2.5 gives
  // -3. The range checks must come before it, as casting an out-of-range double is undefined.
  const double moved = value >= 0 ? value + 0.5 : value - 0.5;
  if (moved >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (moved <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(moved);
}

// The low 32 bits, as the host reads a wider result.
std::int32_t Low32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// A count of days as microseconds, rounded.
std::int64_t DaysToMicroseconds(double days) { return RoundToInt64(days * static_cast<double>(kMicrosecondsPerDay)); }

std::int32_t WholeDays(std::int64_t microseconds) { return Low32(microseconds / kMicrosecondsPerDay); }

std::int32_t SecondsWithinDay(std::int64_t microseconds) {
  return Low32(microseconds % kMicrosecondsPerDay / 1'000'000);
}

}  // namespace

HostInput& InputAt(StudyHostRecord& record, std::int32_t index) {
  HostInputList& inputs = record.inputs;
  // The list is read again after this call, since its result does not tell whether an array was
  // made.
  if (inputs.elements == nullptr && inputs.allocate != nullptr) inputs.allocate(inputs.allocate_arg);
  if (inputs.elements == nullptr || inputs.count == 0) return inputs.fallback;
  // Only the upper end is clamped, so index must not be negative; with 3 elements, 5 becomes 2.
  if (index >= inputs.count) index = inputs.count - 1;
  return inputs.elements[index];
}

std::int32_t IntValue(const HostInput& input) {
  switch (input.type_code) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 24: return InputInt32(input);
    // Wraps past 32 bits: 3e9 gives -1294967296, and 1e30 saturates first and gives -1.
    case 2: return Low32(RoundToInt64(InputFloat32(input)));
    case 5: return InputInt32(input) != 0 ? 1 : 0;
    case 8: {
      const double days = InputFloat64(input);
      return days == 0.0 ? 0 : WholeDays(DaysToMicroseconds(days));
    }
    case 9:
    case 25: {
      const double days = InputFloat64(input);
      return days == 0.0 ? 0 : SecondsWithinDay(DaysToMicroseconds(days));
    }
    case 23: return Low32(RoundToInt64(InputFloat64(input)));
    case 29: return WholeDays(InputInt64(input));
    case 30:
    case 32: return SecondsWithinDay(InputInt64(input));
    default: return 0;
  }
}

std::int32_t InputInt32(const HostInput& input) { return ReadValue<std::int32_t>(input); }
float InputFloat32(const HostInput& input) { return ReadValue<float>(input); }
double InputFloat64(const HostInput& input) { return ReadValue<double>(input); }
std::int64_t InputInt64(const HostInput& input) { return ReadValue<std::int64_t>(input); }
void SetInputInt32(HostInput& input, std::int32_t value) { WriteValue(input, value); }
