#pragma once

// The words of the line protocol, shared by the server and its clients. Replies are byte-exact:
// clients written against them compare whole lines.

#include <cstdint>
#include <string_view>

inline constexpr std::int32_t kDefaultPort = 8767;

inline constexpr std::string_view kPingWord = "ping";
inline constexpr std::string_view kHelloWord = "hello";
inline constexpr std::string_view kStatusWord = "status";
inline constexpr std::string_view kGotoWord = "goto";
inline constexpr std::string_view kPowerWord = "power";
// Additions (command_table.h says since when): older libraries answer them as unknown commands.
inline constexpr std::string_view kProgressWord = "progress";
inline constexpr std::string_view kInfoWord = "info";

inline constexpr std::string_view kOkReply = "ok";
inline constexpr std::string_view kPongReply = "ok pong";
inline constexpr std::string_view kHelloReply = "ok name=SierraChart v=1 caps=goto,power";
// Stands before the text of every "ok" reply that carries one.
inline constexpr std::string_view kOkTextPrefix = "ok ";
inline constexpr std::string_view kErrorPrefix = "err ";
inline constexpr std::string_view kUnknownCommandPrefix = "err unknown command: ";
