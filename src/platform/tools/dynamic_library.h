#pragma once

#include <string>

// Loading a plugin library the way the host does, for the substitute host and its tests.

using LibraryHandle = void*;

// Null when the file cannot be loaded.
LibraryHandle LoadLibraryFile(const std::string& path);

// Null when the library has no such export.
void* FindExport(LibraryHandle library, const char* name);

void UnloadLibraryFile(LibraryHandle library);

// Whether the file is loaded in this process, by whatever holds a reference on it.
bool LibraryFileLoaded(const std::string& path);

// The file version of the library's version resource, as "0.4.0.0"; empty when it carries
// none, as every library on POSIX, which has no such resource.
std::string LibraryFileVersion(LibraryHandle library);

// The system's words for the last failure of LoadLibraryFile, on this thread.
std::string LastLoadError();
