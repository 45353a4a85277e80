/*
 * Builds a JSON object as text, member by member. The typed methods render their value and hand it
 * to Member, which adds the separator and the key; keys and texts go through JsonString, which
 * gives valid UTF-8 for any input bytes.
 */
#include "cli/json_writer.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms, surrogates and
// code points past U+10FFFF are not well formed).
std::size_t Utf8Length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // These bounds apply to the second byte only, where the special cases show: E0 80 80 is overlong
  // and fails because 80 is below A0, and ED A0 80 is a surrogate and fails because A0 is above
  // 9F.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void AppendEscape(std::string& out, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", byte);
  out += escape;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) {
      const std::size_t length = Utf8Length(bytes, i);
      if (length == 0) {
        AppendEscape(out, byte);
        ++i;
      } else {
        out.append(bytes.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          AppendEscape(out, byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// `json` goes in unchanged, so it must already be valid JSON. Repeated keys are not detected.
JsonObject& JsonObject::Member(std::string_view key, std::string_view json) {
  if (!members_.empty()) members_ += ',';
  members_ += JsonString(key);
  members_ += ':';
  members_ += json;
  return *this;
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) { return Member(key, JsonString(value)); }

JsonObject& JsonObject::Bool(std::string_view key, bool value) { return Member(key, value ? "true" : "false"); }

JsonObject& JsonObject::Number(std::string_view key, std::uint64_t value) { return Member(key, std::to_string(value)); }

JsonObject& JsonObject::Decimal(std::string_view key, double value) {
  char text[32];
  // Six decimals are kept, so 0.1234567 is written as 0.123457.
  std::snprintf(text, sizeof text, "%.6f", value);
  return Member(key, text);
}

JsonObject& JsonObject::Null(std::string_view key) { return Member(key, "null"); }

JsonObject& JsonObject::Texts(std::string_view key, const std::vector<std::string>& values) {
  std::string array = "[";
  for (const std::string& value : values) {
    // The opening bracket is the first character, so a size above 1 means an element is already
    // there. An empty list gives [].
    if (array.size() > 1) array += ',';
    array += JsonString(value);
  }
  return Member(key, array + "]");
}

// The nested object is rendered now; members added to it later do not appear here.
JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) { return Member(key, value.Render()); }
