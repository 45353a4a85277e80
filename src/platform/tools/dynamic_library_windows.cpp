#include "platform/dynamic_library.h"

#include <windows.h>

#include <cstring>

LibraryHandle LoadLibraryFile(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* FindExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibraryFile(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool LibraryFileLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

std::string LibraryFileVersion(LibraryHandle library) {
  // Read from the loaded image with kernel32's resource calls, so nothing needs version.dll.
  constexpr WORD kVersionResourceType = 16;  // RT_VERSION
  constexpr WORD kVersionResourceName = 1;   // VS_VERSION_INFO
  // The fixed part follows three WORDs and the key L"VS_VERSION_INFO" with its NUL, padded to
  // a multiple of four bytes.
  constexpr std::size_t kFixedInfoOffset = 40;
  constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;
  const auto module = static_cast<HMODULE>(library);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kVersionResourceName), MAKEINTRESOURCEW(kVersionResourceType));
  if (found == nullptr) return "";
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  VS_FIXEDFILEINFO fixed{};
  if (data == nullptr || SizeofResource(module, found) < kFixedInfoOffset + sizeof fixed) return "";
  std::memcpy(&fixed, static_cast<const char*>(data) + kFixedInfoOffset, sizeof fixed);
  if (fixed.dwSignature != kFixedInfoSignature) return "";
  return std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed.dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed.dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed.dwFileVersionLS));
}

std::string LastLoadError() { return "Windows error " + std::to_string(GetLastError()); }
