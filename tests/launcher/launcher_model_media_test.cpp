// The chosen image, the disc list, the BIOS choice and the PLAY gate of the
// launcher model, on files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model_media.h"
#include "launcher/lm_common.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Tests build a LauncherModel, drive it through the image, disc and BIOS calls and read its fields
// back. Host checks are function pointers on the model, so verify_with_verdict and verify_bios
// answer in the host's place and decide which branch the model takes. Two kinds of state outlive a
// model: the globals behind verify_with_verdict, and the rom.cfg, disc.cfg and bios.cfg sidecars
// beside the test binary. The fixture deletes the sidecars before and after a test; a test that
// changes the globals or the working folder puts them back itself.
class LauncherMedia : public testing::Test {
 protected:
  // The name may hold folders, as in "sub/Game.cue", because missing parents are created first.
  // Size 0 gives a file that exists but is empty. The stream is a temporary, so it is flushed and
  // closed before the path is returned.
  std::string put(const std::string& name, size_t size, char fill = 'x') {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
    return p.string();
  }

  // Only builds the name. Use it for files that must stay absent or that the test writes itself.
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  // Sidecars go beside the running program: this test's own binary.
  static fs::path exe_dir() {
    // With an error code read_symlink does not throw; on failure it returns an empty path, and the
    // sidecar names would then be relative to the working folder.
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
  }
  // The same clean-up runs first because a run that was killed skips TearDown and leaves its
  // sidecars beside the binary, where this test would find them.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    std::error_code ec;
    // Removing an absent file through the error-code form is no failure, so tests that wrote no
    // sidecar need no special case.
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(exe_dir() / name, ec);
  }

  // A PlayStation model: disc media verified by the host.
  std::unique_ptr<LauncherModel> psx_model() {
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfilePsx;
    // -1 is no index into the disc list: a new model has no disc selected, not disc 0.
    m->disc_selected = -1;
    return m;
  }

  // GoogleTest makes a new fixture object for each test, so no two tests share this folder object.
  TempDir dir_;
};

// The host's disc check, answering with the verdict the test sets.
int g_verdict = 1;
// What the callback returns: 1 for a check that ran, 0 for one that failed. It is separate from
// the verdict, so a failing call can still fill in a good-looking result.
int g_verify_result = 1;
// This callback type has no user pointer, which is why the answers come from globals.
int verify_with_verdict(const char*, CorvaneLauncherCDiscVerify* out) {
  out->verdict = g_verdict;
  out->accepted = 1;
  // Filled in even when the call is about to report failure, so that a test can see the model
  // throw it away.
  std::strcpy(out->serial, "SLUS-00001");
  return g_verify_result;
}

// PLAY needs verdict 1 or 2, an image whose size is known and not zero, and no running job. The
// verdict is stored even when one of the other conditions keeps PLAY off.
TEST_F(LauncherMedia, PlayGateFollowsTheDiscVerdict) {
  const std::string disc = put("game.bin", 4096);
  const std::string empty = put("empty.bin", 0);
  // The last two columns are the expected PLAY answer and the verdict left in the model. They
  // differ on purpose: an empty file keeps its verdict 1 but cannot be played, while a failed
  // callback turns the same 1 into 3.
  const struct {
    const char* what;
    int verdict;
    int callback_result;
    bool empty_file;
    bool job_running;
    int play;
    int verdict_after;
  } rows[] = {
      {"verdict 1", 1, 1, false, false, 1, 1},
      {"verdict 2", 2, 1, false, false, 1, 2},
      {"verdict 0", 0, 1, false, false, 0, 0},
      {"verdict 3", 3, 1, false, false, 0, 3},
      {"size unknown", 1, 1, true, false, 0, 1},
      {"job running", 1, 1, false, true, 0, 1},
      {"verifier fails", 1, 0, false, false, 0, 3},
  };
  for (const auto& row : rows) {
    auto m = psx_model();
    m->verify_disc = verify_with_verdict;
    // Both globals must be set before launcher_model_set_rom, because choosing the image is what
    // runs the verifier.
    g_verdict = row.verdict;
    g_verify_result = row.callback_result;
    m->job_running = row.job_running;
    launcher_model_set_rom(m.get(), row.empty_file ? empty.c_str() : disc.c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), row.play) << row.what;
    EXPECT_EQ(m->disc_verify.verdict, row.verdict_after) << row.what;
  }
  // A verifier that fails leaves nothing accepted.
  auto m = psx_model();
  m->verify_disc = verify_with_verdict;
  g_verify_result = 0;
  launcher_model_set_rom(m.get(), disc.c_str());
  EXPECT_EQ(m->disc_verify.accepted, 0);
  EXPECT_STREQ(m->disc_verify.serial, "");
  // The global outlives this test, so the success value is put back.
  g_verify_result = 1;
}

