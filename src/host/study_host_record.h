#pragma once

// The host's study record and the records it exchanges with the study, laid out at the host's
// byte offsets (64-bit, little-endian). Only the members the library touches are named; the
// reserved runs keep every offset in place and belong to the host.

#include <cstddef>
#include <cstdint>

#include "shared/date_time.h"

// A text field of the host.
struct HostString {
  char* text;                // the current NUL-terminated text
  std::int32_t owned;        // non-zero while `text` is a process-heap buffer of the library's
  std::int32_t changed;      // set to 1 by every assignment
  const char* default_text;  // the host's; shown while the string holds no text of its own
};

static_assert(offsetof(HostString, text) == 0);
static_assert(offsetof(HostString, owned) == 8);
static_assert(offsetof(HostString, changed) == 12);
static_assert(offsetof(HostString, default_text) == 16);
static_assert(sizeof(HostString) == 24);

// One element of the input list; `value` is a packed union that the type code selects, so its
// 8-byte forms are not 8-byte aligned and are read and written only through memcpy (host_input.h).
struct HostInput {
  HostString name;
  std::uint8_t type_code;
  std::uint8_t reserved_25[3];
  std::uint8_t value[8];
  std::uint8_t reserved_36[116];
};

inline constexpr std::size_t kHostInputStride = 152;
static_assert(offsetof(HostInput, name) == 0);
static_assert(offsetof(HostInput, type_code) == 24);
static_assert(offsetof(HostInput, value) == 28);
static_assert(sizeof(HostInput) == kHostInputStride);

// Built by the study on its stack for one launch; the host copies what it keeps.
struct ReplayLaunchRequest {
  std::int32_t chart_number;
  double host_real_8;  // meaning is the host's: the study passes 1.0
  HostDateTime start_time;
  std::int32_t host_int_24;  // the four int32 fields are the host's: the study passes 1, 1, 1, -1
  std::int32_t host_int_28;
  std::int32_t host_int_32;
  std::int32_t host_int_36;
  double host_real_40;  // the host's: the study passes 0.0
};

static_assert(offsetof(ReplayLaunchRequest, chart_number) == 0);
static_assert(offsetof(ReplayLaunchRequest, host_real_8) == 8);
static_assert(offsetof(ReplayLaunchRequest, start_time) == 16);
static_assert(offsetof(ReplayLaunchRequest, host_int_24) == 24);
static_assert(offsetof(ReplayLaunchRequest, host_int_28) == 28);
static_assert(offsetof(ReplayLaunchRequest, host_int_32) == 32);
static_assert(offsetof(ReplayLaunchRequest, host_int_36) == 36);
static_assert(offsetof(ReplayLaunchRequest, host_real_40) == 40);
static_assert(sizeof(ReplayLaunchRequest) == 48);

// Host operations. None receives the record; each is valid only during a call of the study, on
// the host's thread. Results marked "ignored" are never read.
using GetPersistentIntFn = std::int32_t& (*)(std::int32_t key);
using GetPersistentTimeFn = HostDateTime& (*)(std::int32_t key);
// What replay_state answers. Any value other than these two means a replay is present and not
// running; the study takes a replay it has just paused to be kReplayPaused.
enum ReplayStateCode : std::int32_t { kNoReplay = 0, kReplayRunning = 1, kReplayPaused = 2 };
using ReplayStateFn = std::int32_t (*)(std::int32_t chart_number);            // a ReplayStateCode
using ChartReplayFn = std::int32_t (*)(std::int32_t chart_number);            // result ignored
using LaunchReplayFn = std::int32_t (*)(const ReplayLaunchRequest& request);  // result ignored
using AllocateInputsFn = std::int32_t (*)(std::int32_t allocate_arg);         // result ignored

struct HostInputList {
  HostInput* elements;  // null until the host has made the array
  std::uint8_t reserved_8[8];
  AllocateInputsFn allocate;  // may be null
  std::int32_t allocate_arg;
  std::uint8_t reserved_28[4];
  std::int32_t count;  // never negative
  std::uint8_t reserved_36[4];
  HostInput fallback;  // stands in while there is no array or it is empty
};

