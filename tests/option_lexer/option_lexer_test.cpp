// The one reading of command lines that corvane and corvane-host share.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "option_lexer/option_lexer.h"

namespace {

constexpr std::array<OptionForm, 3> kForms{{
    {"--help", "-h", false},
    {"--port", "", true},
    {"--json", "", false},
}};

// Each argument read back as one text: "word:x", "--port=N", "--json", or "error:...".
std::vector<std::string> Lexed(const std::vector<std::string>& arguments) {
  std::vector<std::string> shown;
  for (const LexedArgument& argument : LexArguments(arguments, kForms)) {
    switch (argument.kind) {
      case LexedArgument::Kind::kWord: shown.push_back("word:" + argument.text); break;
      case LexedArgument::Kind::kError: shown.push_back("error:" + argument.text); break;
      case LexedArgument::Kind::kOption:
        shown.push_back(argument.value ? argument.text + "=" + *argument.value : argument.text);
        break;
    }
  }
  return shown;
}

TEST(OptionLexer, ReadsBothValueFormsAndStopsAtTheFirstFault) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> lexed;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--port", "30200", "ping"}, {"--port=30200", "word:ping"}},
      {{"--port=30200"}, {"--port=30200"}},
      {{"--port="}, {"--port="}},
      {{"--port", "--json"}, {"--port=--json"}},  // a value is whatever follows
      {{"--port=a=b"}, {"--port=a=b"}},
      {{"-h", "--json"}, {"--help", "--json"}},
      {{"-x", "-"}, {"word:-x", "word:-"}},  // single-dash texts are words, for the caller to judge
      {{"--help", "--bogus", "ping"}, {"--help", "error:unknown option --bogus"}},
      {{"--bogus=1"}, {"error:unknown option --bogus"}},
      {{"ping", "--port"}, {"word:ping", "error:--port needs a value"}},
      {{"--json=yes"}, {"error:--json takes no value"}},
      {{"-h=1"}, {"word:-h=1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lexed(c.arguments), c.lexed) << ::testing::PrintToString(c.arguments);
  EXPECT_EQ(BadValue("--port", "70000"), "bad value for --port: '70000'");
}

}  // namespace