// With verify_disc left null the model fills in disc_verify itself: accepted, verdict 1, and the
// region taken from the model.
TEST_F(LauncherMedia, WithoutAnyVerifierTheImageIsTakenAsItIs) {
  const std::string disc = put("game.bin", 4096);
  auto m = psx_model();
  m->region = "PAL";
  launcher_model_set_rom(m.get(), disc.c_str());
  EXPECT_STREQ(m->disc_verify.serial, "VRKO-60731");
  EXPECT_STREQ(m->disc_verify.region, "PAL");
  EXPECT_EQ(m->disc_verify.accepted, 1);
  EXPECT_EQ(m->disc_verify.verdict, 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
  // An empty path takes the choice back. The verdict returns to 0 and the texts to their
  // placeholders, which closes PLAY again.
  launcher_model_set_rom(m.get(), "");
  EXPECT_EQ(m->disc_verify.verdict, 0);
  EXPECT_STREQ(m->image_name, "(none)");
  EXPECT_STREQ(m->image_size_text, "--");
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

TEST_F(LauncherMedia, ACueShowsItsOwnSizeAndName) {
  put("Game.bin", 3 * 1048576);
  const std::string cue = put("sub/Game.cue", 100);
  auto m = psx_model();
  launcher_model_set_rom(m.get(), cue.c_str());
  EXPECT_STREQ(m->image_size_text, "0.00 MB (0 Mbit)");  // 100 bytes, not the 3 MiB track
  EXPECT_STREQ(m->image_name, "Game.cue");
  // 3,670,016 bytes. The text counts 1,048,576 bytes as one MB, giving 3.50, and eight bits to the
  // byte, giving 28 Mbit.
  const std::string big = put("big.bin", 3 * 1048576 + 524288);
  launcher_model_set_rom(m.get(), big.c_str());
  EXPECT_STREQ(m->image_size_text, "3.50 MB (28 Mbit)");
  // The backslash ends a folder name here too, though the test runs on a system with forward
  // slashes. The file does not exist, so the size is unknown while the name still shows.
  launcher_model_set_rom(m.get(), "C:\\games\\win.cue");
  EXPECT_STREQ(m->image_name, "win.cue");
  EXPECT_STREQ(m->image_size_text, "--");
}

TEST_F(LauncherMedia, ImagesSelectTheirDiscOrBecomeTheSelectedDiscsPath) {
  const std::string one = put("Game (Disc 1).bin", 64);
  const std::string two = put("Game (Disc 2).bin", 64);
  // The entries cover both halves of the fallbacks: the first has a path but no label, the second
  // a label but no path until the test sets one.
  const disc_entry entries[] = {{1, nullptr, one.c_str()}, {2, "Second", nullptr}};
  auto m = psx_model();
  m->disc_entries = entries;
  m->disc_count = 2;
  // The stem matches disc 2's user path whatever the folder and case.
  launcher_model_set_disc_path(m.get(), 1, two.c_str());
  // Folder, letter case and extension all differ from the stored path; only the stem "Game (Disc
  // 2)" has to agree.
  launcher_model_set_rom(m.get(), path("other/game (disc 2).CUE").c_str());
  EXPECT_EQ(m->disc_selected, 1);
  // disc_selected is an index from 0, while disc_number is the number held by the entry, so index
  // 1 goes with disc 2.
  EXPECT_EQ(m->settings.disc_number, 2);
  // An image no entry names becomes the selected disc's user path.
  const std::string stray = put("stray.bin", 64);
  launcher_model_select_disc(m.get(), 0);
  EXPECT_EQ(m->disc_selected, 0);
  // Disc 0 has no user path yet, so selecting it falls back to the entry's own path.
  EXPECT_STREQ(m->image_path, one.c_str());
  launcher_model_set_rom(m.get(), stray.c_str());
  EXPECT_EQ(m->disc_selected, 0);
  // The user path now wins over the path in the entry, and the selection has not moved.
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 0), stray.c_str());
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second");
  // The suggested name still comes from the entry's path, not from stray.bin, which replaced it.
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 0), "Game (Disc 1).bin");
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
  // Index 2 is one past the list: it gives number 0 and an empty path instead of reading beyond
  // the entries.
  EXPECT_EQ(launcher_model_disc_number(m.get(), 2), 0);
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 2), "");
}

