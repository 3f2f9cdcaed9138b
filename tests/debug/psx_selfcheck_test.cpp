// The rollback self-check driven frame by frame over a stub machine: a
// deterministic "guest" that advances RAM each frame, a state container that
// copies RAM and the CPU record, and ports that record what the check asks.
#include "debug/psx_selfcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"
#include "debug/fntrace.h"
#include "tests/debug/selfcheck_mash_reference.h"

namespace {

// Runs the rollback self-check against a fake guest and judges it by the lines it prints to stderr
// and by the stub's counters. SetUp installs hooks and ports that reach the fixture's Stub through
// g_s, start sets the environment and calls init, and run repeats guest frame, frame end, block
// edge and present in that order. When the check rewinds, load_image overwrites the same RAM and
// CPU record that guest_frame advances, so the guest replays from the restored state. The last
// tests call the text and compare functions directly, without the fixture.
struct Stub {
  std::vector<uint8_t> ram = std::vector<uint8_t>(kDiagRamBytes);
  CPUState cpu = {};
  int savestate_pending = 0;
  int loads = 0;
  int hle = 1;
  int freeze = 0;
  int corrupt_on_load = -1;  // the load after which the guest writes a stray byte
  std::vector<uint16_t> pushed;
};
// The hooks and ports are captureless functions with no context argument, so this pointer is their
// only way to the stub. SetUp must set it before the check can call any of them.
Stub* g_s;

// The image is the CPU record followed directly by RAM, the layout load_image expects. The buffer
// comes from malloc and passes to the caller, which has to release it.
int save_image(const CPUState* cpu, uint32_t, uint32_t, uint8_t** out, size_t* len) {
  *len = sizeof(CPUState) + kDiagRamBytes;
  *out = (uint8_t*)malloc(*len);
  std::memcpy(*out, cpu, sizeof(CPUState));
  std::memcpy(*out + sizeof(CPUState), g_s->ram.data(), kDiagRamBytes);
  return 1;
}

// A wrong length is refused before anything is overwritten or counted. The loads counter is not
// part of the image, so it keeps rising across rewinds and tells one replay pass from the next.
int load_image(const uint8_t* image, size_t len, uint32_t, uint32_t, CPUState* cpu) {
  if (len != sizeof(CPUState) + kDiagRamBytes) return 0;
  std::memcpy(cpu, image, sizeof(CPUState));
  std::memcpy(g_s->ram.data(), image + sizeof(CPUState), kDiagRamBytes);
  g_s->loads++;
  return 1;
}

// The same bytes every run from the same state: each frame mixes RAM word 0
// into a few other words and steps the registers.
void guest_frame(Stub* s) {
  uint32_t w;
  std::memcpy(&w, s->ram.data(), 4);
  // RAM word 0 is the only input to the next step, so restoring RAM is enough to repeat the run.
  // From zeroed RAM the first frame gives w = 12345 (0x3039): byte 0x1039 is XORed with 0x30 and
  // pc becomes 0x80010000.
  w = w * 1103515245u + 12345u;
  std::memcpy(s->ram.data(), &w, 4);
  s->ram[0x1000 + (w & 0xFF)] ^= (uint8_t)(w >> 8);
  s->cpu.gpr[2] = w;
  // The mask 0xFC clears the two low bits, which keeps pc word-aligned and within 0xFC bytes of
  // 0x80010000.
  s->cpu.pc = 0x80010000u + ((w >> 4) & 0xFC);
  // True for each frame between that load and the next one, so the byte goes on growing. It lies
  // outside 0x1000 to 0x10FF, where the normal mixing writes, so the two cannot cancel out.
  if (s->loads == s->corrupt_on_load) s->ram[0x2345]++;
}

// Every digest source but RAM, constant: only the guest's RAM and registers
// move between frames.
void fill_constant_sources(DiagHooks* h) {
  // Static storage lets the captureless lambdas below name the array and keeps the pointers they
  // return valid after this function ends.
  static const uint32_t zeros[1024] = {};
  static const DiagSection section = {[] { return 40u; },
                                      [](uint8_t* b) {
                                        std::memset(b, 0, 40);
                                        return 1;
                                      }};
  h->scratchpad = [] { return (const uint8_t*)zeros; };
  h->cycle_count = [] { return (uint64_t)0; };
  h->i_stat = [] { return 0u; };
  h->i_mask = [] { return 0u; };
  h->cycles_since_vblank = [] { return 0u; };
  h->icache_tv = [] { return zeros; };
  h->timers_snapshot = [](uint16_t*, uint32_t*, uint16_t*, uint32_t*, uint32_t*) {};
  h->dirty_bitmap_word_count = [] { return 0u; };
  h->dirty_bitmap_word = [](uint32_t) { return 0u; };
  h->cdrom_section = h->gpu_section = h->spu_section = h->mdec_section = h->dma_section = h->sio_section = section;
  h->sio_section_ends = [](uint32_t out[5]) {
    // The last end equals the 40 bytes that the shared section reports and fills, so the two sizes
    // must change together.
    const uint32_t ends[5] = {10, 20, 30, 35, 40};
    std::memcpy(out, ends, sizeof ends);
  };
}

class Selfcheck : public ::testing::Test {
 protected:
  void SetUp() override {
    g_s = &s_;
    g_diag_hooks = DiagHooks{};
    fill_constant_sources(&g_diag_hooks);
    g_diag_hooks.ram = [] { return (const uint8_t*)g_s->ram.data(); };
    SelfcheckPorts p = {};
    p.hle_scheduler_enabled = [] { return g_s->hle; };
    p.savestate_pending = [] { return g_s->savestate_pending; };
    p.set_overlay_load_freeze = [](int on) { g_s->freeze = on; };
    p.dispatchable = [](uint32_t) { return 1; };
    p.save = save_image;
    p.load = load_image;
    p.set_pad_state_slot = [](int, uint16_t b) { g_s->pushed.push_back(b); };
    psx_selfcheck_set_ports(&p);
    // Clears the switches so that a value from the shell or left by an earlier test cannot change
    // the settings. TearDown unsets only the main one.
    for (const char* v : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                          "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH",
                          "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"})
      unsetenv(v);
    fntrace_mark_game_started(&s_.cpu);
  }
  void TearDown() override {
    // The switch goes first because init reads the environment. The ports and hooks are withdrawn
    // only after that init has turned the check off.
    unsetenv("PSX_RB_SELFCHECK");
    psx_selfcheck_init(nullptr, 0, 0);  // back to off, snapshot freed
    psx_selfcheck_set_ports(nullptr);
    g_diag_hooks = DiagHooks{};
  }
  // Starts the check with span 8, interval 120 and the given extra switch.
  std::string start(const char* name = nullptr, const char* value = nullptr) {
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
    setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
    // Set last, so an extra switch that repeats one of the three names above would win over the
    // default.
    if (name) setenv(name, value, 1);
    // GoogleTest allows one stderr capture at a time, so it opens just before init and closes
    // right after, which also limits the returned text to what init prints.
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&s_.cpu, 0x1234, 0x80010000);
    return testing::internal::GetCapturedStderr();
  }
  // Runs frames: the guest's frame, the frame end, a block edge, the present.
  std::string run(int frames, void (*before_frame)(int frame) = nullptr) {
    testing::internal::CaptureStderr();
    // The index f restarts at 0 in each call, while the check's boundary numbers continue across
    // calls: after run(899), the first frame of the next run ends boundary 900.
    for (int f = 0; f < frames; f++) {
      if (before_frame) before_frame(f);
      guest_frame(&s_);
      psx_selfcheck_finish_frame(0);
      psx_selfcheck_poll(&s_.cpu, s_.cpu.pc);
      psx_selfcheck_flush_load();
    }
    return testing::internal::GetCapturedStderr();
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches would be counted
    // too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  Stub s_;
};

