// The program runs a game with its mods: our boot ROM starts our own PS-X
// EXE from a small disc made here, with a mod store beside the program that
// the test writes itself. The plan is named by the SHA-256 of its canonical
// text, which the test writes out and digests with Python's hashlib (the
// disc's digest from sha256sum); what the guest reads is read back over the
// debug port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kGameId[] = "MODT-00001";
constexpr uint32_t kPatchOriginal = 0x12345678u;
constexpr uint32_t kPatched = 0xDEADBEEFu;
constexpr char kStateMarker[] = "# written by the test";

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
  return text;
}

// Standard output of a command run without a shell's help for arguments.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string sha256sum(const std::string& path) { return command_output("sha256sum '" + path + "'").substr(0, 64); }

std::string hashlib_sha256(const std::string& path) {
  return command_output("python3 -c 'import hashlib,sys; print(hashlib.sha256(open(sys.argv[1], \"rb\").read())"
                        ".hexdigest())' '" +
                        path + "'");
}

struct ChildRun {
  bool up = false;
  bool ran_on = false;  // the frame counter passed 30 frames beyond its first reading
  PlatProcessResult result;
};

// The frame counter the debug server reports with the registers.
uint64_t frame_of(int port) {
  const std::string answer = debug_test_request(port, "{\"cmd\":\"get_registers\",\"id\":3}\n");
  const size_t at = answer.find("\"frame\":");
  return at == std::string::npos ? 0 : std::strtoull(answer.c_str() + at + 8, nullptr, 10);
}

// A disc the derived-disc runs start from: the stock disc of a data track and
// an audio track as a .bin with its cue sheet and as a CHD, a copy of the
// .bin whose executable holds `patched` at guest address `word_at`, the game
// the package targets, and the arguments that run the game from a disc.
struct DerivedSource {
  std::string bin, cue, chd;
  std::string changed;
  uint32_t word_at = 0;
  uint32_t patched = 0;
  std::string game_id;
  std::function<std::vector<std::string>(const std::string& disc)> game;
};

