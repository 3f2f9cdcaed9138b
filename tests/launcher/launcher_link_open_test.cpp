// The link opener against a stand-in xdg-open on PATH that records each run's
// arguments: an http(s) address arrives whole as the one argument; anything
// else starts no process; without xdg-open nothing opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/launcher_link_open.h"
#include "tests/launcher/fifo_record.h"
#include "tests/launcher/launcher_env.h"
#include "tests/support/fixtures.h"

namespace {

// A folder holding bin/xdg-open, which writes "run <argument count>" and
// each argument on a line of its own to the pipe log.
class FakeOpener : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "bin");
    const std::string script = dir_.file("bin/xdg-open");
    ASSERT_TRUE(kestrom_write_file(script, "#!/bin/sh\n{ echo \"run $#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                           "done; } >> '" + log() + "'\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ASSERT_TRUE(fifo_record_make(log()));
  }
  std::string log() const { return dir_.file("log"); }

  TempDir dir_;
};

TEST_F(FakeOpener, AnHttpsAddressArrivesAsOneArgumentAndOtherAddressesStartNothing) {
  ScopedEnv path("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str());
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "-h", "", "https://", "http://x\ny",
                              "ftp://example.org/"})
    EXPECT_FALSE(launcher_link_open(refused)) << refused;
  ASSERT_TRUE(launcher_link_open("https://example.org/a b?c=1"));
  const std::string want = "run 1\nhttps://example.org/a b?c=1\n";
  // Had a refused address started the stand-in, its run would be logged
  // before the accepted one.
  EXPECT_EQ(fifo_record_read(log()), want);
}

TEST_F(FakeOpener, TheSchemeIsMatchedInAnyCase) {
  ScopedEnv path("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str());
  ASSERT_TRUE(launcher_link_open("HTTP://Example.org/"));
  EXPECT_EQ(fifo_record_read(log()), "run 1\nHTTP://Example.org/\n");
}

TEST(LinkOpen, WithoutXdgOpenOnPathNothingOpens) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  EXPECT_FALSE(launcher_link_open("https://example.org/"));
}

TEST(LinkOpen, OnlyWebAddressesCountAsOpenable) {
  const struct {
    const char* url;
    bool openable;
  } kCases[] = {
      {"https://example.org/", true}, {"http://example.org", true},   {"HtTpS://x", true},
      {"https://", false},            {"http:/x", false},             {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"-h", false},                  {"", false},
      {" https://x", false},          {"https://x\ty", false},        {"https://x\x7f", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(launcher_link_openable(c.url), c.openable) << c.url;
  EXPECT_FALSE(launcher_link_openable(nullptr));
}

}  // namespace