static_assert(offsetof(HostInputList, elements) == 0);
static_assert(offsetof(HostInputList, allocate) == 16);
static_assert(offsetof(HostInputList, allocate_arg) == 24);
static_assert(offsetof(HostInputList, count) == 32);
static_assert(offsetof(HostInputList, fallback) == 40);
static_assert(sizeof(HostInputList) == 192);

struct StudyHostRecord {
  std::uint8_t reserved_0[16];
  std::int32_t host_int_16;  // the host's; the declaration writes 0
  std::uint8_t reserved_20[28];
  std::int32_t chart_id;
  std::uint8_t reserved_52[80];
  std::int32_t final_call;  // the last call before the study is removed
  std::uint8_t reserved_136[68];
  std::int32_t defaults_pass;  // the call in which the study declares itself; wins over final_call
  std::int32_t host_int_208;   // the host's; the declaration writes 1
  std::uint8_t reserved_212[116];
  HostString display_name;
  std::uint8_t reserved_352[232];
  HostInputList inputs;
  std::uint8_t reserved_776[104];
  HostString description_text;
  std::uint8_t reserved_904[44];
  std::int32_t host_int_948;  // the host's; the declaration writes 0
  std::uint8_t reserved_952[3624];
  GetPersistentIntFn get_persistent_int;
  std::uint8_t reserved_4584[56];
  GetPersistentTimeFn get_persistent_time;
  std::uint8_t reserved_4648[408];
  HostDateTime chart_clock;  // the replay position the host keeps for the chart
  std::uint8_t reserved_5064[1304];
  ChartReplayFn stop_replay;
  ChartReplayFn pause_replay;
  std::uint8_t reserved_6384[112];
  ReplayStateFn replay_state;
  std::uint8_t reserved_6504[16];
  LaunchReplayFn launch_replay;
};

static_assert(offsetof(StudyHostRecord, host_int_16) == 16);
static_assert(offsetof(StudyHostRecord, chart_id) == 48);
static_assert(offsetof(StudyHostRecord, final_call) == 132);
static_assert(offsetof(StudyHostRecord, defaults_pass) == 204);
static_assert(offsetof(StudyHostRecord, host_int_208) == 208);
static_assert(offsetof(StudyHostRecord, display_name) == 328);
static_assert(offsetof(StudyHostRecord, display_name) + offsetof(HostString, changed) == 340);
static_assert(offsetof(StudyHostRecord, inputs) + offsetof(HostInputList, elements) == 584);
static_assert(offsetof(StudyHostRecord, inputs) + offsetof(HostInputList, allocate) == 600);
static_assert(offsetof(StudyHostRecord, inputs) + offsetof(HostInputList, allocate_arg) == 608);
static_assert(offsetof(StudyHostRecord, inputs) + offsetof(HostInputList, count) == 616);
static_assert(offsetof(StudyHostRecord, inputs) + offsetof(HostInputList, fallback) == 624);
static_assert(offsetof(StudyHostRecord, description_text) == 880);
static_assert(offsetof(StudyHostRecord, description_text) + offsetof(HostString, changed) == 892);
static_assert(offsetof(StudyHostRecord, host_int_948) == 948);
static_assert(offsetof(StudyHostRecord, get_persistent_int) == 4576);
static_assert(offsetof(StudyHostRecord, get_persistent_time) == 4640);
static_assert(offsetof(StudyHostRecord, chart_clock) == 5056);
static_assert(offsetof(StudyHostRecord, stop_replay) == 6368);
static_assert(offsetof(StudyHostRecord, pause_replay) == 6376);
static_assert(offsetof(StudyHostRecord, replay_state) == 6496);
static_assert(offsetof(StudyHostRecord, launch_replay) == 6520);
static_assert(sizeof(StudyHostRecord) == 6528);  // the host's record is at least this long
