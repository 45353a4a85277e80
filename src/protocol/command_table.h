#pragma once

// The commands the study answers, one row each in the order "info" lists them, and what it has
// beyond the basic protocol, by the names "info" lists in its additions. The server dispatches
// by these rows, "info" lists them, and the clients check their command words against them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/wire_words.h"

enum class Command : std::uint8_t { kPing, kHello, kStatus, kGoto, kPower, kProgress, kInfo };

// What the command makes of the text after its word.
enum class CommandArgument : std::uint8_t {
  kIgnored,
  kTime,    // goto's target: the whole rest of the line
  kWaitMs,  // optional: "progress MS" holds the reply; any other argument is ignored
};

enum class CommandLock : std::uint8_t {
  kShared,  // runs under the shared state's lock
  kNone,    // reads nothing that the lock guards
};

struct CommandRow {
  Command command;
  std::string_view word;
  CommandArgument argument;
  CommandLock lock;
  std::string_view added_in;  // the version that added it; empty for the basic protocol
};

inline constexpr CommandRow kCommandRows[] = {
    {Command::kPing, kPingWord, CommandArgument::kIgnored, CommandLock::kShared, ""},
    {Command::kHello, kHelloWord, CommandArgument::kIgnored, CommandLock::kShared, ""},
    {Command::kStatus, kStatusWord, CommandArgument::kIgnored, CommandLock::kShared, ""},
    {Command::kGoto, kGotoWord, CommandArgument::kTime, CommandLock::kShared, ""},
    {Command::kPower, kPowerWord, CommandArgument::kIgnored, CommandLock::kShared, ""},
    {Command::kProgress, kProgressWord, CommandArgument::kWaitMs, CommandLock::kShared, "0.3.0"},
    {Command::kInfo, kInfoWord, CommandArgument::kIgnored, CommandLock::kNone, "0.4.0"},
};

// "progress MS", by the name "info" gives it.
inline constexpr std::string_view kProgressWaitAddition = "progress-ms";

struct AdditionRow {
  std::string_view name;
  std::string_view added_in;
};

inline constexpr AdditionRow kAdditionRows[] = {
    {kProgressWord, "0.3.0"},
    {kProgressWaitAddition, "0.4.0"},
    {kInfoWord, "0.4.0"},
};

// The row of `word`, matched exactly; null for a word the study does not answer.
constexpr const CommandRow* FindCommand(std::string_view word) {
  for (const CommandRow& row : kCommandRows) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

constexpr const CommandRow& RowOf(Command command) { return kCommandRows[static_cast<std::size_t>(command)]; }

constexpr bool RowsFollowTheCommands() {
  for (std::size_t i = 0; i < std::size(kCommandRows); ++i) {
    if (static_cast<std::size_t>(kCommandRows[i].command) != i) return false;
  }
  return true;
}
static_assert(RowsFollowTheCommands(), "one row for each Command, in the order of the values");

// A command that is an addition is one by its own word, since the same version.
constexpr bool AdditionsNameTheAddedCommands() {
  for (const CommandRow& command : kCommandRows) {
    if (command.added_in.empty()) continue;
    bool named = false;
    for (const AdditionRow& addition : kAdditionRows) {
      named = named || (addition.name == command.word && addition.added_in == command.added_in);
    }
    if (!named) return false;
  }
  return true;
}
static_assert(AdditionsNameTheAddedCommands(), "each added command has its row among the additions");