class ModRuntimeRun : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(elf32_read(kestrom_fixture_path("mod_probe", "elf"), &probe_, &error)) << error;
    ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("mod_probe", "exe"), &exe_));
    ASSERT_GT(exe_.size(), 2048u);
    program_ = install_kestrom_copy(dir_.path());

    const std::string exe_text(exe_.begin(), exe_.end());
    const std::vector<uint8_t>& volume = volume_ = cdimg::iso9660_image(
        dir_.file("iso"), "MODTEST",
        {{"SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"},
         {"PSX.EXE", exe_text}});
    const auto at = std::search(volume.begin(), volume.end(), exe_.begin(), exe_.end());
    ASSERT_NE(volume.end(), at) << "the executable is not in the volume";
    exe_user_offset_ = static_cast<uint64_t>(at - volume.begin());
    disc_ = dir_.file("modtest.bin");
    ASSERT_TRUE(kestrom_write_file(disc_, cdimg::cooked_to_raw(volume, 2)));
    disc_sha_ = sha256sum(disc_);
    ASSERT_EQ(64u, disc_sha_.size());

    const std::string game = "[game]\nname = \"Mod Test\"\nid = \"" + std::string(kGameId) + "\"\nexe = \"" +
                             kestrom_fixture_path("mod_probe", "exe") + "\"\ndiscs = [\"" + disc_ +
                             "\"]\nentry_pc = \"" + hex(probe_.entry) + "\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
    ASSERT_TRUE(kestrom_write_file(dir_.file("game.toml"), game));
  }

  // Where the guest byte at `address` lies in the disc's user-data bytes:
  // the executable's 2,048-byte header, then its image from t_addr on.
  uint64_t user_offset_of(uint32_t address) const {
    const uint32_t t_addr = exe_[0x18] | exe_[0x19] << 8 | exe_[0x1A] << 16 | (uint32_t)exe_[0x1B] << 24;
    return exe_user_offset_ + 2048 + (address - t_addr);
  }

  fs::path package_dir(const std::string& id) const { return dir_.path() / "mods" / "packages" / id / "1.0.0"; }

  void write_package(const std::string& id, const std::string& manifest) const {
    fs::create_directories(package_dir(id));
    ASSERT_TRUE(kestrom_write_file((package_dir(id) / "manifest.toml").string(), manifest));
  }

  // A legacy package switched on in state.toml that writes kPatched over
  // patch_word at the entry point, guarded by `guard`; returns the plan's
  // fingerprint.
  std::string legacy_patch(const std::string& guard) {
    const uint32_t address = probe_.symbol("patch_word");
    write_package("modtest", "format_version = 1\nid = \"modtest\"\nversion = \"1.0.0\"\nname = \"Mod test\"\n"
                             "[[target]]\ngame_id = \"" +
                                 std::string(kGameId) + "\"\n[[patch]]\ntarget = \"main_exe\"\naddress = " +
                                 std::to_string(address) + "\nexpected = \"" + guard +
                                 "\"\nreplace = \"efbeadde\"\n");
    EXPECT_TRUE(kestrom_write_file(dir_.file("mods/state.toml"),
                                   std::string(kStateMarker) +
                                       "\nformat_version = 1\n[[package]]\nid = \"modtest\"\nenabled = true\n"));
    const std::string text = "source_disc=" + disc_sha_ + "\nmodtest@1.0.0\nfeature:legacy=enabled\nmain_exe@" +
                             hex(address) + ":" + guard + ">efbeadde:modtest:legacy\n";
    EXPECT_TRUE(kestrom_write_file(dir_.file("plan.txt"), text));
    return hashlib_sha256(dir_.file("plan.txt"));
  }

  static uint32_t ram_word(int port, uint32_t address) {
    const std::vector<uint8_t> b = debug_test_read_ram(port, address, 4);
    return b.size() == 4 ? b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24 : 0;
  }
  uint32_t word(int port, const char* symbol) const { return ram_word(port, probe_.symbol(symbol)); }

  // Polls until `done` holds or `seconds` have passed.
  static bool wait_until(const std::function<bool()>& done, int seconds = 60) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      if (done()) return true;
      usleep(10000);
    }
    return false;
  }

  // A save-state request and its completion.
  static bool savestate(int port, const char* op, int slot) {
    const std::string answer = debug_test_request(port, "{\"cmd\":\"savestate\",\"id\":5,\"op\":\"" + std::string(op) +
                                                            "\",\"slot\":" + std::to_string(slot) + "}\n");
    if (answer.find("\"ok\":true") == std::string::npos) {
      ADD_FAILURE() << op << ": " << answer;
      return false;
    }
    std::string status;
    const bool done = wait_until([&] {
      status = debug_test_request(port, "{\"cmd\":\"savestate_status\",\"id\":6}\n");
      return status.find("\"pending\":0") != std::string::npos;
    });
    EXPECT_NE(std::string::npos, status.find("\"last_ok\":1")) << status;
    return done;
  }

  // Runs the game headless until `then` has talked to it over the debug
  // port, then asks it to quit. `game` names what is run: the game
  // configuration by default.
  ChildRun run(const std::function<void(int port)>& then, std::vector<std::pair<std::string, std::string>> env = {},
               std::vector<std::string> game = {}) {
    ChildRun r;
    const int port = debug_test_free_port();
    if (game.empty()) game = {"--game", dir_.file("game.toml")};
    std::vector<std::string> args = {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom"), "--debug-port",
                                     std::to_string(port)};
    args.insert(args.end(), game.begin(), game.end());
    const KestromChild child = start_kestrom_child(program_, args, std::move(env), dir_.path());
    if (child.pid < 0) {
      ADD_FAILURE() << child.error;
      return r;
    }
    r.up = wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000);
    if (r.up) {
      then(port);
      debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n");
    }
    r.result = finish_kestrom_child(child, r.up ? 0 : SIGTERM);
    return r;
  }

  static std::string report(const ChildRun& r) { return "stdout:\n" + r.result.out + "\nstderr:\n" + r.result.err; }

  // The derived-disc runs from `s` (ModRuntimeRun::check_derived_disc).
  void check_derived_disc(const DerivedSource& s);

  // Runs the program until 30 frames have passed after its first one.
  ChildRun run_past_30_frames() {
    uint64_t first = 0, later = 0;
    ChildRun r = run([&](int port) {
      wait_until([&] { return (first = frame_of(port)) > 0; });
      wait_until([&] { return (later = frame_of(port)) > first + 30; });
    });
    r.ran_on = later > first + 30;
    return r;
  }

  TempDir dir_;
  fs::path program_;
  Elf32Image probe_;
  std::vector<uint8_t> exe_;
  uint64_t exe_user_offset_ = 0;
  std::vector<uint8_t> volume_;
  std::string disc_;
  std::string disc_sha_;
};

