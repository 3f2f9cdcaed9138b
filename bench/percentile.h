#pragma once
// The p-quantile of a benchmark's samples by the nearest-rank rule the
// benchmarks report (index p·(n−1) rounded); 0 for no samples.
#include <algorithm>
#include <cstddef>
#include <vector>

inline double bench_percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}
