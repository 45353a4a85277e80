// The "goto" target's reader and the date-time conversions on any input: no undefined behaviour
// (the fuzz build runs under UBSan), results in range, and valid fields round trip.
// Input: one mode byte, then either a target text or raw field values.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "shared/date_time.h"
#include "protocol/date_time_fields.h"
#include "protocol/target_reader.h"

namespace {

struct Fields {
  std::int32_t year, month, day, hour, minute, second, millisecond;
  bool operator==(const Fields&) const = default;
};

// Years that split back to themselves, and fields that name one instant of them.
bool RoundTrips(const Fields& f) {
  return f.year >= 0 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
         f.day <= DaysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 &&
         f.second >= 0 && f.second <= 59 && f.millisecond >= 0 && f.millisecond <= 999;
}

Fields Split(HostDateTime value, std::int32_t millisecond_on_entry, bool microseconds) {
  Fields f{};
  f.millisecond = millisecond_on_entry;
  SplitDateTime(value, f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, microseconds);
  return f;
}

void CheckInRange(const Fields& f, bool microseconds) {
  FUZZ_CHECK(f.month >= 1 && f.month <= 12);
  FUZZ_CHECK(f.day >= 1 && f.day <= DaysInMonth(f.year, f.month));
  FUZZ_CHECK(f.hour >= 0 && f.hour <= 23);
  FUZZ_CHECK(f.minute >= 0 && f.minute <= 59);
  FUZZ_CHECK(f.second >= 0 && f.second <= 59);
  FUZZ_CHECK(f.millisecond >= 0 && f.millisecond <= (microseconds ? 999'999 : 999));
}

void CheckFieldsRoundTrip(const Fields& f) {
  if (!RoundTrips(f)) return;
  const HostDateTime value = ComposeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
  FUZZ_CHECK(Split(value, 0, false) == f);
}

// Every number fits in 32 bits when no run of digits is ten long: %d is then defined.
bool NoNumberOverflows(std::string_view text) {
  std::size_t run = 0;
  for (const char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run >= 10) return false;
  }
  return true;
}

void CheckTargetText(std::string_view text) {
  DateTimeFields read;
  const int count = ReadTarget(text, read).numbers;
  FUZZ_CHECK(count >= 0 && count <= 6);
  if (NoNumberOverflows(text)) {
    // sscanf stops at a NUL where the reader finds a mismatch: the same count either way.
    const std::string terminated(text.substr(0, text.find('\0')));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int scanned =
        std::sscanf(terminated.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    FUZZ_CHECK(count == (scanned < 0 ? 0 : scanned));
    const std::int32_t want[6] = {year, month, day, hour, minute, second};
    const std::int32_t got[6] = {read.year, read.month, read.day, read.hour, read.minute, read.second};
    FUZZ_CHECK(std::memcmp(want, got, sizeof(std::int32_t) * static_cast<std::size_t>(count)) == 0);
  }
  if (count == 6) CheckFieldsRoundTrip({read.year, read.month, read.day, read.hour, read.minute, read.second, 0});
}

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

void CheckRawValues(const std::uint8_t* data, std::size_t size) {
  Fields f;
  f.year = Take<std::int32_t>(data, size);
  f.month = Take<std::int32_t>(data, size);
  f.day = Take<std::int32_t>(data, size);
  f.hour = Take<std::int32_t>(data, size);
  f.minute = Take<std::int32_t>(data, size);
  f.second = Take<std::int32_t>(data, size);
  f.millisecond = Take<std::int32_t>(data, size);
  const auto value = Take<HostDateTime>(data, size);
  const auto flags = Take<std::uint8_t>(data, size);

  const HostDateTime composed = ComposeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
  if (f.month < 1 || f.month > 12 || f.year < -9999 || f.year > 9999 || f.day < 1 ||
      f.day > DaysInMonth(f.year, f.month)) {
    FUZZ_CHECK(composed == 0);
  }
  CheckFieldsRoundTrip(f);

  const bool microseconds = (flags & 1) != 0;
  const std::int32_t millisecond_on_entry = (flags & 2) != 0 ? -1 : f.millisecond;
  CheckInRange(Split(value, millisecond_on_entry, microseconds), microseconds);

  // The six numbers written in the target's form read back as themselves.
  char text[96];
  std::snprintf(text, sizeof text, "%d-%d-%dT%d:%d:%d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  DateTimeFields read;
  FUZZ_CHECK(ReadTarget(text, read).numbers == 6);
  FUZZ_CHECK((Fields{read.year, read.month, read.day, read.hour, read.minute, read.second, 0} ==
              Fields{f.year, f.month, f.day, f.hour, f.minute, f.second, 0}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = (data[0] & 1) != 0;
  if (raw) {
    CheckRawValues(data + 1, size - 1);
  } else {
    CheckTargetText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  return 0;
}
