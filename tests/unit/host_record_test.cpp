/*
 * Checks how text is put into the host's string records, which input record an index leads to, and
 * how an input's stored value is read as an integer. The string tests note the number of process
 * heap buffers before they start and compare against it afterwards, so a buffer leaked or not
 * given back shows as a difference. Strings left owning a buffer are released at the end of their
 * test, which keeps that count right for the next one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "host/host_input.h"
#include "host/host_text.h"
#include "substitute/substitute_host.h"
#include "support/host_input_values.h"
#include "support/process_heap_count.h"

namespace {

// Tests compare against this array's address, not its characters, to tell the default itself from
// a copy of it.
constexpr char kDefault[] = "default";

// A record that shows its default and owns nothing. Its text points at a constant despite the
// cast, so AssignText must neither write through that pointer nor release it.
HostString FreshString() { return HostString{const_cast<char*>(kDefault), 0, 0, kDefault}; }

// Assigning nothing gives an owned buffer back and shows the default again, as
// NothingToCopyShowsTheDefault checks.
void Release(HostString& string) { AssignText(string, nullptr, 0); }

TEST(AssignTextTest, OwnsACopySizedTextPlusOne) {
  // Taken as a starting point and not assumed to be zero, so buffers held elsewhere do not matter.
  const std::int64_t held = ProcessHeapBuffersHeld();
  HostString string = FreshString();
  AssignText(string, "Port", 4);
  EXPECT_EQ(ProcessHeapBuffersHeld(), held + 1);
  ASSERT_NE(string.text, kDefault);
  EXPECT_STREQ(string.text, "Port");
  EXPECT_EQ(string.owned, 1);
  EXPECT_EQ(string.changed, 1);
  Release(string);
  EXPECT_EQ(ProcessHeapBuffersHeld(), held);
}

TEST(AssignTextTest, CopiesOnlyTheGivenLength) {
  HostString string = FreshString();
  // The source has no NUL after its fourth character, so the copy has to end itself.
  AssignText(string, "Portable", 4);
  EXPECT_STREQ(string.text, "Port");
  Release(string);
}

TEST(AssignTextTest, StopsAtANulButKeepsTheFullBuffer) {
  HostString string = FreshString();
  AssignText(string, "ab\0cd", 5);
  EXPECT_STREQ(string.text, "ab");
  // STREQ stops at the first NUL, so the bytes are compared as well: a length of 5 and the ending
  // NUL make 6, with zeros where "cd" would have been.
  EXPECT_EQ(std::memcmp(string.text, "ab\0\0\0\0", 6), 0);
  Release(string);
}

TEST(AssignTextTest, ReassignFreesTheFirstBufferAndOwnsTheSecond) {
  const std::int64_t held = ProcessHeapBuffersHeld();
  HostString string = FreshString();
  AssignText(string, "first", 5);
  AssignText(string, "second", 6);
  EXPECT_STREQ(string.text, "second");
  EXPECT_EQ(string.owned, 1);
  EXPECT_EQ(ProcessHeapBuffersHeld(), held + 1);  // "first" has gone back
  Release(string);
  EXPECT_EQ(ProcessHeapBuffersHeld(), held);
}

TEST(AssignTextTest, NothingToCopyShowsTheDefault) {
  struct Case {
    const char* text;
    std::int32_t length;
  };
  // A length of zero or below counts as nothing, down to the lowest value, which cannot be negated
  // in 32 bits. So does a null text, even with a length of 3.
  const Case cases[] = {{"x", 0}, {nullptr, 3}, {"x", -1}, {"x", std::numeric_limits<std::int32_t>::min()}};
  for (const Case& c : cases) {
    const std::int64_t held = ProcessHeapBuffersHeld();
    HostString string = FreshString();
    // Gives the record a buffer first, so each case also has to release one on its way back to the
    // default.
    AssignText(string, "owned before", 12);
    AssignText(string, c.text, c.length);
    EXPECT_EQ(ProcessHeapBuffersHeld(), held) << c.length;  // "owned before" has gone back
    EXPECT_EQ(string.text, kDefault) << c.length;
    EXPECT_EQ(string.owned, 0);
    EXPECT_EQ(string.changed, 1);
  }
}

TEST(InputAtTest, PicksTheElementOrTheFallback) {
  auto with_array = MakeChart(1, InputSetup::kArray);
  // Addresses are compared because InputAt has to return the chart's own record, not a copy, for
  // writes to reach it.
  EXPECT_EQ(&InputAt(with_array->record, 0), &with_array->inputs[0]);
  EXPECT_EQ(&InputAt(with_array->record, 5), &with_array->inputs[0]);  // clamped to the last

  auto none = MakeChart(1, InputSetup::kNone);
  EXPECT_EQ(&InputAt(none->record, 0), &none->record.inputs.fallback);

  auto empty = MakeChart(1, InputSetup::kEmptyArray);
  EXPECT_EQ(&InputAt(empty->record, 0), &empty->record.inputs.fallback);

  auto on_demand = MakeChart(1, InputSetup::kAllocateOnDemand);
  const ActiveChart active(*on_demand);
  HostInput& first = InputAt(on_demand->record, 0);
  // An assertion that ends the test, since the lines below index the vector up to 2.
  ASSERT_EQ(on_demand->inputs.size(), 3u);
  EXPECT_EQ(&first, &on_demand->inputs[0]);
  EXPECT_EQ(&InputAt(on_demand->record, 2), &on_demand->inputs[2]);
  // Two calls to InputAt but one allocation: the second found the array in place.
  EXPECT_EQ(on_demand->operations, (std::vector<std::string>{"allocate(1)"}));
}

// A double holds each case's value, whatever its stored type, and `kind` picks the setter that
// writes it into the input.
struct ValueCase {
  std::uint8_t type_code;
  enum Kind { kInt32, kFloat32, kFloat64, kInt64 } kind;
  double value;
  std::int32_t expected;
};

HostInput InputWith(const ValueCase& c) {
  HostInput input{};
  input.type_code = c.type_code;
  switch (c.kind) {
    case ValueCase::kInt32: SetInputInt32(input, static_cast<std::int32_t>(c.value)); break;
    case ValueCase::kFloat32: SetInputFloat32(input, static_cast<float>(c.value)); break;
    case ValueCase::kFloat64: SetInputFloat64(input, c.value); break;
    case ValueCase::kInt64: SetInputInt64(input, static_cast<std::int64_t>(c.value)); break;
  }
  return input;
}

TEST(IntValueTest, ReadsEachTypeCode) {
  // In microseconds: 2 x 86,400 + 3,600 = 176,400 seconds.
  constexpr double kTwoDaysOneHour = 176'400'000'000.0;
  // Codes 2 and 23 round halves away from zero, so 2.5 gives 3 and -7.5 gives -8, while 8 cuts
  // toward zero. Codes 9 and 25 keep only the fraction, times 86,400: 1.75 gives 0.75 x 86,400 =
  // 64,800, with the sign kept. Code 5 turns 7 into 1. Codes 29 and 30 split a microsecond count
  // into 2 whole days and the 3,600 seconds left over. Codes 7, 0, 31, 33 and 255 give 0 although
  // the input holds 8767.
  const ValueCase cases[] = {
      {11, ValueCase::kInt32, 8767, 8767},
      {1, ValueCase::kInt32, -5, -5},
      {24, ValueCase::kInt32, 65536 + 8767, 65536 + 8767},
      {2, ValueCase::kFloat32, 2.5, 3},
      {2, ValueCase::kFloat32, -2.5, -3},
      {2, ValueCase::kFloat32, 2.4, 2},
      {5, ValueCase::kInt32, 7, 1},
      {5, ValueCase::kInt32, 0, 0},
      {8, ValueCase::kFloat64, 1.75, 1},
      {8, ValueCase::kFloat64, -1.75, -1},
      {8, ValueCase::kFloat64, 0.0, 0},
      {9, ValueCase::kFloat64, 1.75, 64'800},
      {25, ValueCase::kFloat64, -1.75, -64'800},
      {23, ValueCase::kFloat64, 7.5, 8},
      {23, ValueCase::kFloat64, -7.5, -8},
      {29, ValueCase::kInt64, kTwoDaysOneHour, 2},
      {30, ValueCase::kInt64, kTwoDaysOneHour, 3'600},
      {32, ValueCase::kInt64, -kTwoDaysOneHour, -3'600},
      {7, ValueCase::kInt32, 8767, 0},
      {0, ValueCase::kInt32, 8767, 0},
      {31, ValueCase::kInt32, 8767, 0},
      {33, ValueCase::kInt32, 8767, 0},
      {255, ValueCase::kInt32, 8767, 0},
      {23, ValueCase::kFloat64, 1e300, -1},            // saturates at 2^63 - 1; the low 32 bits are all ones
      {23, ValueCase::kFloat64, 4294967296.0 + 5, 5},  // the low 32 bits of a wider result
  };
  for (const ValueCase& c : cases) {
    const HostInput input = InputWith(c);
    // The code is a byte, which a stream would print as a character without the int.
    EXPECT_EQ(IntValue(input), c.expected) << "type " << int{c.type_code} << " value " << c.value;
  }
}

TEST(IntValueTest, NotANumberIsZero) {
  HostInput input{};
  input.type_code = 23;
  // C++ leaves the conversion of a NaN to an integer undefined, so the 0 has to come from a check
  // made before it.
  SetInputFloat64(input, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(IntValue(input), 0);
}

TEST(HostInputTest, EightByteValuesSitUnalignedAtTwentyEight) {
  HostInput input{};
  SetInputInt64(input, 0x0102030405060708);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&input);
  // The lowest byte comes first, so the value fills bytes 28 to 35 from 0x08 up to 0x01. As 28 is
  // no multiple of 8, the layout must not gain padding that moves the value to 32.
  EXPECT_EQ(bytes[28], 0x08);
  EXPECT_EQ(bytes[35], 0x01);
  EXPECT_EQ(InputInt64(input), 0x0102030405060708);
}

}  // namespace
