#pragma once

#include <cstdint>
#include <string>

// Which process the library is loaded in, as "info" names it.

// The file name of the program this process runs, without its folder, in UTF-8, such as
// "Platform_64.exe"; empty when the system does not say.
std::string ProgramFileName();

std::uint32_t ProcessId();