TEST_F(Selfcheck, SettingsAreClampedAsDocumented) {
  struct Case {
    const char* name;
    const char* value;
    const char* shows;
  };
  // The space or newline after each expected value makes the match exact: "span=4 " is not found
  // in a line that says span=40.
  const Case cases[] = {
      {"PSX_RB_SELFCHECK_SPAN", "2", "span=4 "},           {"PSX_RB_SELFCHECK_SPAN", "500", "span=120 "},
      {"PSX_RB_SELFCHECK_INTERVAL", "50", "interval=120 "}, {"PSX_RB_SELFCHECK_MASH_RATE", "0", "rate=1 "},
      {"PSX_RB_SELFCHECK_MASH_RATE", "250", "rate=100 "},  {"PSX_RB_SELFCHECK_PRIME", "9", "prime=4 "},
      {"PSX_RB_SELFCHECK_PRIME", "0", "prime=0 "},         {"PSX_RB_SELFCHECK_MASH_SEED", "0", "seed=1\n"},
      {"PSX_RB_SELFCHECK_FAULT", "7", "fault=1 "},
  };
  for (const Case& c : cases) {
    unsetenv("PSX_RB_SELFCHECK_INTERVAL");
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv(c.name, c.value, 1);
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&s_.cpu, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kestrom: selfcheck enabled "), std::string::npos) << err;
    EXPECT_NE(err.find(c.shows), std::string::npos) << c.name << "=" << c.value << ": " << err;
    unsetenv(c.name);
  }
  // The empty string and the two values that begin with 0 leave the check off, whatever follows
  // the 0.
  for (const char* off : {"", "0", "0yes"}) {
    setenv("PSX_RB_SELFCHECK", off, 1);
    psx_selfcheck_init(&s_.cpu, 0, 0);
    EXPECT_EQ(psx_selfcheck_enabled(), 0) << off;
  }
}