// Disc 0 has a file and disc 1 has no path. The search works out the second name by raising the
// disc number in the first and takes it only if that file exists.
TEST_F(LauncherMedia, AutofillFindsMissingDiscsBesideAPresentOne) {
  std::string at_511 = dir_.path().string() + "/";
  std::string at_512 = at_511;
  // Nested folders bring the two paths to exactly 511 and 512 characters.
  auto deep = [&](std::string base, size_t total) {
    while (total - base.size() > 200) base += std::string(150, 'd') + "/";
    // The loop stops with 50 to 200 characters left, so this 10-character tail fits and the file
    // name stays below the usual limit of 255 bytes.
    const std::string tail = "Disc 1.bin";
    // The padding makes up the rest. From a base of 20 to a total of 511: two folders of 151
    // characters bring it to 322, then 179 letters and the tail of 10 reach 511.
    base += std::string(total - base.size() - tail.size(), 'n') + tail;
    return base;
  };
  // 511 characters and the closing zero fill 512 bytes, the longest path accepted; one more must
  // be refused, not cut short. The folders a and b keep the two cases apart.
  at_511 = deep(at_511 + "a/", 511);
  at_512 = deep(at_512 + "b/", 512);
  // "Game (Disc 22).cue" exists because changing just the 1 of 12 into a 2 would produce that name
  // and a false match. In the long rows the last five characters, "1.bin", are swapped for
  // "2.bin", so the length stays the same.
  const struct {
    const char* what;
    std::string present;
    std::string sibling;  // the file that exists beside it
    int found;
  } rows[] = {
      {"Disc 1 -> Disc 2", path("Game (Disc 1).cue"), path("Game (Disc 2).cue"), 1},
      {"disc 12 is not disc 1", path("Game (Disc 12).cue"), path("Game (Disc 22).cue"), 0},
      {"CD1 -> CD2", path("GameCD1.bin"), path("GameCD2.bin"), 1},
      {"lower-case disc keeps its letters", path("game disc 1.bin"), path("game disc 2.bin"), 1},
      {"511 characters", at_511, at_511.substr(0, at_511.size() - 5) + "2.bin", 1},
      {"512 characters", at_512, at_512.substr(0, at_512.size() - 5) + "2.bin", 0},
  };
  for (const auto& row : rows) {
    for (const std::string& p : {row.present, row.sibling}) {
      fs::create_directories(fs::path(p).parent_path());
      std::ofstream(p) << "x";
    }
    // The entries hold bare pointers into the row's strings, which outlive the model made in this
    // pass.
    const disc_entry entries[] = {{0, nullptr, row.present.c_str()}, {0, nullptr, nullptr}};
    auto m = psx_model();
    m->disc_entries = entries;
    m->disc_count = 2;
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), row.found) << row.what;
    EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 1)), row.found ? row.sibling : "") << row.what;
    // Both files go before the next row, so a row can only find its own sibling.
    fs::remove(row.present);
    fs::remove(row.sibling);
  }
}

// The file is 1,536 bytes long but the expected hashes cover its last 1,024, so hashing the whole
// file would match neither.
TEST_F(LauncherMedia, CartridgeImagesAreHashedAfterTheirCopierHeader) {
  // 512 header bytes, then 1,024 bytes of (i * 7) mod 256; CRC-32 and SHA-1
  // of those 1,024 bytes from zlib and sha1sum.
  std::string data(512, '\xEE');
  for (int i = 0; i < 1024; ++i) data += static_cast<char>((i * 7) & 0xFF);
  const std::string rom = path("game.sfc");
  std::ofstream(rom, std::ios::binary) << data;
  // The first hash is a deliberate miss, so the search must go on to the second. That one is in
  // capitals while the model's text is in small letters, so the comparison has to ignore case.
  const char* sha1s[] = {"0000000000000000000000000000000000000000", "64CAC4C1A5D413C9431A0C165FEEBC47BEEC2809"};
  auto m = std::make_unique<LauncherModel>();
  m->profile = &kSystemProfileSnes;
  m->has_expected_crc32 = 1;
  m->expected_crc32 = 0x28D29E67u;
  m->sha1_list = sha1s;
  m->sha1_count = 2;
  launcher_model_set_rom(m.get(), rom.c_str());
  EXPECT_EQ(m->crc_match, 1);
  EXPECT_EQ(m->sha1_match, 1);
  EXPECT_STREQ(m->image_sha1, "64cac4c1a5d413c9431a0c165feebc47beec2809");
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
  // The CRC-32 is now off by one while the SHA-1 list still matches: a good SHA-1 does not make up
  // for a wrong CRC-32.
  m->expected_crc32 = 0x28D29E66u;
  // Choosing the same file again makes the model compare it with the new expected value.
  launcher_model_set_rom(m.get(), rom.c_str());
  EXPECT_EQ(m->crc_match, 0);
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

TEST_F(LauncherMedia, ATwoDiscSetWritesBothPathsInSetOrder) {
  const std::string one = put("Disc 1.bin", 64);
  const std::string two = put("Disc 2.bin", 64);
  const disc_entry entries[] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
  auto m = psx_model();
  m->disc_entries = entries;
  m->disc_count = 2;
  // Only the folder is created. The program named here need not exist for a sidecar to be written
  // beside it.
  const std::string relaunch = path("relaunch/game");
  fs::create_directories(dir_.path() / "relaunch");
  std::strcpy(m->relaunch_exe, relaunch.c_str());
  struct Seen {
    std::vector<std::string> paths;
  } seen;
  m->host_user_data = &seen;
  // A lambda without captures converts to the plain function pointer the model holds, so the
  // results travel through host_user_data.
  m->persist_disc_set = [](void* user, const char* const* paths, int32_t count, const char*) {
    for (int i = 0; i < count; ++i) static_cast<Seen*>(user)->paths.push_back(paths[i]);
    return 1;
  };
  // Disc 2 is the chosen image, so rom.cfg must name it, while disc.cfg still lists disc 1 first.
  launcher_model_set_rom(m.get(), two.c_str());
  const fs::path cwd = fs::current_path();
  // The working folder becomes the temporary one, so a sidecar written by a relative name would
  // show up there and fail the checks below.
  fs::current_path(dir_.path());
  lm_persist_setup_sidecars(m.get());
  fs::current_path(cwd);
  // A missing file reads as an empty string, so a sidecar that was not written fails the
  // comparison without an error of its own.
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Beside the program and the rebuilt one, where start-up reads them; never
  // in the working folder.
  EXPECT_EQ(read(exe_dir() / "disc.cfg"), one + "\n" + two + "\n");
  EXPECT_EQ(read(dir_.path() / "relaunch" / "disc.cfg"), one + "\n" + two + "\n");
  EXPECT_EQ(read(exe_dir() / "rom.cfg"), two + "\n");
  EXPECT_FALSE(fs::exists(exe_dir() / "bios.cfg"));
  for (const char* name : {"disc.cfg", "rom.cfg", "bios.cfg"}) EXPECT_FALSE(fs::exists(dir_.path() / name)) << name;
  EXPECT_EQ(seen.paths, (std::vector<std::string>{one, two}));
}

// The host's BIOS check: "good.bin" is usable, "retail.bin" needs a rebuild,
// anything else is refused; "" is the built-in BIOS.
int verify_bios(const char* path, CorvaneLauncherCBiosVerify* out, LauncherModel*) {
  // For "" rfind finds nothing and returns npos; adding 1 wraps it to 0, so the name is empty too.
  const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
  out->ok = name.empty() || name == "good.bin";
  out->needs_regeneration = name == "retail.bin";
  std::strcpy(out->message, name.empty() ? "" : name == "good.bin" ? "Good BIOS." : "Not this one.");
  // The check itself succeeded even for a refused file; the refusal is carried by ok and the
  // message.
  return 1;
}

TEST_F(LauncherMedia, BiosChoiceFlows) {
  const std::string good = put("good.bin", 16);
  const std::string retail = put("retail.bin", 16);
  const std::string bad = put("bad.bin", 16);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  auto m = psx_model();
  // With selection off the request leaves the setting alone.
  launcher_model_request_bios_path(m.get(), good.c_str());  // not selectable: status only
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_EQ(m->bios_ok, 1);
  m->bios_selectable = 1;
  m->verify_bios = verify_bios;
  launcher_model_refresh_bios_status(m.get());
  // The empty path is accepted with an empty message, so the model supplies this text.
  EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
  launcher_model_request_bios_path(m.get(), good.c_str());
  EXPECT_STREQ(m->settings.bios_path, good.c_str());
  EXPECT_STREQ(m->bios_status, "Good BIOS.");
  launcher_model_request_bios_path(m.get(), bad.c_str());
  // A refused file changes only the status text; the BIOS in use stays.
  EXPECT_STREQ(m->settings.bios_path, good.c_str());
  EXPECT_STREQ(m->bios_status, "Not this one.");
  // A retail BIOS asks first; accepting it without the setup wizard keeps the previous one.
  launcher_model_request_bios_path(m.get(), retail.c_str());
  EXPECT_EQ(m->bios_confirm_open, 1);
  EXPECT_STREQ(m->bios_pending_path, retail.c_str());
  launcher_model_bios_confirm_accept(m.get());
  EXPECT_EQ(m->bios_confirm_open, 0);
  EXPECT_STREQ(m->settings.bios_path, good.c_str());
  EXPECT_STREQ(m->bios_pending_path, "");
  launcher_model_request_bios_path(m.get(), retail.c_str());
  launcher_model_bios_confirm_cancel(m.get());
  EXPECT_STREQ(m->bios_pending_path, "");
  EXPECT_STREQ(m->settings.bios_path, good.c_str());
  // The "not ready to Play" prompt's way out: the built-in BIOS.
  launcher_model_bios_play_prompt(m.get());
  launcher_model_bios_play_use_openbios(m.get());
  EXPECT_EQ(m->bios_play_prompt_open, 0);
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_EQ(m->bios_ok, 1);
  // A BIOS that needs a rebuild blocks PLAY for an accepted disc.
  const std::string disc = put("game.bin", 4096);
  launcher_model_set_rom(m.get(), disc.c_str());
  // Written straight into the settings, because a request for this file would open the question
  // instead of storing it. The refresh that follows is what makes the model check the new path.
  std::strcpy(m->settings.bios_path, retail.c_str());
  launcher_model_refresh_bios_status(m.get());
  EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  fs::current_path(cwd);
}

// A BIOS chosen before any disc is remembered beside the program only, and
// the disc remembered there stays as it was.
TEST_F(LauncherMedia, ChoosingABiosBeforeADiscKeepsTheRememberedDisc) {
  const std::string good = put("good.bin", 16);
  // The remembered disc does not exist; only its bytes matter, and they must survive unchanged
  // when the BIOS choice is saved with no disc chosen.
  const std::string remembered = path("old disc.cue") + "\n";
  { std::ofstream(exe_dir() / "disc.cfg", std::ios::binary) << remembered; }
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  auto m = psx_model();
  m->bios_selectable = 1;
  m->verify_bios = verify_bios;
  launcher_model_request_bios_path(m.get(), good.c_str());
  fs::current_path(cwd);
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(exe_dir() / "bios.cfg"), good + "\n");
  EXPECT_EQ(read(exe_dir() / "disc.cfg"), remembered);
  for (const char* name : {"disc.cfg", "rom.cfg", "bios.cfg"}) EXPECT_FALSE(fs::exists(dir_.path() / name)) << name;
}

