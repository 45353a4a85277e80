// console_event PROGRAM [ARGUMENT...]: runs a Windows program as a child, with this one's console
// and standard handles, and raises in it each console event named on this program's standard
// input, one a line ("ctrl-c", "ctrl-break", "close"), as the console raises it: through the
// handler the program registered. Headless Wine has no console to raise one. Exits with the
// child's exit status once the child has ended.

#include <process.h>

#include <cstdio>
#include <cstdint>
#include <string>

#include "support/console_event_windows.h"

namespace {

struct EventName {
  const char* name;
  DWORD event;
};

constexpr EventName kEvents[] = {
    {"ctrl-c", CTRL_C_EVENT},
    {"ctrl-break", CTRL_BREAK_EVENT},
    {"close", CTRL_CLOSE_EVENT},
};

// This program's command line past its own name, as the system keeps it: the child's, quoted as given.
wchar_t* ChildCommandLine() {
  wchar_t* rest = GetCommandLineW();
  if (*rest == L'"') {
    rest = std::wcschr(rest + 1, L'"');
    rest = rest == nullptr ? nullptr : rest + 1;
  } else {
    while (*rest != L'\0' && *rest != L' ' && *rest != L'\t') ++rest;
  }
  if (rest == nullptr) return nullptr;
  while (*rest == L' ' || *rest == L'\t') ++rest;
  return *rest == L'\0' ? nullptr : rest;
}

void RaiseNamed(HANDLE child_process, const std::string& name) {
  for (const EventName& candidate : kEvents) {
    if (name != candidate.name) continue;
    if (!RaiseConsoleEvent(child_process, candidate.event)) {
      std::fprintf(stderr, "console_event: could not raise %s (error %lu)\n", candidate.name, GetLastError());
    }
    return;
  }
  std::fprintf(stderr, "console_event: no event named '%s'\n", name.c_str());
}

// Raises in the child each event named on stdin, until its end. Read by ReadFile, not the C
// runtime: a stream locked by a read that never ends would hold up the runtime's exit.
unsigned __stdcall RaiseEventsRead(void* child_process) {
  std::string pending;
  char chunk[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string name = pending.substr(0, end);
      if (!name.empty() && name.back() == '\r') name.pop_back();
      RaiseNamed(static_cast<HANDLE>(child_process), name);
    }
  }
  return 0;
}

}  // namespace

int main() {
  wchar_t* command_line = ChildCommandLine();
  if (command_line == nullptr) {
    std::fprintf(stderr, "usage: console_event PROGRAM [ARGUMENT...], events on standard input\n");
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "console_event: could not start the program (error %lu)\n", GetLastError());
    return 2;
  }
  CloseHandle(child.hThread);
  // Events are read on a thread of their own, so that the child's end ends this program at once.
  const std::uintptr_t reader = _beginthreadex(nullptr, 0, RaiseEventsRead, child.hProcess, 0, nullptr);
  if (reader == 0) std::fprintf(stderr, "console_event: no thread to read the events on\n");
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  return static_cast<int>(status);
}
