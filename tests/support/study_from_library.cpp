// The built library, loaded afresh for each test as the platform loads it and unloaded after.

#include "support/study_fixture.h"
#include "support/waits.h"

namespace {

// A stopped server thread holds the library until its very last act, after the final call has
// returned; this long at most, on a loaded machine under Wine.
constexpr int kThreadEndMs = 5000;

}  // namespace

bool OpenStudy(StudyLibrary& exports, std::string& error) {
  return LoadStudyLibrary(CORVANE_LIBRARY_PATH, exports, error);
}

// Returns once the library is gone from the process, so that the next test loads a fresh copy
// rather than finding this one still held by the thread its final call stopped.
void CloseStudy(StudyLibrary& exports) {
  UnloadStudyLibrary(exports);
  const std::int64_t deadline = NowMilliseconds() + kThreadEndMs;
  while (LibraryFileLoaded(CORVANE_LIBRARY_PATH) && NowMilliseconds() < deadline) SleepMilliseconds(1);
}
