#pragma once

#include <string>
#include <string_view>

// The reply to one request line (without its line end). The command word is what stands before
// the first blank; everything after that blank is the argument. Takes state_lock itself, and
// releases it on every way out, exceptions included.
std::string HandleCommand(std::string_view line);
