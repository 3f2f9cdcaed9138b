#pragma once
// An environment variable set (or, for a null value, removed) for one scope
// and restored afterwards.
#include <cstdlib>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// The environment a launcher window opens in at the host's size: a 1920 x
// 1080 usable area (a 1100 x 880 window), no forced scale, no frame limit,
// and script as ZUR_SCRIPT (none when null).
struct HostWindowEnv {
  explicit HostWindowEnv(const char* script) : script_("ZUR_SCRIPT", script) {}
  ScopedEnv bounds_{"ZUR_FORCE_USABLE_BOUNDS", "1920x1080"};
  ScopedEnv scale_{"ZUR_FORCE_SCALE", nullptr};
  ScopedEnv smoke_{"ZUR_SMOKE_FRAMES", nullptr};
  ScopedEnv script_;
};
