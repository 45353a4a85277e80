/*
 * Passes each call straight to dlopen and its relatives, with the handle of dlopen used as it is.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

LibraryHandle LoadLibraryFile(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* FindExport(LibraryHandle library, const char* name) { return dlsym(library, name); }

void UnloadLibraryFile(LibraryHandle library) { dlclose(library); }

bool LibraryFileLoaded(const std::string& path) {
  // RTLD_NOLOAD loads nothing, but a hit takes a reference, which the dlclose gives back.
  LibraryHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

std::string LibraryFileVersion(LibraryHandle) { return ""; }

std::string LastLoadError() {
  // Reading the message also clears it, so a second call in a row gives "unknown error".
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}
