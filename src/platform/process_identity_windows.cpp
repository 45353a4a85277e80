/*
 * Asks Windows for the program's full path, cuts off the folder and converts the rest to UTF-8.
 */
#include "platform/process_identity.h"

#include <string>
#include <windows.h>

namespace {

// Windows paths reach 32,767 characters; GetModuleFileNameW cuts a longer one short.
constexpr DWORD kLongestPath = 32768;

// The first conversion only measures the bytes needed, the second fills them; empty text gives an
// empty string.
std::string Utf8(const wchar_t* text, int length) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), bytes, nullptr, nullptr);
  return converted;
}

}  // namespace

std::string ProgramFileName() {
  std::wstring path(kLongestPath, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
  // A path cut short returns the whole buffer size, and so counts as unknown.
  if (length == 0 || length >= kLongestPath) return {};
  path.resize(length);
  const std::size_t folder_end = path.find_last_of(L"\\/");
  const std::size_t name_start = folder_end == std::wstring::npos ? 0 : folder_end + 1;
  // For C:\a\b.exe, length 10 and name_start 5 leave the 5 characters of b.exe.
  return Utf8(path.data() + name_start, static_cast<int>(length - name_start));
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }
