// Applying the active plan: the main-executable step at the entry point and
// after a save-state load (guest memory through the core's own accessors),
// and disc-sector patching on synthetic sectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "debug/diag_hooks.h"
#include "disc/iso_reader_c.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace {

using namespace KestromV4;
using Bytes = std::vector<uint8_t>;
using Write = ModResolution::Write;

constexpr uint32_t kEntry = 0x80010000u;
const std::string kFp(64, 'c');

Write whole(ModPatchTarget target, uint64_t address, Bytes expected, Bytes replace) {
  Write w;
  w.target = target;
  w.address = address;
  w.expected = std::move(expected);
  w.replace = std::move(replace);
  return w;
}

Write sparse(uint64_t address, Bytes expected, uint64_t offset, Bytes bytes) {
  Write w = whole(ModPatchTarget::kMainExe, address, std::move(expected), {});
  w.fields.push_back({offset, std::move(bytes)});
  return w;
}

ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, Bytes payload) {
  ModResolution::Overlay o;
  o.target = target;
  o.offset = offset;
  o.payload = std::move(payload);
  return o;
}

// Guest bytes read the way the game reads them.
Bytes guest(uint32_t address, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(psx_read_byte(address + static_cast<uint32_t>(i))));
  return out;
}

void put_guest(uint32_t address, const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(address + static_cast<uint32_t>(i), bytes[i]);
}

// Standard output and error of one call.
struct Output {
  std::string out;
  std::string err;
};
template <typename F>
Output captured(F f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  Output o;
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

class RuntimeApply : public testing::Test {
 protected:
  void SetUp() override {
    const std::string bios = dir_.file("bios.bin");
    ASSERT_TRUE(kestrom_write_file(bios, Bytes(512 * 1024, 0)));
    memory_init(bios.c_str());
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir_.path() / "mods", "GAME", kEntry | 0x20000000u, "", &error)) << error;
  }

  // Makes `plan` the active one, as a commit would.
  void activate(std::vector<Write> writes, std::vector<ModResolution::Overlay> overlays = {}) {
    RuntimeMods& mods = state();
    mods.active = ModResolution();
    mods.active.ok = true;
    mods.active.fingerprint = kFp;
    mods.active.writes = std::move(writes);
    mods.active.overlays = std::move(overlays);
    mod_runtime_rebuild_indexes(mods);
    mods.main_exe_outcome = ModMainExeOutcome::kPending;
  }

  TempDir dir_;
};

TEST_F(RuntimeApply, TheDispatchTraceHookReachesTheEntryStep) {
  EXPECT_EQ(&mod_runtime_on_dispatch, g_diag_hooks.mod_on_dispatch);
}

// Every guard is compared before any byte is written; then whole and sparse
// writes go in, once, from any address whose low 29 bits are the entry's.
TEST_F(RuntimeApply, TheEntryStepWritesEverythingOnce) {
  put_guest(0x80010100, {1, 2, 3, 4, 5, 6, 7, 8});
  activate({whole(ModPatchTarget::kMainExe, 0x80010100, {1, 2}, {0xA1, 0xA2}),
            sparse(0x80010104, {5, 6, 7, 8}, 2, {0xB7})});
  Output o = captured([] { mod_runtime_on_dispatch(0x80010004); });
  EXPECT_EQ("", o.out + o.err);
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), guest(0x80010100, 8));

  o = captured([] { mod_runtime_on_dispatch(0xA0010000); });
  EXPECT_EQ("kestrom: applied mod plan " + kFp + "\n", o.out);
  EXPECT_EQ("", o.err);
  EXPECT_EQ((Bytes{0xA1, 0xA2, 3, 4, 5, 6, 0xB7, 8}), guest(0x80010100, 8));
  EXPECT_EQ(ModMainExeOutcome::kApplied, state().main_exe_outcome);

  put_guest(0x80010100, {1, 2});
  o = captured([] { mod_runtime_on_dispatch(0x00010000); });
  EXPECT_EQ("", o.out + o.err);
  EXPECT_EQ((Bytes{1, 2}), guest(0x80010100, 2));
}

