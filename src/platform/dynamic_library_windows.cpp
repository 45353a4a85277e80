/*
 * Thin calls onto the Windows loader that pass each result back as the loader gives it.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

LibraryHandle LoadLibraryFile(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* FindExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibraryFile(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

// Takes no reference, so a true answer does not keep the library loaded.
bool LibraryFileLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

// Read it before another Windows call on this thread replaces the code.
std::string LastLoadError() { return "Windows error " + std::to_string(GetLastError()); }
