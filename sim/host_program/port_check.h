#pragma once

#include <cstdint>
#include <string>

// Whether something already serves on 127.0.0.1 at a port, asked before corvane-host puts a
// study there: a second study on a taken port would only wait for it, serving nothing, while
// clients meant for it talk to the first.
struct PortAnswer {
  bool served = false;  // something accepts connections there
  std::string who;      // in words, when served: from its "info", else its "hello", else what it is not
};

PortAnswer AskWhoServes(std::int32_t port);