// One wrong guard byte anywhere rejects the whole step before anything is
// written and names that byte's address; a later state load changes nothing.
TEST_F(RuntimeApply, AWrongGuardRejectsTheStepAndLaterLoads) {
  put_guest(0x80010100, {1, 2, 3, 4});
  put_guest(0x80010200, {5, 6, 7, 8});
  activate({whole(ModPatchTarget::kMainExe, 0x80010100, {1, 2, 3, 4}, {9, 9, 9, 9}),
            sparse(0x80010200, {5, 6, 0x77, 8}, 0, {9})});
  Output o = captured([] { mod_runtime_on_dispatch(kEntry); });
  EXPECT_EQ("", o.out);
  EXPECT_EQ("kestrom: mod plan " + kFp + " rejected at 0x80010202 (expected-byte guard failed; booting unmodified)\n",
            o.err);
  EXPECT_EQ(ModMainExeOutcome::kRejected, state().main_exe_outcome);
  EXPECT_EQ((Bytes{1, 2, 3, 4}), guest(0x80010100, 4));
  EXPECT_EQ((Bytes{5, 6, 7, 8}), guest(0x80010200, 4));

  o = captured([] {
    mod_runtime_on_savestate_loaded();
    mod_runtime_on_dispatch(kEntry);
  });
  EXPECT_EQ("", o.out + o.err);
  EXPECT_EQ((Bytes{1, 2, 3, 4}), guest(0x80010100, 4));
  EXPECT_EQ((Bytes{5, 6, 7, 8}), guest(0x80010200, 4));
}

// A plan of disc writes only still reports itself at the entry point; a plan
// without writes is marked applied silently.
TEST_F(RuntimeApply, PlansWithoutMainExecutableWrites) {
  activate({whole(ModPatchTarget::kDiscUser, 16, {0}, {1})});
  Output o = captured([] { mod_runtime_on_dispatch(kEntry); });
  EXPECT_EQ("kestrom: applied mod plan " + kFp + "\n", o.out);
  activate({});
  o = captured([] { mod_runtime_on_dispatch(kEntry); });
  EXPECT_EQ("", o.out + o.err);
  EXPECT_EQ(ModMainExeOutcome::kApplied, state().main_exe_outcome);
  // Nothing to write again after a load: no line.
  o = captured([] { mod_runtime_on_savestate_loaded(); });
  EXPECT_EQ("", o.out + o.err);
}

// Loaded before the entry step ran, memory passes the guards when each byte
// is either the guard's or the one the plan writes there (the later write's,
// where two overlap); then the plan is written and counts as applied.
TEST_F(RuntimeApply, ALoadBeforeTheEntryStepIsCheckedLeniently) {
  const std::vector<Write> writes = {whole(ModPatchTarget::kMainExe, 0x80010100, {1, 2, 3, 4}, {0xA1, 0xA2, 0xA3, 0xA4}),
                                     whole(ModPatchTarget::kMainExe, 0x80010102, {3, 4}, {0xB3, 0xB4})};
  activate(writes);
  put_guest(0x80010100, {0xA1, 2, 0xB3, 4});  // a state holding part of the patched code
  Output o = captured([] { mod_runtime_on_savestate_loaded(); });
  EXPECT_EQ("kestrom: reapplied mod plan " + kFp + " after savestate restore\n", o.out);
  EXPECT_EQ("", o.err);
  EXPECT_EQ((Bytes{0xA1, 0xA2, 0xB3, 0xB4}), guest(0x80010100, 4));
  EXPECT_EQ(ModMainExeOutcome::kApplied, state().main_exe_outcome);

  // Once applied, a load writes again without comparing.
  put_guest(0x80010100, {0xEE, 0xEE, 0xEE, 0xEE});
  o = captured([] { mod_runtime_on_savestate_loaded(); });
  EXPECT_EQ("kestrom: reapplied mod plan " + kFp + " after savestate restore\n", o.out);
  EXPECT_EQ((Bytes{0xA1, 0xA2, 0xB3, 0xB4}), guest(0x80010100, 4));

  // The first write's own byte at 0x80010102 was replaced by the later one,
  // so it no longer passes there.
  activate(writes);
  put_guest(0x80010100, {1, 2, 0xA3, 4});
  o = captured([] { mod_runtime_on_savestate_loaded(); });
  EXPECT_EQ("", o.out);
  EXPECT_EQ("kestrom: mod plan " + kFp + " rejected after savestate restore at 0x80010102 (expected-byte guard failed)\n",
            o.err);
  EXPECT_EQ((Bytes{1, 2, 0xA3, 4}), guest(0x80010100, 4));
  EXPECT_EQ(ModMainExeOutcome::kPending, state().main_exe_outcome);
  // The entry step still runs (and meets the same byte).
  o = captured([] { mod_runtime_on_dispatch(kEntry); });
  EXPECT_EQ(ModMainExeOutcome::kRejected, state().main_exe_outcome);
}

// --- Disc sectors ---

constexpr uint32_t kLba = 3;
constexpr uint64_t kRawBase = uint64_t{kLba} * 2352;
constexpr uint64_t kUserBase = uint64_t{kLba} * 2048;

