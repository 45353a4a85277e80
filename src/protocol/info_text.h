#pragma once

// The text that "info" answers after "ok ": blank-separated KEY=VALUE fields, as "hello" has,
// such as "version=0.4.0 process=corvane-host.exe pid=4242 charts=1 commands=ping,...
// additions=...", whose lists are the rows of command_table.h.
// A VALUE holds no blank: each byte outside 0x21..0x7E, and '%' itself, is written as %XX (hex
// digits in capitals), so a file name with blanks or beyond ASCII (in UTF-8) stays one field.
// Readers ignore fields they do not know; a later library may add some.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ServerInfo {
  std::string version;  // the library's file version, "0.4.0"
  std::string process;  // the file name of the program the library is loaded in
  std::uint32_t pid = 0;
  std::uint32_t charts = 0;            // the charts the study is on in that process
  std::vector<std::string> commands;   // every command word the study answers
  std::vector<std::string> additions;  // what it has beyond the basic protocol

  bool operator==(const ServerInfo&) const = default;
};

std::string InfoText(const ServerInfo& info);

// Reads an "info" text: true when it holds every field of ServerInfo in its form, whatever else
// it holds and in whatever order.
bool ReadInfo(std::string_view text, ServerInfo& info);