// A data track holding `volume` and an audio track after it, in one file.
cdimg::Image two_track_image(const std::vector<uint8_t>& volume, const std::string& bin_name) {
  cdimg::Track data;
  data.mode = 2;
  data.user = volume;
  data.frames = static_cast<uint32_t>(volume.size() / 2048);
  cdimg::Track audio;
  audio.audio = true;
  audio.frames = 300;
  audio.pregap = 150;
  audio.seed = 5;
  return cdimg::build_image({data, audio}, bin_name);
}

// The plan is committed at start-up, written when the game reaches its entry
// point and saved with the selections.
TEST_F(ModRuntimeRun, TheEntryPointGetsThePlansWrites) {
  const std::string fp = legacy_patch("78563412");
  uint32_t seen = 0;
  const ChildRun r = run([&](int port) { wait_until([&] { return (seen = word(port, "seen_patch")) == kPatched; }); });
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_EQ(kPatched, seen) << report(r);
  EXPECT_NE(std::string::npos, r.result.out.find("kestrom: applied mod plan " + fp + "\n")) << report(r);
  std::vector<uint8_t> state;
  ASSERT_TRUE(kestrom_read_file(dir_.file("mods/state.toml"), &state));
  const std::string state_text(state.begin(), state.end());
  EXPECT_EQ(std::string::npos, state_text.find(kStateMarker)) << "state.toml was not saved:\n" << state_text;
  EXPECT_NE(std::string::npos, state_text.find("modtest")) << state_text;
  EXPECT_EQ(0, r.result.exit_code) << report(r);
}

