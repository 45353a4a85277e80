#pragma once

// "progress MS": a "progress" whose reply the study holds until the move of the latest goto it
// stored has ended, or MS milliseconds have passed. A plain "progress" is answered at once.

#include <string>
#include <string_view>

// The longest wait a request gets; a larger MS waits this long.
inline constexpr int kLongestProgressWaitMilliseconds = 60000;

// True for "progress MS" with MS of 1 to 6 decimal digits and not 0; `milliseconds` is MS, at
// most kLongestProgressWaitMilliseconds. Any other line is not a request to wait.
bool ReadProgressRequest(std::string_view line, int& milliseconds);

// The request for a wait of `milliseconds`, brought into 1 to kLongestProgressWaitMilliseconds:
// "progress 0" would be answered at once.
std::string ProgressRequest(int milliseconds);