TEST_F(Selfcheck, WithoutTheHleSchedulerItStaysOff) {
  // Init asks the port for this value, so it has to be cleared before start runs.
  s_.hle = 0;
  const std::string err = start();
  EXPECT_NE(err.find("kestrom: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n"),
            std::string::npos);
  EXPECT_EQ(psx_selfcheck_enabled(), 0);
}

TEST_F(Selfcheck, ADeterministicGuestPassesEveryWindow) {
  start();
  EXPECT_EQ(psx_selfcheck_enabled(), 1);
  const std::string err = run(899);
  EXPECT_EQ(err, "") << "no window before boundary 900";
  // These 120 frames end boundaries 900 to 1019, enough for the first window but short of the
  // second one's snapshot at 1060.
  const std::string w = run(120);
  EXPECT_NE(w.find("kestrom: selfcheck win#1 snap boundary=900 pc=0x"), std::string::npos) << w;
  EXPECT_NE(w.find("kestrom: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                   "restore-drift 0/8 (pass=1 fail=0)\n"),
            std::string::npos)
      << w;
  EXPECT_EQ(s_.loads, 4) << "ambient prime, then passes 1 to 3";
  EXPECT_EQ(count(w, "post_load MATCH parts=-"), 2) << w;
  EXPECT_EQ(s_.freeze, 0) << "overlay loading unfrozen at the window's end";
  // The next window opens one interval after the last one ended.
  const std::string next = run(160);
  EXPECT_NE(next.find("win#2 PASS"), std::string::npos) << next;
  // The number follows from span 8 and interval 120: recording and the four runs that each follow
  // a load take 5 x 8 = 40 frames, so the window ends at 940, and 940 + 120 = 1060.
  EXPECT_EQ(count(next, "win#2 snap boundary=1060 "), 1) << next;
}

TEST_F(Selfcheck, AnInjectedFaultIsOneColdMismatchAtHalfTheSpanAndStillPasses) {
  start("PSX_RB_SELFCHECK_FAULT", "1");
  // One window fits in 1020 frames, so the counts below belong to win#1 alone. The fault index 4
  // is half of span 8, and the upper-case " COLD " does not match the lower-case "cold(" of the
  // summary line.
  const std::string w = run(1020);
  EXPECT_NE(w.find("kestrom: selfcheck win#1 fault injected idx=4\n"), std::string::npos) << w;
  EXPECT_EQ(count(w, " COLD "), 1) << w;
  EXPECT_NE(w.find("kestrom: selfcheck win#1 COLD idx=4 parts=ram raw_pc="), std::string::npos) << w;
  EXPECT_NE(w.find("win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8;"), std::string::npos) << w;
}

TEST_F(Selfcheck, AStrayWriteDuringTheWarmPassFailsTheWindowNamingRam) {
  start();
  // Load 1 is the ambient prime and loads 2 and 3 start passes 1 and 2. In pass 3 byte 0x2345
  // reads 1 after the first frame and 8 after the last, against 0 in pass 2, so all 8 frames
  // differ from index 0 on.
  s_.corrupt_on_load = 4;  // the fourth load starts pass 3
  const std::string w = run(1020);
  EXPECT_NE(w.find("kestrom: selfcheck win#1 DIVERGE idx=0 parts=ram core="), std::string::npos) << w;
  EXPECT_NE(w.find("kestrom: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=8/8 first_idx=0;"),
            std::string::npos)
      << w;
  EXPECT_NE(w.find("(pass=0 fail=1)"), std::string::npos) << w;
}

TEST_F(Selfcheck, AUserSaveStateAbortsTheWindowAndTheNextComesAfterTheInterval) {
  struct Case {
    int pending_from;  // frame (0-based) from which a save is pending for one frame
    const char* reason;
  };
  // The snapshot is taken at frame index 899 (boundary 900); recording ends
  // at boundary 908; re-simulation runs from boundary 909 on.
  const Case cases[] = {{903, "user savestate during record"}, {912, "user savestate during replay"}};
  for (const Case& c : cases) {
    // Starting again begins a fresh count, which is why both cases expect win#1 and the same
    // boundary numbers.
    start();
    // Static because the callback is a plain function pointer, so the lambda cannot capture a
    // local variable.
    static int pending_from;
    pending_from = c.pending_from;
    const std::string w = run(1200, [](int f) { g_s->savestate_pending = f == pending_from; });
    // Boundaries count from 1 and frames from 0. A save at frame 903 aborts at boundary 904 and
    // the next snapshot is at 1024; a save at frame 912 gives 913 and 1033.
    const uint32_t b = (uint32_t)c.pending_from + 1;
    EXPECT_NE(w.find("kestrom: selfcheck win#1 aborted (" + std::string(c.reason) + ")\n"), std::string::npos) << w;
    EXPECT_NE(w.find("kestrom: selfcheck win#2 snap boundary=" + std::to_string(b + 120) + " "), std::string::npos)
        << w;
    EXPECT_NE(w.find("win#2 PASS"), std::string::npos) << w;
    s_.savestate_pending = 0;
  }
}

TEST_F(Selfcheck, ADigestThatCannotBeTakenAbortsTheWindowInsteadOfPassing) {
  start();
  // Stops at boundary 905, after the snapshot at 900 and before recording ends at 908, so the hook
  // turns null while a window is open.
  run(905);
  g_diag_hooks.ram = [] { return (const uint8_t*)nullptr; };
  const std::string w = run(200);
  EXPECT_NE(w.find("kestrom: selfcheck win#1 aborted (digest not computed (ram"), std::string::npos) << w;
  // The 200 frames leave room for a second window after the interval, so this also shows that a
  // later window does not pass without RAM.
  EXPECT_EQ(w.find("PASS"), std::string::npos) << w;
}

TEST_F(Selfcheck, MashFollowsTheXorshiftRuleOncePerFrame) {
  std::vector<uint16_t> runs[2];
  for (std::vector<uint16_t>& words : runs) {
    // At rate 100 the test next() % 100 < rate always holds, so the reference never takes its idle
    // branch and each new decision presses at least one button.
    setenv("PSX_RB_SELFCHECK_MASH_RATE", "100", 1);
    setenv("PSX_RB_SELFCHECK_MASH_SEED", "4660", 1);
    start("PSX_RB_SELFCHECK_MASH", "1");
    for (int f = 0; f < 200; f++) {
      uint16_t w = 0, again = 0;
      ASSERT_EQ(psx_selfcheck_mash_override(&w), 1);
      ASSERT_EQ(psx_selfcheck_mash_override(&again), 1);
      EXPECT_EQ(again, w) << "one decision per frame";
      words.push_back(w);
      psx_selfcheck_finish_frame(1);  // veto: stay in the waiting phase
    }
  }
  // The second start uses the same seed, so equal lists show that init restarts the generator
  // instead of continuing the old sequence.
  EXPECT_EQ(runs[0], runs[1]);
  RefMash ref{4660};
  for (size_t f = 0; f < runs[0].size(); f++) ASSERT_EQ(runs[0][f], ref.frame(100)) << "frame " << f;
}

TEST(SelfcheckText, TheRegisterDumpStopsAfterTwelveEntries) {
  uint32_t kept[32] = {}, now[32] = {};
  for (int r = 1; r <= 13; r++) now[r] = (uint32_t)r;
  char text[512];
  int n = 0;
  psx_selfcheck_gpr_diff_text(kept, now, text, sizeof text, &n);
  // The count covers all 13 differing registers, although the text names 12 and then ends in dots.
  EXPECT_EQ(n, 13);
  const std::string t = text;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(t.rfind("r1=00000000/00000001 r2=", 0), 0u) << t;
  EXPECT_NE(t.find("r12=00000000/0000000c ..."), std::string::npos) << t;
  EXPECT_EQ(t.find("r13="), std::string::npos) << t;
  psx_selfcheck_gpr_diff_text(kept, kept, text, sizeof text, &n);
  EXPECT_STREQ(text, "(none)");
  EXPECT_EQ(n, 0);
}

TEST(SelfcheckText, ThePartListFollowsTheComparisonOrder) {
  SelfcheckFrameRecord a = {}, b = {};
  // Set out of order on purpose: the text must come out as cpu, dma, sioT whatever the order of
  // these assignments, and the result 3 counts the differing parts.
  b.sio.pacing = 1;
  b.core.cpu = 1;
  b.dma = 1;
  b.sio.rest = 1;     // not compared
  b.core.total = 1;   // not compared
  char text[129];
  EXPECT_EQ(psx_selfcheck_compare(&a, &b, text, sizeof text), 3);
  EXPECT_STREQ(text, "cpu,dma,sioT");
}

}  // namespace