// One wrong guard byte: the line names its address, nothing is written and
// the game runs on unmodified; a state saved and loaded after that leaves
// memory as it is.
TEST_F(ModRuntimeRun, AWrongGuardByteBootsUnmodified) {
  const std::string fp = legacy_patch("78993412");
  uint32_t rounds = 0, seen = 0, after_load = 0;
  const ChildRun r = run([&](int port) {
    wait_until([&] { return (rounds = word(port, "rounds")) != 0; });
    wait_until([&] { return word(port, "rounds") > rounds + 1000; });
    seen = word(port, "seen_patch");
    if (savestate(port, "save", 2) && savestate(port, "load", 2)) after_load = word(port, "patch_word");
  });
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_NE(0u, rounds) << report(r);
  EXPECT_EQ(kPatchOriginal, seen) << report(r);
  EXPECT_EQ(kPatchOriginal, after_load) << report(r);
  char line[200];
  std::snprintf(line, sizeof line,
                "kestrom: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                fp.c_str(), probe_.symbol("patch_word") + 1);
  EXPECT_NE(std::string::npos, r.result.err.find(line)) << report(r);
  EXPECT_EQ(std::string::npos, r.result.out.find("applied mod plan")) << report(r);
  EXPECT_EQ(std::string::npos, (r.result.out + r.result.err).find("after savestate restore")) << report(r);
}

// A state saved after the entry step and loaded into a fresh process before
// its game reaches the entry point passes the lenient check (memory already
// holds the patched bytes) and the writes go in again.
TEST_F(ModRuntimeRun, AStateLoadedIntoAFreshProcessGetsTheWritesAgain) {
  const std::string fp = legacy_patch("78563412");
  const ChildRun first = run([&](int port) {
    if (wait_until([&] { return word(port, "seen_patch") == kPatched; })) savestate(port, "save", 1);
  });
  ASSERT_TRUE(first.up) << report(first);
  ASSERT_NE(std::string::npos, first.result.out.find("kestrom: applied mod plan " + fp)) << report(first);

  uint32_t seen = 0;
  const ChildRun second = run(
      [&](int port) { wait_until([&] { return (seen = word(port, "seen_patch")) == kPatched; }); },
      {{"PSX_LOAD_SLOT", "1"}});
  ASSERT_TRUE(second.up) << report(second);
  EXPECT_EQ(kPatched, seen) << report(second);
  EXPECT_NE(std::string::npos,
            second.result.out.find("kestrom: reapplied mod plan " + fp + " after savestate restore\n"))
      << report(second);
  // The entry step never ran in the second process.
  EXPECT_EQ(std::string::npos, second.result.out.find("kestrom: applied mod plan")) << report(second);
}

// A write into the executable's bytes on the disc and an overlay across a
// sector boundary of the file reach the guest through the CD-ROM.
TEST_F(ModRuntimeRun, DiscPatchesChangeWhatTheGuestReadsFromTheDisc) {
  const uint64_t word_at = user_offset_of(probe_.symbol("disc_word"));
  const uint64_t span_at = user_offset_of(probe_.symbol("span"));
  const uint64_t boundary = (span_at / 2048 + 1) * 2048;
  ASSERT_LT(boundary + 8, span_at + 4096);
  const std::string payload = "OVERLAY!";
  ASSERT_TRUE(kestrom_write_file((dir_.path() / "payload.bin").string(), payload));
  write_package("disctest",
                "format_version = 4\nid = \"disctest\"\nversion = \"1.0.0\"\nname = \"Disc test\"\n"
                "[[target]]\ngame_id = \"" +
                    std::string(kGameId) + "\"\ndisc_sha256 = \"" + disc_sha_ +
                    "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                    "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
                    std::to_string(word_at) +
                    "\nexpected = \"0df0ad0b\"\nreplace = \"efbeadde\"\n"
                    "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
                    std::to_string(boundary - 3) + "\nfile = \"payload.bin\"\nsha256 = \"" +
                    sha256sum((dir_.path() / "payload.bin").string()) + "\"\n");
  fs::copy_file(dir_.path() / "payload.bin", package_dir("disctest") / "payload.bin");

  uint32_t seen = 0;
  std::vector<uint8_t> span;
  const ChildRun r = run([&](int port) {
    if (wait_until([&] { return (seen = word(port, "seen_disc")) == kPatched; }))
      span = debug_test_read_ram(port, probe_.symbol("span") + static_cast<uint32_t>(boundary - 3 - span_at), 8);
  });
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_EQ(kPatched, seen) << report(r);
  EXPECT_EQ(payload, std::string(span.begin(), span.end())) << report(r);
  EXPECT_NE(std::string::npos, r.result.out.find("kestrom: applied mod plan ")) << report(r);
  EXPECT_EQ(std::string::npos, r.result.err.find("rejected")) << report(r);
}

// A package whose feature asks for the built-in fast-loading plugin with a
// multiplier of 8: start-up activates it after the commit and reports what it
// selected; with the feature off nothing is selected.
TEST_F(ModRuntimeRun, AFastLoadingFeatureSelectsLoadAcceleration) {
  for (const bool on : {true, false}) {
    write_package("psx.enhancement.fast-loading",
                  "format_version = 5\nid = \"psx.enhancement.fast-loading\"\nversion = \"1.0.0\"\nname = \"Fast\"\n"
                  "[[target]]\ngame_id = \"" +
                      std::string(kGameId) + "\"\n[[feature]]\nid = \"fast-loading\"\nname = \"Fast loading\"\n" +
                      "default_enabled = " + (on ? "true" : "false") +
                      "\n[[option]]\nfeature = \"fast-loading\"\nid = \"multiplier\"\nlabel = \"Multiplier\"\n"
                      "type = \"integer\"\nmin = 1\nmax = 16\ndefault = 8\n"
                      "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\n");
    const ChildRun r = run([](int) {});
    ASSERT_TRUE(r.up) << report(r);
    const bool selected = r.result.out.find("kestrom: mod selected 8x load acceleration (0 release frames)\n") !=
                          std::string::npos;
    EXPECT_EQ(on, selected) << "feature " << (on ? "on" : "off") << "\n" << report(r);
    EXPECT_EQ(std::string::npos, r.result.err.find("mods unavailable")) << report(r);
  }
}

// The precise-geometry plugin runs before the machine is set up; its switches
// are still on when the set-up applies the video switches.
TEST_F(ModRuntimeRun, ThePgxpPluginsSwitchesSurviveTheMachineSetUp) {
  write_package("psx.enhancement.pgxp",
                "format_version = 5\nid = \"psx.enhancement.pgxp\"\nversion = \"1.0.0\"\nname = \"PGXP\"\n"
                "[[target]]\ngame_id = \"" +
                    std::string(kGameId) +
                    "\"\n[[feature]]\nid = \"pgxp\"\nname = \"PGXP\"\ndefault_enabled = true\n"
                    "[[plugin]]\nfeature = \"pgxp\"\nid = \"psx.pgxp\"\n");
  const ChildRun r = run([](int) {});
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_NE(std::string::npos, r.result.out.find("kestrom: geometry correction on, perspective texturing on"))
      << report(r);
}

// A program folder whose "mods" cannot be a folder (a file holds the name),
// and no mod at all: the game starts and runs, and nothing is said.
TEST_F(ModRuntimeRun, AModsFolderThatCannotBeWrittenStopsNoStart) {
  ASSERT_TRUE(kestrom_write_file(dir_.file("mods"), std::string("a file")));
  const ChildRun r = run_past_30_frames();
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_TRUE(r.ran_on) << report(r);
  EXPECT_EQ(0, r.result.exit_code) << report(r);
  EXPECT_EQ(std::string::npos, r.result.err.find("mods")) << report(r);
}

// A selected mod whose choices cannot be saved is applied all the same, and
// the user is told the choices were not kept.
TEST_F(ModRuntimeRun, ASelectedModIsAppliedWhenItsChoicesCannotBeSaved) {
  const std::string fp = legacy_patch("78563412");
  const std::string mods = (dir_.path() / "mods").string();
  if (!set_immutable(mods, true)) GTEST_SKIP() << "no right to make a folder immutable here";
  uint32_t seen = 0;
  const ChildRun r = run([&](int port) { wait_until([&] { return (seen = word(port, "seen_patch")) == kPatched; }); });
  set_immutable(mods, false);
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_EQ(kPatched, seen) << report(r);
  EXPECT_NE(std::string::npos, r.result.out.find("kestrom: applied mod plan " + fp + "\n")) << report(r);
  const std::string state = (dir_.path() / "mods" / "state.toml").string();
  EXPECT_NE(std::string::npos,
            r.result.err.find("mods: selections not saved: " + state + ": cannot create a temporary file beside " +
                              state + ": " + std::strerror(EPERM) + "\n"))
      << report(r);
  std::vector<uint8_t> kept;
  ASSERT_TRUE(kestrom_read_file(state, &kept));
  EXPECT_EQ(0u, std::string(kept.begin(), kept.end()).find(kStateMarker));
  EXPECT_EQ(0, r.result.exit_code) << report(r);
}

// A write whose target is neither RAM nor the scratchpad (the boot ROM, past
// the scratchpad, past RAM's mirrors) would write nothing: resolving the plan
// refuses it, naming the package, the address and the reason, and the game
// is not started with half its mod.
TEST_F(ModRuntimeRun, AWriteOutsideRamAndScratchpadIsRefusedAtStartUp) {
  for (const uint32_t address : {0xBFC00100u, 0x1F900000u, 0x00A00000u}) {
    SCOPED_TRACE(hex(address));
    write_package("modtest", "format_version = 1\nid = \"modtest\"\nversion = \"1.0.0\"\nname = \"Mod test\"\n"
                             "[[target]]\ngame_id = \"" +
                                 std::string(kGameId) + "\"\n[[patch]]\ntarget = \"main_exe\"\naddress = " +
                                 std::to_string(address) + "\nexpected = \"00\"\nreplace = \"01\"\n");
    ASSERT_TRUE(kestrom_write_file(dir_.file("mods/state.toml"),
                                   "format_version = 1\n[[package]]\nid = \"modtest\"\nenabled = true\n"));
    const PlatProcessResult r = run_kestrom_at(
        program_, {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom"), "--game", dir_.file("game.toml")},
        {}, dir_.path());
    EXPECT_EQ(1, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kestrom: cannot launch with selected mods: modtest/legacy: main_exe "
                                            "write at 0x" +
                                            hex(address) +
                                            " is outside RAM and scratchpad; nothing would be written there\n"))
        << r.err;
  }
}

// Started with a disc and no game configuration, the game's entry point is
// unknown: a plan with a write is said not to be applied and the guest runs
// unpatched; with nothing selected nothing is said.
TEST_F(ModRuntimeRun, WithoutAGameConfigurationAPlanIsSaidNotToApply) {
  const std::string kLine = "kestrom: mods: not applied: no game configuration (entry point unknown)\n";
  fs::remove(dir_.file("game.toml"));  // the program would find it beside itself
  write_package("anygame", "format_version = 1\nid = \"anygame\"\nversion = \"1.0.0\"\nname = \"Any game\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[patch]]\ntarget = \"main_exe\"\naddress = " +
                               std::to_string(probe_.symbol("patch_word")) +
                               "\nexpected = \"78563412\"\nreplace = \"efbeadde\"\n");
  for (const bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    ASSERT_TRUE(kestrom_write_file(dir_.file("mods/state.toml"),
                                   "format_version = 1\n[[package]]\nid = \"anygame\"\nenabled = " +
                                       std::string(selected ? "true" : "false") + "\n"));
    uint32_t rounds = 0, seen = 0;
    const ChildRun r = run(
        [&](int port) {
          wait_until([&] { return (rounds = word(port, "rounds")) != 0; });
          wait_until([&] { return word(port, "rounds") > rounds + 1000; });
          seen = word(port, "seen_patch");
        },
        {}, {"--disc", disc_});
    ASSERT_TRUE(r.up) << report(r);
    EXPECT_NE(0u, rounds) << report(r);
    EXPECT_EQ(kPatchOriginal, seen) << report(r);
    EXPECT_EQ(selected, r.result.err.find(kLine) != std::string::npos) << report(r);
    EXPECT_EQ(std::string::npos, r.result.out.find("applied mod plan")) << report(r);
  }
}

// Files of 10,000 nested arrays where start-up reads TOML (a manifest in the
// store, a translation table, state.toml) are refused by name and the game
// runs; the files stay as they were.
TEST_F(ModRuntimeRun, DeeplyNestedFilesAreRefusedAndTheGameRuns) {
  const std::string deep = "x = " + std::string(10000, '[') + "\n";
  write_package("deep", deep);
  ASSERT_TRUE(kestrom_write_file(dir_.file(".gitignore"), std::string()));
  fs::create_directories(dir_.path() / "translations");
  ASSERT_TRUE(kestrom_write_file(dir_.file("translations/deep.toml"), deep));
  ASSERT_TRUE(kestrom_write_file(dir_.file("mods/state.toml"), deep));
  const ChildRun r = run_past_30_frames();
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_TRUE(r.ran_on) << report(r);
  EXPECT_EQ(0, r.result.exit_code) << report(r);
  EXPECT_NE(std::string::npos,
            r.result.err.find("kestrom: mods unavailable: " + dir_.file("mods/state.toml") + ": nested too deeply\n"))
      << report(r);
  EXPECT_NE(std::string::npos,
            r.result.err.find("[xlate] " + dir_.file("translations/deep.toml") + ": nested too deeply (file left out)\n"))
      << report(r);
  std::vector<uint8_t> kept;
  ASSERT_TRUE(kestrom_read_file(dir_.file("mods/state.toml"), &kept));
  EXPECT_EQ(deep, std::string(kept.begin(), kept.end()));
}

// A legacy package's derived disc, made with `xdelta3 -e` from the stock .bin
// to the changed one. Mounted, the derived disc still has both tracks (the
// boot ROM's GetTN), and the game runs patched; from the CHD of the same
// stock disc likewise; a cached image that was zeroed is rebuilt.
void ModRuntimeRun::check_derived_disc(const DerivedSource& s) {
  Elf32Image rom;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("disc_boot", "elf"), &rom, &error)) << error;
  fs::create_directories(package_dir("derived"));
  const std::string delta = (package_dir("derived") / "disc.vcdiff").string();
  ASSERT_EQ(0, std::system(("xdelta3 -e -f -s '" + s.bin + "' '" + s.changed + "' '" + delta + "'").c_str()));
  write_package("derived", "format_version = 1\nid = \"derived\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
                              "[[target]]\ngame_id = \"" +
                                  s.game_id + "\"\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                                  sha256sum(delta) + "\"\noutput_size = " + std::to_string(fs::file_size(s.changed)) +
                                  "\noutput_sha256 = \"" + sha256sum(s.changed) + "\"\n");
  ASSERT_TRUE(kestrom_write_file(dir_.file("mods/state.toml"),
                                 std::string("format_version = 1\n[[package]]\nid = \"derived\"\nenabled = true\n")));

  struct Seen {
    uint32_t patch = 0;
    int last_track = 0;
  };
  const auto boot = [&](const std::string& disc, Seen* seen) {
    return run(
        [&](int port) {
          wait_until([&] { return (seen->patch = ram_word(port, s.word_at)) == s.patched; });
          const std::vector<uint8_t> info = debug_test_read_ram(port, rom.symbol("boot_info"), 28);
          seen->last_track = info.size() == 28 ? info[25] : -1;
        },
        {}, s.game(disc));
  };
  const fs::path cache = dir_.path() / "mods" / "cache";

  Seen from_cue;
  const ChildRun first = boot(s.cue, &from_cue);
  ASSERT_TRUE(first.up) << report(first);
  EXPECT_EQ(s.patched, from_cue.patch) << report(first);
  EXPECT_EQ(2, from_cue.last_track) << report(first);
  EXPECT_NE(std::string::npos, first.result.out.find("; mounting private mod cache " + cache.string() + "/"))
      << report(first);

  // The CHD of the same disc, with no image cached yet.
  fs::remove_all(cache);
  Seen from_chd;
  const ChildRun second = boot(s.chd, &from_chd);
  ASSERT_TRUE(second.up) << report(second);
  EXPECT_EQ(s.patched, from_chd.patch) << report(second);
  EXPECT_EQ(2, from_chd.last_track) << report(second);

  // The cached image zeroed: it is built again before it is mounted.
  fs::path image;
  for (const auto& entry : fs::directory_iterator(cache))
    if (entry.path().extension() == ".bin") image = entry.path();
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(kestrom_write_file(image.string(), std::vector<uint8_t>(fs::file_size(s.changed), 0)));
  Seen rebuilt;
  const ChildRun third = boot(s.chd, &rebuilt);
  ASSERT_TRUE(third.up) << report(third);
  EXPECT_NE(std::string::npos, third.result.out.find("kestrom: derived disc cache " + image.string() +
                                                     " does not match its recorded digest; rebuilding\n"))
      << report(third);
  EXPECT_EQ(s.patched, rebuilt.patch) << report(third);
  EXPECT_EQ(sha256sum(s.changed), sha256sum(image.string()));
}

