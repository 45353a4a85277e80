#pragma once

#include <cstdint>

#include "host/study_host_record.h"

// The input element for `index`: asks the host to make the array first when there is none,
// yields inputs.fallback when it stays absent or is empty, and clamps the index to the last
// element. The reference is valid until the study function returns.
HostInput& InputAt(StudyHostRecord& record, std::int32_t index);

// The input's value as an int32, by its type code; 0 for codes that hold no number.
std::int32_t IntValue(const HostInput& input);

// Unaligned views of the packed value at +28.
std::int32_t InputInt32(const HostInput& input);
float InputFloat32(const HostInput& input);
double InputFloat64(const HostInput& input);
std::int64_t InputInt64(const HostInput& input);
void SetInputInt32(HostInput& input, std::int32_t value);
