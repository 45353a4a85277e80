#pragma once

#include "platform/completion_io.h"

// Winsock's own calls behind CompletionCalls; Windows only. It holds nothing, so one serves
// every thread.
CompletionCalls& WinsockCompletionCalls();