// A raw sector of mode `mode` (2: submode form 1 or form 2) with byte i = i.
Bytes raw_sector(uint8_t mode, bool form2) {
  Bytes s(2352);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i);
  s[15] = mode;
  s[18] = form2 ? 0x20 : 0x08;
  s[22] = s[18];
  return s;
}

Bytes patched(Bytes sector, int raw, uint32_t lba = kLba) {
  mod_runtime_patch_disc_sector(lba, raw, sector.data(), static_cast<int>(sector.size()));
  return sector;
}

TEST_F(RuntimeApply, RawSectorsGetRawPatchesAndForm1AlsoUserPatches) {
  activate({whole(ModPatchTarget::kDiscRaw, kRawBase + 100, {100}, {0xEE}),
            whole(ModPatchTarget::kDiscUser, kUserBase + 10, {34}, {0xDD})});
  const Bytes form1 = raw_sector(2, false);
  // Nothing happens before start-up enables disc patching.
  EXPECT_EQ(form1, patched(form1, 1));
  mod_runtime_enable_disc_patches();

  struct Row {
    const char* name;
    Bytes sector;
    bool user_pass;
  };
  const Row rows[] = {
      {"mode 2 form 1", raw_sector(2, false), true},
      {"mode 2 form 2", raw_sector(2, true), false},
      {"mode 1", raw_sector(1, false), false},
  };
  for (const Row& row : rows) {
    Bytes want = row.sector;
    want[100] = 0xEE;
    if (row.user_pass) want[24 + 10] = 0xDD;
    EXPECT_EQ(want, patched(row.sector, 1)) << row.name;
  }
  // A user-data read gets the user patches at their own place.
  Bytes user(2048, 0);
  user[10] = 34;
  Bytes want = user;
  want[10] = 0xDD;
  EXPECT_EQ(want, patched(user, 0));
  // Another sector has nothing listed.
  EXPECT_EQ(form1, patched(form1, 1, kLba + 1));
}

// A raw guard that fails leaves the buffer as delivered, skips its user pass
// and ends disc patching for the rest of the run.
TEST_F(RuntimeApply, ARawGuardFailureStopsDiscPatching) {
  activate({whole(ModPatchTarget::kDiscRaw, kRawBase + 100, {100}, {0xEE}),
            whole(ModPatchTarget::kDiscRaw, kRawBase + 200, {0x55}, {0xEE}),
            whole(ModPatchTarget::kDiscUser, kUserBase + 10, {34}, {0xDD})});
  mod_runtime_enable_disc_patches();
  const Bytes form1 = raw_sector(2, false);
  Output o;
  Bytes out;
  o = captured([&] { out = patched(form1, 1); });
  EXPECT_EQ(form1, out);
  EXPECT_EQ("kestrom: disc mod plan " + kFp +
                " rejected at LBA 3+200 (expected-byte guard failed; disc overlay disabled)\n",
            o.err);
  EXPECT_TRUE(state().disc_rejected);
  Bytes user(2048, 0);
  user[10] = 34;
  EXPECT_EQ(user, patched(user, 0));
}

// Overlays: each sector gets its part, after the writes (an overlay wins
// where both cover a byte), and are not guarded here.
TEST_F(RuntimeApply, AnOverlayGivesEachSectorItsPart) {
  Bytes payload(48 + 2048 + 100);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x80 + i % 100);
  const uint64_t start = 10 * 2048 + 2000;
  activate({whole(ModPatchTarget::kDiscUser, 10 * 2048 + 2010, {0}, {0x11}),
            whole(ModPatchTarget::kDiscUser, 10 * 2048 + 1990, {0}, {0x22})},
           {overlay(ModPatchTarget::kDiscUser, start, payload)});
  mod_runtime_enable_disc_patches();
  const Bytes zero(2048, 0);
  Bytes want10 = zero;
  want10[1990] = 0x22;
  std::copy(payload.begin(), payload.begin() + 48, want10.begin() + 2000);
  EXPECT_EQ(want10, patched(zero, 0, 10));
  EXPECT_EQ(Bytes(payload.begin() + 48, payload.begin() + 48 + 2048), patched(zero, 0, 11));
  Bytes want12 = zero;
  std::copy(payload.begin() + 48 + 2048, payload.end(), want12.begin());
  EXPECT_EQ(want12, patched(zero, 0, 12));
  EXPECT_EQ(zero, patched(zero, 0, 13));
  // The overlay reaches a form 1 raw read through its user pass.
  Bytes raw = raw_sector(2, false);
  std::fill(raw.begin() + 24, raw.begin() + 24 + 2048, 0);
  Bytes want_raw = raw;
  std::copy(payload.begin() + 48, payload.begin() + 48 + 2048, want_raw.begin() + 24);
  EXPECT_EQ(want_raw, patched(raw, 1, 11));
}

