/*
 * Writes a ServerInfo as one line of fields and reads such a line back, both by way of the same
 * field numbers and keys. Writing turns a field into text and then escapes it; reading splits the
 * line at blanks, unescapes each value and stores it. Blanks inside values are escaped, so a blank
 * in the line can only separate fields.
 */
#include "protocol/info_text.h"

#include <algorithm>
#include <charconv>

namespace {

// These numbers index kKeys and give each field its bit in ReadInfo. A new field goes before
// kFieldCount and needs a key and a case in both ValueOf and Store.
enum Field : unsigned { kVersion, kProcess, kPid, kCharts, kCommands, kAdditions, kFieldCount };

// In the order of the reply.
constexpr std::string_view kKeys[kFieldCount] = {"version", "process", "pid", "charts", "commands", "additions"};

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool WrittenAsItIs(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '%'; }

// Split gives back the same list only if the words are not empty and hold no comma; AppendEscaped
// leaves commas as they are.
std::string Joined(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) {
    if (!list.empty()) list.push_back(',');
    list.append(word);
  }
  return list;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < list.size();) {
    // The last word runs to the end of the list, and start then lies past it: "a,b" gives words at
    // 0 and 2, and start ends at 4. An empty list gives no words.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    words.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return words;
}

std::string ValueOf(const ServerInfo& info, Field field) {
  switch (field) {
    case kVersion: return info.version;
    case kProcess: return info.process;
    case kPid: return std::to_string(info.pid);
    case kCharts: return std::to_string(info.charts);
    case kCommands: return Joined(info.commands);
    case kAdditions: return Joined(info.additions);
    case kFieldCount: break;
  }
  return {};
}

// The whole text must be decimal digits: "42x", "-1", an empty text and a number beyond 32 bits
// all fail.
bool ReadNumber(const std::string& text, std::uint32_t& number) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, number);
  return failure == std::errc{} && stop == end && stop != text.data();
}

bool Store(ServerInfo& info, Field field, const std::string& value) {
  switch (field) {
    case kVersion: info.version = value; return true;
    case kProcess: info.process = value; return true;
    case kPid: return ReadNumber(value, info.pid);
    case kCharts: return ReadNumber(value, info.charts);
    case kCommands: info.commands = Split(value); return true;
    case kAdditions: info.additions = Split(value); return true;
    case kFieldCount: break;
  }
  return false;
}

void AppendEscaped(std::string& text, std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (WrittenAsItIs(byte)) {
      text.push_back(c);
    } else {
      text.push_back('%');
      // The byte is unsigned, so the shift gives 0 to 15: 0xC3 becomes %C3. A negative char would
      // index outside the digits.
      text.push_back(kHexDigits[byte >> 4]);
      text.push_back(kHexDigits[byte & 0x0F]);
    }
  }
}

// Small letters are read too, though AppendEscaped writes capitals.
int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// False for a '%' without two hex digits after it, or a byte that is always escaped.
bool Unescape(std::string_view written, std::string& value) {
  value.clear();
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto byte = static_cast<unsigned char>(written[i]);
    if (byte != '%') {
      if (!WrittenAsItIs(byte)) return false;
      value.push_back(written[i]);
      continue;
    }
    // Both digits must lie within the text: "%4" has size 2 and fails at i = 0.
    if (i + 2 >= written.size()) return false;
    const int high = HexValue(written[i + 1]);
    const int low = HexValue(written[i + 2]);
    if (high < 0 || low < 0) return false;
    value.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

}  // namespace

std::string InfoText(const ServerInfo& info) {
  std::string text;
  for (unsigned field = 0; field < kFieldCount; ++field) {
    if (field != 0) text.push_back(' ');
    text.append(kKeys[field]).push_back('=');
    AppendEscaped(text, ValueOf(info, static_cast<Field>(field)));
  }
  return text;
}

bool ReadInfo(std::string_view text, ServerInfo& info) {
  // Cleared first, so that nothing from before remains; after a failure it may hold the fields
  // read so far.
  info = ServerInfo{};
  unsigned seen = 0;  // a bit for each field read
  std::string value;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view item = text.substr(0, blank);
    // Two blanks in a row give an empty item, which has no '=' and is passed over like an unknown
    // key.
    text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
    const std::size_t equals = item.find('=');
    for (unsigned field = 0; field < kFieldCount; ++field) {
      if (equals == std::string_view::npos || item.substr(0, equals) != kKeys[field]) continue;
      if (!Unescape(item.substr(equals + 1), value) || !Store(info, static_cast<Field>(field), value)) return false;
      // A repeated key sets the same bit again, and its last value stands.
      seen |= 1u << field;
    }
  }
  // Six fields make a full mask of 63; a missing one leaves its bit at 0.
  return seen == (1u << kFieldCount) - 1;
}
