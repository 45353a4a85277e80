// The built library, loaded afresh for each test as the platform loads it and unloaded after.

#include "support/study_fixture.h"

bool OpenStudy(StudyLibrary& exports, std::string& error) {
  return LoadStudyLibrary(CORVANE_LIBRARY_PATH, exports, error);
}

void CloseStudy(StudyLibrary& exports) { UnloadStudyLibrary(exports); }
