#pragma once

// Loads a study library the way the platform does and checks its three exports.

#include <cstdint>
#include <string>

#include "platform/dynamic_library.h"
#include "substitute/substitute_host.h"

struct StudyLibrary {
  LibraryHandle handle = nullptr;
  const char* (*dll_name)() = nullptr;
  std::int32_t (*dll_version)() = nullptr;
  StudyFunction study = nullptr;
};

// False, with the reason in `error`, when the file does not load or lacks an export.
bool LoadStudyLibrary(const std::string& path, StudyLibrary& library, std::string& error);

void UnloadStudyLibrary(StudyLibrary& library);
