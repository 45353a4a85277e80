#pragma once

#include <cstdint>
#include <vector>

// The charts the study is on in this process, by chart number: a chart counts from its study's
// first regular call to its final call. Two instances on one chart count once. [host thread only]
class ChartCount {
 public:
  // True when `chart` was not yet counted; allocates only then.
  bool Enter(std::int32_t chart);
  // True when `chart` was counted.
  bool Leave(std::int32_t chart);
  std::uint32_t count() const { return static_cast<std::uint32_t>(charts_.size()); }

 private:
  std::vector<std::int32_t> charts_;
};

extern ChartCount chart_count;
