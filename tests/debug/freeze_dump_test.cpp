// Freeze dumps written in a test process: the emulation thread's native stack
// walked from another thread while that thread waits inside a known
// function, the empty stack members of a dump written on the emulation
// thread itself, and the file removed when it cannot be written whole.
#include "debug/freeze_dump.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug/freeze_dump_policy.h"
#include "debug/freeze_heartbeat.h"
#include "debug/freeze_stack.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug/freeze_dumps_in.h"

namespace {

std::atomic<bool> s_waiting{false};
int s_release[2] = {-1, -1};

}  // namespace

// The function the "emulation" thread sits in while the dump is written.
// Exported (the test links with exported symbols) so the dump can name it.
extern "C" __attribute__((noinline, visibility("default"))) void kestrom_freeze_test_waiting_here(void) {
  s_waiting.store(true);
  char byte;
  while (read(s_release[0], &byte, 1) < 0) {
  }
  asm volatile("" ::: "memory");  // keeps the call above from becoming a tail call
}

namespace {

// The same wait in a function of internal linkage: not exported, so its name
// comes from the program's own symbol table.
__attribute__((noinline)) void waiting_in_a_local_function() {
  s_waiting.store(true);
  char byte;
  while (read(s_release[0], &byte, 1) < 0) {
  }
  asm volatile("" ::: "memory");
}

TEST(FreezeDump, StackOfTheEmulationThreadNamesTheFunctionItWaitsIn) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    if (pipe(s_release) != 0) _exit(10);
    std::thread emulation([] {
      if (!freeze_stack_set_main_thread()) _exit(11);
      kestrom_freeze_test_waiting_here();
    });
    while (!s_waiting.load()) usleep(1000);
    usleep(20000);  // well inside the read
    const DiagFreezeValues v = {};
    const int ok = freeze_dump_write(1234, v, kWedgeHardFreeze);
    const char byte = 1;
    if (write(s_release[1], &byte, 1) != 1) _exit(12);
    emulation.join();
    _exit(ok == 1 ? 0 : 13);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  const std::string file = dir.file("psx_freeze_dump_psx-runtime_1234_0.json");
  EXPECT_EQ(py_json(file, "[d['wedge_kind_name'], len(d['main_stack']) > 2, d['main_stack_samples'],"
                          " [f['depth'] for f in d['main_stack']] == list(range(len(d['main_stack']))),"
                          " any(f.get('symbol') == 'kestrom_freeze_test_waiting_here' for f in d['main_stack']),"
                          " all(f['addr'].startswith('0x') and len(f['addr']) == 18 for f in d['main_stack']),"
                          " any('capture_handler' in f.get('symbol', '') for f in d['main_stack'])]"),
            "[\"hard_freeze\", true, [], true, true, true, false]");
}

TEST(FreezeDump, SamplesForSlowFramesAreEightWalks) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    if (pipe(s_release) != 0) _exit(10);
    std::thread emulation([] {
      freeze_stack_set_main_thread();
      waiting_in_a_local_function();
    });
    while (!s_waiting.load()) usleep(1000);
    usleep(20000);
    const int ok = freeze_dump_write(99, DiagFreezeValues{}, kWedgeSlowFrames);
    const char byte = 1;
    if (write(s_release[1], &byte, 1) != 1) _exit(12);
    emulation.join();
    _exit(ok == 1 ? 0 : 13);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  EXPECT_EQ(py_json(dir.file("psx_freeze_dump_psx-runtime_99_0.json"),
                    "[d['main_stack'], len(d['main_stack_samples']),"
                    " all(any(f.get('symbol') == '(anonymous namespace)::waiting_in_a_local_function()' for f in s)"
                    " for s in d['main_stack_samples'])]"),
            "[[], 8, true]");
}

TEST(FreezeDump, OnTheEmulationThreadBothStackMembersAreEmpty) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    freeze_stack_set_main_thread();
    if (freeze_dump_write(5, DiagFreezeValues{}, kWedgeHardFreeze) != 1) _exit(10);
    if (freeze_dump_write(6, DiagFreezeValues{}, kWedgeSpinFreeze) != 1) _exit(11);
    _exit(0);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  for (const char* name : {"psx_freeze_dump_psx-runtime_5_0.json", "psx_freeze_dump_psx-runtime_6_1.json"}) {
    EXPECT_EQ(py_json(dir.file(name), "[d['main_stack'], d['main_stack_samples']]"), "[[], []]") << name;
  }
}

TEST(FreezeDump, AFileThatCannotBeWrittenWholeIsRemoved) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};  // the dump is larger than this
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    const int ok = freeze_dump_write(7, DiagFreezeValues{}, kWedgeFatal);
    _exit(ok == 0 ? 0 : 11);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  EXPECT_TRUE(freeze_dumps_in(dir.path()).empty());
}

}  // namespace
