#pragma once
// PSX_... environment switches, each read once into a cache that starts at -1.
#include <cstdlib>

// On unless the value begins with "0" (unset means on).
inline bool psx_env_on_unless_0(int& cache, const char* name) {
  if (cache < 0) {
    const char* v = std::getenv(name);
    cache = (v != nullptr && v[0] == '0') ? 0 : 1;
  }
  return cache != 0;
}

// On only when the value begins with "1".
inline bool psx_env_begins_with_1(int& cache, const char* name) {
  if (cache < 0) {
    const char* v = std::getenv(name);
    cache = (v != nullptr && v[0] == '1') ? 1 : 0;
  }
  return cache != 0;
}

// On when set, non-empty and not beginning with "0".
inline bool psx_env_set_not_0(int& cache, const char* name) {
  if (cache < 0) {
    const char* v = std::getenv(name);
    cache = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  return cache != 0;
}

// A count (atoi): unset or empty gives fallback; anything below least counts
// as least.
inline int psx_env_count(int& cache, const char* name, int fallback, int least) {
  if (cache < 0) {
    const char* v = std::getenv(name);
    const int n = (v != nullptr && v[0] != '\0') ? std::atoi(v) : fallback;
    cache = n < least ? least : n;
  }
  return cache;
}
