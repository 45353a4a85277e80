#pragma once

#include <cstdint>

#include "host/study_host_record.h"

extern "C" {

// "Corvane Link"; the same pointer on every call.
const char* scdll_DLLName() noexcept;

// Always 2969.
std::int32_t scdll_DLLVersion() noexcept;

// The study function the host calls for every call of the study on a chart.
void scsf_CorvaneLink(StudyHostRecord* record) noexcept;

}  // extern "C"
