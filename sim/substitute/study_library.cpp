/*
 * Opens a library file and fills a StudyLibrary from its exports, all or nothing: if one is
 * missing, the file is unloaded again and the struct ends up empty.
 */
#include "substitute/study_library.h"

namespace {

template <typename Function>
bool Resolve(const StudyLibrary& library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(FindExport(library.handle, name));
  if (function == nullptr) error = std::string("the library has no export ") + name;
  return function != nullptr;
}

}  // namespace

bool LoadStudyLibrary(const std::string& path, StudyLibrary& library, std::string& error) {
  library = StudyLibrary{};
  library.handle = LoadLibraryFile(path);
  if (library.handle == nullptr) {
    error = "cannot load " + path + ": " + LastLoadError();
    return false;
  }
  // Stops at the first missing export, so `error` names that one.
  if (Resolve(library, "scdll_DLLName", library.dll_name, error) &&
      Resolve(library, "scdll_DLLVersion", library.dll_version, error) &&
      Resolve(library, "scsf_CorvaneLink", library.study, error)) {
    return true;
  }
  UnloadStudyLibrary(library);
  return false;
}

void UnloadStudyLibrary(StudyLibrary& library) {
  if (library.handle != nullptr) UnloadLibraryFile(library.handle);
  // Drops the pointers into the unloaded library; the null handle makes a second unload do
  // nothing.
  library = StudyLibrary{};
}