// A write that does not lie wholly inside the delivered buffer is neither
// compared nor written; a short raw buffer gets the raw pass only.
TEST_F(RuntimeApply, WritesOutsideTheBufferAreLeftAlone) {
  activate({whole(ModPatchTarget::kDiscRaw, 1998, {0x77, 0x77, 0x77, 0x77}, {1, 2, 3, 4}),
            whole(ModPatchTarget::kDiscRaw, 10, {0}, {0xAB}), whole(ModPatchTarget::kDiscUser, 30, {0}, {0xCD})});
  mod_runtime_enable_disc_patches();
  Bytes shortbuf(2000, 0);
  shortbuf[15] = 2;  // a mode 2 form 1 header, too short for its user data
  Bytes want = shortbuf;
  want[10] = 0xAB;
  Output o = captured([&] { EXPECT_EQ(want, patched(shortbuf, 1, 0)); });
  EXPECT_EQ("", o.err);
  EXPECT_FALSE(state().disc_rejected);
  // Nothing at all for an empty or missing buffer.
  mod_runtime_patch_disc_sector(0, 1, nullptr, 2352);
  mod_runtime_patch_disc_sector(0, 1, shortbuf.data(), 0);
  EXPECT_EQ(2u, shortbuf[15]);
  EXPECT_EQ(0u, shortbuf[10]);
}

}  // namespace

namespace {

// The image reader hands out its own sector memory (no copy: sector 31, asked
// for right after sector 30) unless the plan
// can change the sector: an empty plan, as start-up commits on every run, and
// a plan with only main-executable writes leave the reader's memory in use;
// a disc write or an overlay takes every sector as a copy.
TEST_F(RuntimeApply, TheReaderKeepsItsOwnSectorsUnlessThePlanPatchesSectors) {
  const std::string image = dir_.file("disc.bin");
  ASSERT_TRUE(cdimg::write_mode2_image(image, 40, [](uint32_t lba, uint8_t* user) { user[0] = (uint8_t)lba; }));
  mod_runtime_enable_disc_patches();
  struct Row {
    const char* name;
    std::vector<Write> writes;
    std::vector<ModResolution::Overlay> overlays;
    bool copies;
  };
  const Row rows[] = {
      {"empty plan", {}, {}, false},
      {"main exe write", {whole(ModPatchTarget::kMainExe, kEntry, {1}, {2})}, {}, false},
      {"raw disc write", {whole(ModPatchTarget::kDiscRaw, 2352 * 9 + 30, {1}, {2})}, {}, true},
      {"user disc write", {whole(ModPatchTarget::kDiscUser, 2048 * 3, {1}, {2})}, {}, true},
      {"user overlay", {}, {overlay(ModPatchTarget::kDiscUser, 100, {7})}, true},
  };
  for (const Row& row : rows) {
    activate(row.writes, row.overlays);
    ASSERT_FALSE(mod_runtime_fingerprint().empty());
    void* handle = iso_open(image.c_str());
    ASSERT_NE(handle, nullptr) << iso_open_error();
    (void)iso_peek_raw_sector(handle, 30);
    EXPECT_EQ(iso_peek_raw_sector(handle, 31) == nullptr, row.copies) << row.name;
    iso_close(handle);
  }
  // Once a disc guard has failed nothing is patched any more.
  activate({whole(ModPatchTarget::kDiscUser, 2048 * 3, {1}, {2})});
  state().disc_rejected = true;
  void* handle = iso_open(image.c_str());
  (void)iso_peek_raw_sector(handle, 30);
  EXPECT_NE(iso_peek_raw_sector(handle, 31), nullptr);
  iso_close(handle);
  state().disc_rejected = false;
}

// Without a game configuration nothing of the plan can be applied: start-up
// says so when the plan has writes or overlays, and only then.
TEST_F(RuntimeApply, AnUnappliedPlanIsReportedWithoutAGameConfiguration) {
  const std::string kLine = "mods: not applied: no game configuration (entry point unknown)";
  activate({});
  EXPECT_EQ(captured([] { mod_runtime_note_unapplied(); }).err, "");
  activate({whole(ModPatchTarget::kMainExe, kEntry, {1}, {2})});
  EXPECT_NE(captured([] { mod_runtime_note_unapplied(); }).err.find(kLine), std::string::npos);
  activate({}, {overlay(ModPatchTarget::kDiscUser, 100, {7})});
  EXPECT_NE(captured([] { mod_runtime_note_unapplied(); }).err.find(kLine), std::string::npos);
}

}  // namespace
