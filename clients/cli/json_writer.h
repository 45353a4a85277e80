#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// `bytes` as a JSON string. Replies are bytes, not text: valid UTF-8 passes through, and each
// byte that is not part of it becomes \u00XX (its Latin-1 reading), so the output always parses.
std::string JsonString(std::string_view bytes);

// One JSON object, built member by member in the order given.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Number(std::string_view key, std::uint64_t value);
  JsonObject& Decimal(std::string_view key, double value);  // six places after the point
  JsonObject& Null(std::string_view key);
  JsonObject& Texts(std::string_view key, const std::vector<std::string>& values);  // an array
  JsonObject& Object(std::string_view key, const JsonObject& value);

  // The object on one line, e.g. {"reply":"ok pong","ok":true}.
  std::string Render() const { return "{" + members_ + "}"; }

 private:
  JsonObject& Member(std::string_view key, std::string_view json);
  std::string members_;
};
