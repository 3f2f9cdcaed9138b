// The shard compiler back end: what the configuration wants, what the
// environment overrides and whether the gcc tool chain exists decide the
// effective back end, which the last message reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "overlay/code_provider.h"
#include "overlay/overlay_backend.h"

namespace {

// One row: the inputs of a decision and the outcome that both the pure choice and the resolve that
// reads the environment must give.
struct BackendCase {
  const char* wanted;  // null: none given
  const char* env;     // null: PSX_OVERLAY_BACKEND unset
  int gcc;             // gcc tool chain present
  OverlayBackend effective;
  // Compared as a whole string. The want= word is the choice left after environment and fallback,
  // not the text passed in: wanted "clang" reports want=auto.
  const char* message;
};

// A recognized environment value replaces wanted; an empty or unknown one leaves wanted in force.
// A wanted value that is unknown, empty, null or in upper case counts as auto. Auto gives gcc with
// a tool chain and tcc without, while an explicit gcc stays gcc even with gcc=0. Example:
// {"other", "bogus", 1} recognizes neither text, falls to auto and ends at gcc.
const BackendCase kCases[] = {
    {"gcc", nullptr, 0, OVERLAY_BACKEND_GCC, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
    {"gcc", nullptr, 1, OVERLAY_BACKEND_GCC, "backend resolved: want=gcc effective=gcc (gcc_toolchain=1)"},
    {"tcc", nullptr, 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
    {"auto", nullptr, 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
    {"auto", nullptr, 0, OVERLAY_BACKEND_TCC, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
    {"auto-no-gcc", nullptr, 1, OVERLAY_BACKEND_TCC,
     "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
    {"clang", nullptr, 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
    {"GCC", nullptr, 0, OVERLAY_BACKEND_TCC, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
    {"", nullptr, 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
    {nullptr, nullptr, 0, OVERLAY_BACKEND_TCC, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
    {"tcc", "", 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
    {"tcc", "gcc", 0, OVERLAY_BACKEND_GCC, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
    {"gcc", "tcc", 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
    {"gcc", "auto", 0, OVERLAY_BACKEND_TCC, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
    {"tcc", "auto", 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
    {"gcc", "auto-no-gcc", 1, OVERLAY_BACKEND_TCC,
     "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
    {"tcc", "bogus", 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
    {"gcc", "bogus", 0, OVERLAY_BACKEND_GCC, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
    {"other", "bogus", 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
    {"auto-no-gcc", "bogus", 1, OVERLAY_BACKEND_TCC,
     "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
};

// Sets or clears PSX_OVERLAY_BACKEND for one resolve and restores it.
class BackendEnv {
 public:
  // The old value is copied into a string before the change, because setenv may invalidate the
  // pointer getenv returned.
  explicit BackendEnv(const char* value) {
    const char* old = std::getenv(kName);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) setenv(kName, value, 1);
    else unsetenv(kName);
  }
  // Tells a variable that was unset from one that was empty, so the restore does not turn the
  // first into the second.
  ~BackendEnv() {
    if (had_) setenv(kName, old_.c_str(), 1);
    else unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "PSX_OVERLAY_BACKEND";
  bool had_ = false;
  std::string old_;
};

// Null pointers get a placeholder, since appending a null char pointer to a string is undefined.
std::string label(const BackendCase& c) {
  return std::string("wanted=") + (c.wanted ? c.wanted : "(null)") + " env=" + (c.env ? c.env : "(unset)") +
         " gcc=" + std::to_string(c.gcc);
}

TEST(OverlayBackend, ChoiceFromWantedEnvironmentAndToolChain) {
  for (const BackendCase& c : kCases) {
    // Takes the environment value as an argument, so it runs before the real variable is touched.
    EXPECT_EQ(overlay_backend_choose(c.wanted, c.env, c.gcc), c.effective) << label(c);
    // Lives to the end of the loop body, so the variable is back to its old value before the next
    // row.
    BackendEnv env(c.env);
    EXPECT_EQ(overlay_backend_resolve(c.wanted, c.gcc), c.effective) << label(c);
    // This and the last message read state that the resolve just above left behind.
    EXPECT_EQ(overlay_backend_active(), c.effective) << label(c);
    EXPECT_STREQ(overlay_backend_last_msg(), c.message) << label(c);
  }
}

TEST(OverlayBackend, Names) {
  EXPECT_STREQ(overlay_backend_name(OVERLAY_BACKEND_AUTO), "auto");
  EXPECT_STREQ(overlay_backend_name(OVERLAY_BACKEND_GCC), "gcc");
  EXPECT_STREQ(overlay_backend_name(OVERLAY_BACKEND_TCC), "tcc");
  EXPECT_STREQ(overlay_backend_name(OVERLAY_BACKEND_AUTO_NO_GCC), "auto-no-gcc");
}

// Wanting tcc changes the active back end but not the provider: the same gcc provider object stays
// in place.
TEST(CodeProvider, TheGccProviderIsActiveBeforeAndAfterInit) {
  const CodeProvider* before = code_provider_active();
  ASSERT_NE(before, nullptr);
  EXPECT_STREQ(before->name, "gcc");
  // Clears the variable, which would otherwise override the "tcc" passed to init.
  BackendEnv env(nullptr);
  code_provider_init("tcc", 1);
  EXPECT_EQ(code_provider_active(), before);
  EXPECT_EQ(overlay_backend_active(), OVERLAY_BACKEND_TCC);
}

}  // namespace
