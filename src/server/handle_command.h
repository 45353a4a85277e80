#pragma once

#include <string>
#include <string_view>

// The reply to one request line (without its line end). The command word is what stands before
// the first blank; everything after that blank is the argument. Takes state_lock for the
// dispatch, so the caller must not hold it.
std::string HandleCommand(std::string_view line);
