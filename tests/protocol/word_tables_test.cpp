// The protocol's word lists, held to the case tables that the Python tests read as well: a row
// added on one side only fails both sides' tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_table.h"
#include "protocol/outcome_table.h"
#include "protocol/progress_text.h"
#include "support/case_table.h"

namespace {

// Compares the protocol's command, addition and outcome tables with tab-separated case files, row
// by row and in the same order. The helpers below turn a command row's enum values and version
// into the words the case file uses, so that a whole row can be compared as strings. Outcome rows
// also go through the progress reader and writer.
std::string ArgumentName(CommandArgument argument) {
  switch (argument) {
    case CommandArgument::kIgnored: return "ignored";
    case CommandArgument::kTime: return "TIME";
    case CommandArgument::kWaitMs: return "MS";
  }
  return "?";
}

std::string LockName(CommandLock lock) { return lock == CommandLock::kShared ? "shared" : "none"; }

// A command with no version of its own is listed as "basic".
std::string Since(std::string_view added_in) { return added_in.empty() ? "basic" : std::string(added_in); }

TEST(WordTables, CommandsAreTheRowsOfTheirCaseTable) {
  const auto rows = ReadCaseTable("commands.tsv");
  // Stops the test on a mismatch, since the loop indexes kCommandRows by the file's row count.
  ASSERT_EQ(rows.size(), std::size(kCommandRows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CommandRow& command = kCommandRows[i];
    ASSERT_EQ(rows[i].size(), 4u) << rows[i][0];
    EXPECT_EQ(rows[i], (std::vector<std::string>{std::string(command.word), ArgumentName(command.argument),
                                                 LockName(command.lock), Since(command.added_in)}));
    // Compares addresses, not words, so a word listed twice fails for one of its rows.
    EXPECT_EQ(FindCommand(rows[i][0]), &command);
  }
  for (const char* word : {"", "Ping", "ping ", "pin", "progress-ms"}) EXPECT_EQ(FindCommand(word), nullptr) << word;
}

TEST(WordTables, AdditionsAreTheRowsOfTheirCaseTable) {
  const auto rows = ReadCaseTable("additions.tsv");
  ASSERT_EQ(rows.size(), std::size(kAdditionRows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Comparing whole vectors also holds each row to exactly two columns.
    EXPECT_EQ(rows[i],
              (std::vector<std::string>{std::string(kAdditionRows[i].name), std::string(kAdditionRows[i].added_in)}));
  }
}

TEST(WordTables, OutcomesAreTheRowsOfTheirCaseTableAndAnyOtherWordIsKept) {
  const auto rows = ReadCaseTable("progress_outcomes.tsv");
  ASSERT_EQ(rows.size(), std::size(kOutcomeRows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 2u) << rows[i][0];
    EXPECT_EQ(rows[i][0], kOutcomeRows[i].word);
    const std::string text = "queued=1 settled=1 outcome=" + rows[i][0] + " time=? replay=on";
    Progress read;
    std::string_view status;
    ASSERT_TRUE(ReadProgress(text, read, status)) << text;
    EXPECT_EQ(read.outcome, kOutcomeRows[i].outcome) << text;
    // Writing back what was read must give the same text, so neither direction can drift alone.
    EXPECT_EQ(ProgressText(read, status), text);
  }
  Progress read;
  std::string_view status;
  // An unlisted word such as "paused" still reads successfully: it becomes kOther, with the word
  // itself kept.
  ASSERT_TRUE(ReadProgress("queued=1 settled=1 outcome=paused time=? replay=on", read, status));
  EXPECT_EQ(read.outcome, MoveOutcome::kOther);
  EXPECT_EQ(read.other_word, "paused");
}

}  // namespace