// Our probe's disc, made here: patch_word becomes kPatched.
TEST_F(ModRuntimeRun, ADerivedDiscKeepsItsAudioTrackComesFromACompressedSourceAndIsRebuiltWhenCorrupt) {
  const cdimg::Image stock = two_track_image(volume_, "two.bin");
  ASSERT_TRUE(kestrom_write_file(dir_.file("two.bin"), stock.bin));
  ASSERT_TRUE(kestrom_write_file(dir_.file("two.cue"), stock.cue));
  std::vector<uint8_t> changed_volume = volume_;
  const uint64_t at = user_offset_of(probe_.symbol("patch_word"));
  const uint8_t patched[4] = {0xEF, 0xBE, 0xAD, 0xDE};
  ASSERT_EQ(changed_volume[at], 0x78);  // the stock word, 0x12345678, little-endian
  std::copy(patched, patched + 4, changed_volume.begin() + static_cast<std::ptrdiff_t>(at));
  ASSERT_TRUE(kestrom_write_file(dir_.file("changed.bin"), two_track_image(changed_volume, "two.bin").bin));
  ASSERT_EQ(0, std::system(("chdman createcd -f -i '" + dir_.file("two.cue") + "' -o '" + dir_.file("two.chd") +
                            "' > /dev/null 2>&1")
                               .c_str()));
  DerivedSource s{dir_.file("two.bin"), dir_.file("two.cue"), dir_.file("two.chd"), dir_.file("changed.bin"),
                  probe_.symbol("patch_word"), kPatched, kGameId, nullptr};
  s.game = [&](const std::string& disc) -> std::vector<std::string> {
    const std::string game = "[game]\nname = \"Mod Test\"\nid = \"" + std::string(kGameId) + "\"\nexe = \"" +
                             kestrom_fixture_path("mod_probe", "exe") + "\"\ndiscs = [\"" + disc +
                             "\"]\nentry_pc = \"" + hex(probe_.entry) + "\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
    EXPECT_TRUE(kestrom_write_file(dir_.file("game.toml"), game));
    return {"--game", dir_.file("game.toml")};
  };
  check_derived_disc(s);
}

