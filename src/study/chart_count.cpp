/*
 * Keeps distinct chart numbers by linear search; the returned bool tells RunStudyCall when the
 * shared count needs storing again.
 */
#include "study/chart_count.h"

#include <algorithm>

ChartCount chart_count;

bool ChartCount::Enter(std::int32_t chart) {
  if (std::find(charts_.begin(), charts_.end(), chart) != charts_.end()) return false;
  charts_.push_back(chart);
  return true;
}

bool ChartCount::Leave(std::int32_t chart) {
  const auto found = std::find(charts_.begin(), charts_.end(), chart);
  if (found == charts_.end()) return false;
  // At most one entry can match, since Enter refuses duplicates.
  charts_.erase(found);
  return true;
}
