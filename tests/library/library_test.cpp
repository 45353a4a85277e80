// The built library as the platform sees it: its exports, its declaration, its unload.

#include <gtest/gtest.h>

#include <cstring>

#include "line_client/line_client.h"
#include "support/study_fixture.h"
#include "support/port_holder.h"
#include "support/sanitizers.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kLibrary);

class LibraryTest : public StudyTest {};

TEST_F(LibraryTest, ExportsItsNameAndVersion) {
  const char* name = exports_.dll_name();
  EXPECT_STREQ(name, "Corvane Link");
  EXPECT_EQ(exports_.dll_name(), name);
  EXPECT_EQ(exports_.dll_version(), 2969);
}

TEST_F(LibraryTest, DeclaresTheStudyOnAHostRecord) {
  SimChart& chart = AddChart(kPort);
  EXPECT_STREQ(chart.record.display_name.text, "Corvane Link");
  EXPECT_STREQ(chart.record.description_text.text,
               "Keeps this chart's replay on the same candle as your backtest (Corvane).");
  EXPECT_EQ(chart.record.host_int_208, 1);
  const HostInput& port = chart.inputs[0];
  EXPECT_STREQ(port.name.text, "Port");
  EXPECT_EQ(port.type_code, 11);
  // The strings' buffers came from the process heap: the substitute host frees them there.
  EXPECT_EQ(chart.record.display_name.owned, 1);
  EXPECT_EQ(std::strlen(chart.record.display_name.text), 12u);
}

TEST_F(LibraryTest, ServesAfterARegularCallAndStopsAtTheFinalCall) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  EXPECT_EQ(LineClient(kPort).Ask("hello"), "ok name=SierraChart v=1 caps=goto,power");
  Final(chart);
  EXPECT_TRUE(PortCloses(kPort));
}

// An unload without a final call, while the server thread may still be running: its reference
// keeps the code in place until its end, the host's process lives on, the library goes once the
// thread is done, and a fresh load serves again.
TEST_F(LibraryTest, UnloadWithoutAFinalCallLeavesTheHostRunning) {
  if (kThreadSanitizer) GTEST_SKIP() << "the server thread is left unwaited for on purpose, which it reports";
  {
    // Held until the library has gone: the thread must fail, however late it tries.
    const PortHolder holder(kPort + 1);
    ASSERT_TRUE(holder.held());
    Regular(AddChart(kPort + 1));
    charts_.clear();
    UnloadStudyLibrary(exports_);
    const std::int64_t deadline = NowMilliseconds() + 5000;
    while (LibraryFileLoaded(CORVANE_LIBRARY_PATH) && NowMilliseconds() < deadline) SleepMilliseconds(5);
    ASSERT_FALSE(LibraryFileLoaded(CORVANE_LIBRARY_PATH));
  }

  std::string error;
  ASSERT_TRUE(LoadStudyLibrary(CORVANE_LIBRARY_PATH, exports_, error)) << error;
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  EXPECT_EQ(LineClient(kPort).Ask("status"), "ok time=? replay=off");
}

}  // namespace
