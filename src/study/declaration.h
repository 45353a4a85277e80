#pragma once

#include "host/study_host_record.h"
#include "protocol/wire_words.h"

inline constexpr char kStudyName[] = "Corvane Link";
inline constexpr char kStudyDescription[] = "Keeps this chart's replay on the same candle as your backtest (Corvane).";
inline constexpr char kPortInputName[] = "Port";
inline constexpr std::uint8_t kPortInputType = 11;  // an int32 that IntValue reads as it is

// The defaults pass: names the study and declares its one input in `input`. Touches nothing but
// the record.
void DeclareStudy(StudyHostRecord& record, HostInput& input);
