// The study linked into the test program: its exports are there from the start, and its
// process-wide state outlives each test, so a test's end puts it back.

#include "study/exports.h"
#include "support/study_fixture.h"
#include "support/study_reset.h"

bool OpenStudy(StudyLibrary& exports, std::string&) {
  exports = StudyLibrary{nullptr, scdll_DLLName, scdll_DLLVersion, scsf_CorvaneLink};
  return true;
}

void CloseStudy(StudyLibrary&) { ResetStudyState(); }