// A FIFO named as the disc is not read (a blocking open would wait for a
// writer for ever): it is no disc image, and PLAY stays off.
TEST_F(LauncherMedia, AFifoIsNoDiscImage) {
  const std::string fifo = path("disc.bin");
  // Asserted, since without the FIFO the path would just be missing and the checks below would
  // pass for the wrong reason.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto m = psx_model();
  // This verifier approves whatever it is given, so only the model's own look at the file can keep
  // PLAY off.
  m->verify_disc = [](const char*, CorvaneLauncherCDiscVerify* out) {
    out->verdict = 1;
    out->accepted = 1;
    return 1;
  };
  launcher_model_set_rom(m.get(), fifo.c_str());
  EXPECT_STREQ(m->image_size_text, "--");
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  EXPECT_EQ(lm_opens_for_reading(fifo.c_str()), false);
}

TEST_F(LauncherMedia, NetplayNeedsAVerifiedDiscWithAFingerprint) {
  auto m = psx_model();
  EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 0);
  m->netplay_offered = 1;
  m->image_set = 1;
  m->disc_verify.verdict = 1;
  m->disc_verify.netplay_ok = 1;
  // All conditions but the fingerprint are met here, so its absence alone gives the refusal.
  EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 0);
  std::strcpy(m->disc_verify.fingerprint, "ab12");
  EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 1);
  // Verdict 2 is enough for PLAY but not for netplay, which wants exactly 1.
  m->disc_verify.verdict = 2;
  EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 0);
  // The same fields under the cartridge profile pass, because the disc conditions do not apply to
  // it.
  m->profile = &kSystemProfileSnes;
  EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 1);
}

}  // namespace