// The demo disc (its own cue sheet and CHD): the first colour of the demo's
// face table, in the executable's image, becomes 0x00ABCDEF. The changed
// .bin is the demo's with those four bytes replaced in the sector that holds
// them (the drive reads user data; nothing checks the sector's ECC here).
TEST_F(ModRuntimeRun, TheDemoDiscsDerivedDiscKeepsItsAudioTrackFromCueAndChdAndIsRebuiltWhenCorrupt) {
  const std::string bin = kestrom_fixture_path("demo_disc", "bin");
  if (!fs::exists(kestrom_fixture_path("demo_disc", "chd"))) GTEST_SKIP() << "no demo disc CHD in this build";
  Elf32Image demo;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("demo_exe", "elf"), &demo, &error)) << error;
  std::vector<uint8_t> exe, image;
  ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("demo_exe", "exe"), &exe));
  ASSERT_TRUE(kestrom_read_file(bin, &image));
  const uint32_t word_at = demo.symbol("face_colour");
  ASSERT_NE(0u, word_at);
  // The executable's first sector in the image, then the word's place in its
  // run of 2,352-byte sectors (24 bytes of header and subheader first).
  const auto header = std::search(image.begin(), image.end(), exe.begin(), exe.begin() + 2048);
  ASSERT_NE(image.end(), header);
  const uint32_t t_addr = exe[0x18] | exe[0x19] << 8 | exe[0x1A] << 16 | (uint32_t)exe[0x1B] << 24;
  const uint64_t user = 2048 + (word_at - t_addr);
  const uint64_t raw = static_cast<uint64_t>(header - image.begin()) + user / 2048 * 2352 + user % 2048;
  ASSERT_LE(user % 2048, 2044u) << "the word lies in one sector";
  ASSERT_EQ(0x3050E0u, image[raw] | image[raw + 1] << 8 | image[raw + 2] << 16 | (uint32_t)image[raw + 3] << 24);
  const uint8_t patched[4] = {0xEF, 0xCD, 0xAB, 0x00};
  std::copy(patched, patched + 4, image.begin() + static_cast<std::ptrdiff_t>(raw));
  ASSERT_TRUE(kestrom_write_file(dir_.file("changed.bin"), image));
  const DerivedSource s{bin,
                        kestrom_fixture_path("demo_disc", "cue"),
                        kestrom_fixture_path("demo_disc", "chd"),
                        dir_.file("changed.bin"),
                        word_at,
                        0x00ABCDEFu,
                        "KSTM-00001",
                        [](const std::string& disc) -> std::vector<std::string> {
                          return {"--game", kestrom_fixture_path("demo_game", "toml"), "--disc", disc};
                        }};
  check_derived_disc(s);
}

}  // namespace
