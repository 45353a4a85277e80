// "info" over TCP: the process the study is loaded in, its version and what it understands, and
// the charts it is on as regular and final calls come.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/process_identity.h"
#include "protocol/info_text.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kInfo);

using Words = std::vector<std::string>;

class InfoTest : public StudyTest {
 protected:
  ServerInfo Info() {
    const std::string reply = LineClient(kPort).Ask("info");
    ServerInfo info;
    EXPECT_TRUE(reply.starts_with("ok ") && ReadInfo(std::string_view(reply).substr(3), info)) << reply;
    return info;
  }
};

TEST_F(InfoTest, NamesThisProcessAndWhatTheStudyUnderstands) {
  Regular(AddChart(kPort));
  const ServerInfo info = Info();
  EXPECT_TRUE(info.process.starts_with("study_tests")) << info.process;  // ".exe" on Windows
  EXPECT_EQ(info.pid, ProcessId());
  EXPECT_FALSE(info.version.empty());
  EXPECT_EQ(info.commands, (Words{"ping", "hello", "status", "goto", "power", "progress", "info"}));
  EXPECT_EQ(info.additions, (Words{"progress", "progress-ms", "info"}));
  EXPECT_EQ(LineClient(kPort).Ask("info and more"),
            "ok version=" CORVANE_VERSION " process=" + ProgramFileName() + " pid=" + std::to_string(ProcessId()) +
                " charts=1 commands=ping,hello,status,goto,power,progress,info additions=progress,progress-ms,info");
  EXPECT_EQ(LineClient(kPort).Ask("Info"), "err unknown command: Info");
}

TEST_F(InfoTest, CountsTheChartsTheStudyIsOn) {
  SimChart& one = AddChart(kPort, 1);
  SimChart& two = AddChart(kPort, 2);
  SimChart& two_again = AddChart(kPort, 2);  // a second instance on chart 2
  struct Step {
    SimChart& chart;
    CallKind kind;
    std::uint32_t charts;  // after a regular call; a final call stops the server
  };
  const Step steps[] = {
      {one, CallKind::kRegular, 1},       {one, CallKind::kRegular, 1}, {two, CallKind::kRegular, 2},
      {two_again, CallKind::kRegular, 2}, {one, CallKind::kFinal, 0},   {two, CallKind::kRegular, 1},
      {two_again, CallKind::kFinal, 0},   {two, CallKind::kRegular, 1}, {one, CallKind::kRegular, 2},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    CallStudy(steps[i].chart, exports_.study, steps[i].kind);
    if (steps[i].kind == CallKind::kRegular) {
      EXPECT_EQ(Info().charts, steps[i].charts) << "step " << i;
    }
  }
}

}  // namespace
