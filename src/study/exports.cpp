// The library's only entry points. The host is built by another compiler, so no C++ exception
// may cross back into its frames: each export ends quietly instead.

#include "study/exports.h"

#include "study/call_cycle.h"
#include "study/declaration.h"

extern "C" {

const char* scdll_DLLName() noexcept { return kStudyName; }

std::int32_t scdll_DLLVersion() noexcept { return 2969; }

void scsf_CorvaneLink(StudyHostRecord* record) noexcept {
  try {
    RunStudyCall(*record);
  } catch (...) {
    // The call ends early; the host has no error channel to be told through.
  }
}

}  // extern "C"
