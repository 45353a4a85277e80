#pragma once

#include <cstdio>
#include <cstdlib>

// A property of a fuzz target: when it fails, the input that broke it is what libFuzzer keeps.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
