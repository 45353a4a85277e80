// corvane-host: runs the Corvane Link study library without the charting platform.

#include <cstdio>
#include <string>
#include <vector>

#include "host_program/options.h"
#include "host_program/port_check.h"
#include "host_program/run.h"
#include "platform/console.h"
#include "platform/timer_period.h"
#include "substitute/study_library.h"

namespace {

// The library file in the folder the program was started from; a bare name when argv[0] has
// no folder, which Windows looks for beside the program first.
std::string LibraryBesideProgram(const char* program) {
  const std::string path = program != nullptr ? program : "";
  const std::size_t folder_end = path.find_last_of("/\\");
  const std::string folder = folder_end == std::string::npos ? "" : path.substr(0, folder_end + 1);
  return folder + CORVANE_LIBRARY_FILE;
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that even a Ctrl-C during the load ends with the final calls.
  WatchForInterrupt();
  HostOptions options;
  std::string error;
  switch (ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case HostOptionsOutcome::kHelp: std::fputs(HostUsage().c_str(), stdout); return 0;
    case HostOptionsOutcome::kError:
      std::fprintf(stderr, "corvane-host: %s (corvane-host --help shows the usage)\n", error.c_str());
      return 2;
    case HostOptionsOutcome::kRun: break;
  }
  const PortAnswer answer = AskWhoServes(options.port);
  if (answer.served) {
    std::fprintf(stderr,
                 "corvane-host: 127.0.0.1:%d is served already, by %s. A study started there would only wait for "
                 "the port, while clients talk to what serves there now: give corvane-host a port of its own "
                 "(--port N), or end what serves on %d first.\n",
                 options.port, answer.who.c_str(), options.port);
    return 3;
  }
  const std::string path = options.library.empty() ? LibraryBesideProgram(argv[0]) : options.library;
  StudyLibrary library;
  if (!LoadStudyLibrary(path, library, error)) {
    std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
    return 1;
  }
  const char* name = library.dll_name();
  const std::string file_version = LibraryFileVersion(library.handle);
  // Which build was loaded: the library's version export is a fixed number, its file version
  // is not.
  const std::string build =
      file_version.empty()
          ? std::string("no version resource (a native library; this corvane-host is ") + CORVANE_VERSION + ")"
          : "file version " + file_version;
  std::printf("corvane-host: loaded \"%s\" version %d, %s, from %s\n", name != nullptr ? name : "",
              library.dll_version(), build.c_str(), path.c_str());
  {
    const FineTimerPeriod timer;
    if (!timer.granted()) std::printf("corvane-host: no 1 ms timer from the system; calls may come less often\n");
    RunCharts(library.study, options);
  }
  UnloadStudyLibrary(library);
  std::printf("corvane-host: unloaded the library\n");
  return 0;
}
