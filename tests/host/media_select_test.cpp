// BIOS and disc selection: path rules, identification, validation texts, the
// disc source order, the launcher's three callbacks and the text image guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "disc/cdrom.h"
#include "host/bios_code_check.h"
#include "host/bios_select.h"
#include "host/disc_select.h"
#include "host/frontend_config.h"
#include "host/launcher_callbacks.h"
#include "host/runtime_paths.h"
#include "tests/disc/disc_identity_fixtures.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Fills a buffer with bytes that can be made again from the seed: seed 1 gives 1, 14, 27 and so
// on, modulo 256. The seed shifts every byte, so images of one size can differ in content without
// being stored as files.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed);
  return v;
}

// Eight digits and the terminator fill the nine bytes. Leading zeros are kept, so 0x1A becomes
// "0000001A", the form the CRC messages are compared with.
std::string hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

class MediaSelect : public testing::Test {
 protected:
  // The selection code keeps its settings in globals, so each test starts from the defaults and
  // sets only what it needs. Headless mode makes the pickers give up with a notice on stderr,
  // which the tests can capture, instead of waiting for a user.
  void SetUp() override {
    frontend_config_reset_defaults();
    g_headless = 1;
  }
  void TearDown() override {
    g_headless = 0;
    frontend_config_reset_defaults();
  }
  // Writes a file below the test's temporary folder and returns its full path. Parent folders are
  // made first, so a name such as "roms/mine.bin" works directly.
  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p.parent_path());
    kestrom_write_file(p.string(), bytes);
    return p.string();
  }
  // A disc image whose SYSTEM.CNF boots `boot` and that holds GAME.EXE.
  std::string iso(const std::string& name, const std::string& boot) {
    // The executable is 4096 filler bytes, enough to be found and read but not to run. `boot` need
    // not name it: LauncherDiscVerify boots "SLUS_999.99" only to put a serial into SYSTEM.CNF.
    std::string exe(4096, 'E');
    return put(name, idfix::boot_volume("TESTDISC", "BOOT = cdrom:\\\\" + boot + ";1\r\n", {{"GAME.EXE", exe}}));
  }
  TempDir dir_;
};

}  // namespace

TEST_F(MediaSelect, BiosPathRules) {
  // Null and empty mean the same here: no BIOS was named, and the result is an empty path.
  EXPECT_EQ(resolve_bios_path(nullptr, nullptr), fs::path());
  EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());
  const std::string mine = put("roms/mine.bin", {1});
  EXPECT_EQ(resolve_bios_path(mine.c_str(), nullptr), fs::path(mine));
  // A missing SCPH1001.BIN finds scph1001.bin of the same model in its folder,
  // but not SCPH-1001.BIN (model token 1001).
  put("bios/scph1001.bin", {2});
  const std::string wanted = (dir_.path() / "bios" / "SCPH1001.BIN").string();
  EXPECT_EQ(resolve_bios_path(wanted.c_str(), nullptr), dir_.path() / "bios" / "scph1001.bin");
  put("other/SCPH-1001.BIN", {3});
  const std::string other = (dir_.path() / "other" / "SCPH1001.BIN").string();
  EXPECT_EQ(resolve_bios_path(other.c_str(), nullptr), fs::path(other));  // absolute, unchanged
}

// The pattern is no real BIOS, so what decides here is the size alone: 524288 bytes (512 KiB)
// finds a backend, and one byte more finds none.
TEST_F(MediaSelect, IdentificationTakesExactlyTheRomSize) {
  const std::vector<uint8_t> image = pattern(524288, 1);
  const std::string good = put("good.bin", image);
  uint32_t crc = 0;
  uint64_t size = 0;
  const PsxBiosBackend* b = bios_backend_for_file(good, &crc, &size);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(crc, idfix::zlib_crc32(image));
  EXPECT_EQ(size, 524288u);
  // The backend's image record must carry the CRC of the file just identified.
  EXPECT_EQ(b->image->crc32, idfix::zlib_crc32(image));

  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  crc = 7;
  // A refused file still reports its size, which lets a caller say how far off it is.
  EXPECT_EQ(bios_backend_for_file(put("long.bin", longer), &crc, &size), nullptr);
  EXPECT_EQ(size, 524289u);
  // The values 9 are markers: for a file that cannot be opened both outputs must stay as the
  // caller left them.
  size = 9;
  crc = 9;
  EXPECT_EQ(bios_backend_for_file(dir_.path() / "missing.bin", &crc, &size), nullptr);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(crc, 9u);
}

TEST_F(MediaSelect, MismatchWarningNamesSizeCrcAndWhatIsAccepted) {
  const std::vector<uint8_t> half = pattern(262144, 3);
  const std::string path = put("half.bin", half);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(validate_bios_for_launch(path));
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole text is compared, line breaks included, so a change of wording in the validator has
  // to be made here too. Only the list of accepted images is taken from the code itself.
  EXPECT_EQ(err, "BIOS Mismatch: That BIOS (262144 bytes, CRC32 " + hex8(idfix::zlib_crc32(half)) +
                     ") is not an image this build was compiled from.\n\nThis build accepts: " +
                     bios_accepted_images() +
                     "\n\nThe compiled-in code would execute against mismatched data and crash.\n");
  EXPECT_NE(bios_accepted_images().find("512 KB"), std::string::npos);
  // A full-size image of unknown content passes, and a backend must be active afterwards.
  EXPECT_TRUE(validate_bios_for_launch(put("full.bin", pattern(524288, 4))));
  EXPECT_NE(psx_bios_active, nullptr);
}

TEST_F(MediaSelect, RuntimeBiosPrefersTheExplicitImage) {
  // A named image must hold code at its reset vector: "jr ra; nop" here.
  std::vector<uint8_t> image = pattern(524288, 5);
  // The bytes are in little-endian order: 08 00 E0 03 reads as the word 0x03E00008, which is "jr
  // ra", and the four zeros are the nop in its delay slot.
  const uint8_t code[8] = {0x08, 0x00, 0xE0, 0x03, 0, 0, 0, 0};
  std::copy(code, code + 8, image.begin());
  const std::string explicit_image = put("x/mine.bin", image);
  EXPECT_EQ(resolve_bios_for_runtime(explicit_image.c_str(), nullptr, true), fs::path(explicit_image));
  // The CRC is taken over the image with the code patched in, as it was written to disk, so a
  // match shows that this very file was loaded.
  EXPECT_EQ(psx_bios_image.crc32, idfix::zlib_crc32(image));
}

// The code walk from the reset vector (0xBFC00000), on images of a few
// words: instructions are checked one by one, direct jumps are followed in
// ROM and end the walk in RAM, and a jump anywhere else is refused.
TEST(BiosCodeCheck, TheResetVectorMustHoldCode) {
  // Jump targets follow from the words. 0x0BF00004 and 0x0FF00004 hold the index 0x3F00004, which
  // times 4 within the segment of the reset vector is 0xBFC00010, offset 0x10 or word 4; the junk
  // words 2 and 3 of the jal row must therefore go unread. The branch 0x1109FFF0 goes back 16
  // words from 0xBFC00004, to 0xBFBFFFC4, just below the ROM. 0x1000FFFF branches to itself, so
  // the walk has to notice words it has already seen.
  const struct {
    const char* what;
    std::vector<uint32_t> words;
    const char* problem;  // "" when the image passes
  } cases[] = {
      {"lui, jr, nop", {0x3C08BFC0u, 0x01000008u, 0}, ""},
      {"jal on in ROM", {0x0FF00004u, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x03E00008u, 0}, ""},
      {"a branch not taken", {0x15090002u, 0, 0x03E00008u, 0}, ""},
      {"a GTE command and LWC2", {0x4A180001u, 0xC9000000u, 0x03E00008u, 0}, ""},
      {"an endless loop in ROM", {0x3C08BFC0u, 0x1000FFFFu, 0}, ""},
      {"j to offset 0x10, junk there", {0x0BF00004u, 0, 0, 0, 0xFC000000u}, "word FC000000 at offset 0x10"},
      {"COP1", {0x44000000u}, "word 44000000 at offset 0x0 is no CPU instruction"},
      {"SPECIAL function 0x01", {0x00000001u}, "word 00000001 at offset 0x0 is no CPU instruction"},
      {"a branch back out of ROM", {0x1109FFF0u, 0}, "the jump at offset 0x0 leads to 0xBFBFFFC4"},
      {"no jump before the end", {0x3C08BFC0u, 0x25080001u}, "runs off the end of the image"},
      {"only nops", std::vector<uint32_t>(80, 0), "it is blank"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image;
    // Words are laid out low byte first, as the CPU reads them: 0x3C08BFC0 becomes C0 BF 08 3C.
    for (uint32_t w : c.words)
      for (int k = 0; k < 4; ++k) image.push_back(static_cast<uint8_t>(w >> (8 * k)));
    const std::string problem = bios_reset_code_problem(image.data(), image.size());
    // Passing images need an exact comparison, because find("") succeeds in any text and would
    // hide a reported problem.
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

TEST_F(MediaSelect, LauncherBiosVerify) {
  // The return value tells whether a verdict was written, not whether the BIOS is good: 0 without
  // a result record, 1 otherwise, with the judgement in r.ok.
  EXPECT_EQ(qo_bios_verify("x", nullptr), 0);
  CorvaneLauncherCBiosVerify r;
  EXPECT_EQ(qo_bios_verify(put("small.bin", pattern(262144, 1)).c_str(), &r), 1);
  EXPECT_EQ(r.ok, 0);
  EXPECT_STREQ(r.message, "BIOS must be exactly 512 KiB (got 262144). Use SCPH1001.BIN.");
  EXPECT_EQ(qo_bios_verify((dir_.path() / "none.bin").c_str(), &r), 1);
  EXPECT_STREQ(r.message, "BIOS file not found.");
  const std::vector<uint8_t> image = pattern(524288, 9);
  EXPECT_EQ(qo_bios_verify(put("any.bin", image).c_str(), &r), 1);
  // An image of the right size but an unknown CRC is accepted with a warning, so ok and warning
  // are both 1.
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.warning, 1);
  EXPECT_EQ(r.needs_regeneration, 0);
  EXPECT_EQ(std::string(r.message),
            "CRC32 " + hex8(idfix::zlib_crc32(image)) + " (validated dump is SCPH1001 CRC32 37157331).");
  // With this flag off an empty path is a refusal with its own message. The call still returns 1,
  // unlike qo_disc_verify, which returns 0 for an empty path.
  s_openbios_allowed = false;
  EXPECT_EQ(qo_bios_verify("", &r), 1);
  EXPECT_EQ(r.ok, 0);
  EXPECT_STREQ(r.message, "PlayStation BIOS required (SCPH1001.BIN).");
}

TEST_F(MediaSelect, DiscPathNormalisation) {
  // Every file holds a single byte, so no cue here can be read as a sheet and the rule for
  // replacing it by its data file is what gets tested.
  put("a.cue", {1});
  put("a.bin", {1});
  put("b.cue", {1});
  put("b.BIN", {1});
  put("c.Cue", {1});
  put("c.bin", {1});
  put("d.cue", {1});
  put("e.cue.bak", {1});
  put("e.cue.bin", {1});
  const fs::path d = dir_.path();
  EXPECT_EQ(normalize_disc_path_for_launch(d / "a.cue"), d / "a.bin");
  // The extension is matched without regard to case on either side, and the name returned is the
  // one on disk: "b.BIN" here, and "c.bin" for "c.Cue" below.
  EXPECT_EQ(normalize_disc_path_for_launch(d / "b.cue"), d / "b.BIN");
  EXPECT_EQ(normalize_disc_path_for_launch(d / "c.Cue"), d / "c.bin");
  // With no data file of the same stem the cue is returned unchanged, so a later error can name
  // what the user chose.
  EXPECT_EQ(normalize_disc_path_for_launch(d / "d.cue"), d / "d.cue");
  // Only a final ".cue" counts. "e.cue.bin" exists to catch code that would replace a ".cue" in
  // the middle of a name.
  EXPECT_EQ(normalize_disc_path_for_launch(d / "e.cue.bak"), d / "e.cue.bak");
}

// The last track number that the drive answers to GetTN.
uint32_t drive_last_track(const fs::path& disc) {
  cdrom_init(disc.c_str());
  // The drive's registers are banked: index 0 makes 0x1F801801 the command port, where 0x13 is
  // GetTN. The answer is then read from the same address as status, first track and last track, in
  // that order.
  cdrom_write(0x1F801800u, 0);
  cdrom_write(0x1F801801u, 0x13);
  (void)cdrom_read(0x1F801801u);  // status
  const uint32_t first = cdrom_read(0x1F801801u);
  const uint32_t last = cdrom_read(0x1F801801u);
  // Under index 1 the port 0x1F801803 holds the interrupt flags, and writing 0x1F acknowledges the
  // command's response. The drive is then set up again without a disc, so nothing stays mounted
  // for the next row or test.
  cdrom_write(0x1F801800u, 1);
  cdrom_write(0x1F801803u, 0x1F);
  cdrom_init(nullptr);
  // A first track other than 1 gives 0, which matches no expected count and fails the row.
  return first == 1 ? last : 0;
}

// A cue sheet chosen at start-up is mounted as it is when the disc reader
// takes it, so the drive has its audio track too; one the reader refuses (a
// track file missing) gives way to the data file of its stem.
TEST_F(MediaSelect, AChosenCueIsMountedWhenTheReaderTakesItElseItsBin) {
  const cdimg::Track data = idfix::data_track(idfix::boot_volume("TESTDISC", "BOOT = cdrom:\\GAME.EXE;1\r\n"));
  cdimg::Track audio;
  audio.audio = true;
  // At 75 sectors a second this is a two-second pregap before one second of audio.
  audio.pregap = 150;
  audio.frames = 75;
  const cdimg::Image two = cdimg::build_image({data, audio}, "two.bin");
  put("two.bin", two.bin);
  put("two.cue", std::vector<uint8_t>(two.cue.begin(), two.cue.end()));
  const cdimg::Image one = cdimg::build_image({data}, "gone.bin");
  put("gone.bin", one.bin);
  // The second FILE is never written, so the reader must refuse the sheet although its data track
  // is there.
  const std::string gone_cue = one.cue + "FILE \"gone_audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  put("gone.cue", std::vector<uint8_t>(gone_cue.begin(), gone_cue.end()));
  struct Row {
    const char* chosen;
    const char* mounted;
    uint32_t last_track;
  };
  const Row rows[] = {{"two.cue", "two.cue", 2}, {"gone.cue", "gone.bin", 1}};
  for (const Row& row : rows) {
    const fs::path chosen = dir_.path() / row.chosen;
    EXPECT_EQ(normalize_disc_path_for_launch(chosen), dir_.path() / row.mounted) << row.chosen;
    // The path goes in as the command-line disc. The result must agree with
    // normalize_disc_path_for_launch, and the drive is then asked for its last track: 2 for the
    // cue with audio, 1 for the plain data file.
    const fs::path disc = resolve_disc_for_runtime("", chosen.c_str(), "", nullptr);
    EXPECT_EQ(disc, dir_.path() / row.mounted) << row.chosen;
    EXPECT_EQ(drive_last_track(disc), row.last_track) << row.chosen;
  }
}

TEST_F(MediaSelect, ExpectedSerialPerDisc) {
  // While no disc has a serial of its own, the game's serial applies to whatever disc is named.
  EXPECT_EQ(expected_serial_for_disc("/x/disc1.bin", "SLUS-00001"), "SLUS-00001");
  // Keys are upper-case file stems, so "/x/Disc1.cue" looks up DISC1.
  g_disc_serials["DISC1"] = "SLUS-00011";
  EXPECT_EQ(expected_serial_for_disc("/x/Disc1.cue", "SLUS-00001"), "SLUS-00011");
  // Once the table has entries, a disc missing from it expects no serial at all, rather than
  // falling back to the game's.
  EXPECT_EQ(expected_serial_for_disc("/x/disc9.bin", "SLUS-00001"), "");
  // Fingerprints work the other way: a disc without an entry of its own keeps the common value, so
  // disc2 still gets "aa".
  g_netplay_disc_expect.required_disc_fp = "aa";
  g_disc_netplay_fps["DISC1"] = "bb";
  EXPECT_EQ(netplay_expect_for_disc("/y/disc1.bin").required_disc_fp, "bb");
  EXPECT_EQ(netplay_expect_for_disc("/y/disc2.bin").required_disc_fp, "aa");
}

TEST_F(MediaSelect, DiscSourceOrder) {
  const std::string disc = iso("game.iso", "GAME.EXE");
  testing::internal::CaptureStderr();
  // A command-line disc that validates wins; one that does not ends the search.
  EXPECT_EQ(resolve_disc_for_runtime("", disc.c_str(), "", nullptr), fs::path(disc));
  const std::string missing = (dir_.path() / "nope.bin").string();
  // The configured disc is valid here, yet the result is empty: a bad command-line path is not
  // quietly replaced by another disc.
  EXPECT_EQ(resolve_disc_for_runtime(disc, missing.c_str(), "", nullptr), fs::path());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Disc Image Not Found: "), std::string::npos) << err;
  EXPECT_NE(err.find("\n\nSelected path:\n" + missing + "\n"), std::string::npos) << err;

  // A configured disc is taken when no command-line disc is given.
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_disc_for_runtime(disc, nullptr, "", nullptr), fs::path(disc));
  // A configured disc that does not exist is passed over silently; headless,
  // the picker then gives up with its notice.
  const fs::path none = resolve_disc_for_runtime(missing, nullptr, "", nullptr);
  err = testing::internal::GetCapturedStderr();
  // A disc.cfg left by an earlier run could supply a path of its own, so the picker's notice is
  // checked only when there is none.
  if (read_cached_path(nullptr, "disc.cfg").empty()) {
    EXPECT_EQ(none, fs::path());
    EXPECT_EQ(err.find("Disc Image Not Found"), std::string::npos) << err;
    EXPECT_NE(err.find("game disc image needed: Step 2 of 2"), std::string::npos) << err;
    EXPECT_NE(err.find("Supply it on the command line:  --disc <path>"), std::string::npos) << err;
  }
}

TEST_F(MediaSelect, DiscWithTheWrongSerialIsAcceptedWithAWarning) {
  const std::string disc = iso("game.iso", "GAME.EXE");
  testing::internal::CaptureStderr();
  // The disc boots GAME.EXE and carries no serial, so the expected one cannot be found. That must
  // warn without refusing the disc.
  EXPECT_TRUE(validate_disc_for_launch(disc, "SLUS-99999"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Disc Image Warning: "), std::string::npos) << err;
  EXPECT_NE(err.find("This may be the wrong game or a corrupt image. The runtime will try to run it anyway."),
            std::string::npos);
}

TEST_F(MediaSelect, LauncherDiscVerify) {
  CorvaneLauncherCDiscVerify r;
  EXPECT_EQ(qo_disc_verify("", &r), 0);
  EXPECT_EQ(qo_disc_verify((dir_.path() / "missing.iso").c_str(), &r), 1);
  // Verdict 3 covers a missing file as well as a disc without the expected serial; `accepted`
  // separates them, 0 here and 1 below.
  EXPECT_EQ(r.verdict, 3);
  EXPECT_EQ(r.accepted, 0);
  const std::string disc = iso("game.iso", "GAME.EXE");
  // The callback has no parameter for the expected serial and reads it from this global, so it
  // must be set before the call.
  g_lnch_expected_serial = "SLUS-99999";
  EXPECT_EQ(qo_disc_verify(disc.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 3);  // the expected serial is not on the disc
  EXPECT_EQ(r.accepted, 1);
  EXPECT_STREQ(r.serial, "SLUS-99999");  // the disc names none: the expected one is shown
  EXPECT_EQ(r.netplay_ok, 1);
  // Without a game configuration nothing names the disc: readable, not verified.
  g_lnch_expected_serial.clear();
  EXPECT_EQ(qo_disc_verify(disc.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 4);
  EXPECT_EQ(r.accepted, 1);
  g_lnch_expected_serial = "SLUS-99999";
  // The boot file name spells the serial in the disc's own form: SLUS_999.99 has to match
  // SLUS-99999, with the underscore as a dash and the dot dropped.
  const std::string named = iso("named.iso", "SLUS_999.99");
  EXPECT_EQ(qo_disc_verify(named.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 1);
  g_lnch_expected_serial.clear();
}

// A cue sheet whose track file is missing says so by the file's name.
TEST_F(MediaSelect, LauncherDiscVerifyNamesAMissingTrackFile) {
  const std::string cue = (dir_.path() / "game.cue").string();
  // The space in the name checks that the quoted file name is taken whole and not cut at the first
  // blank.
  ASSERT_TRUE(kestrom_write_file(cue, "FILE \"gone track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
  CorvaneLauncherCDiscVerify r;
  ASSERT_EQ(qo_disc_verify(cue.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 3);
  EXPECT_EQ(r.accepted, 0);
  EXPECT_NE(std::string(r.detail).find("gone track.bin"), std::string::npos) << r.detail;
}

TEST_F(MediaSelect, LauncherGameInfo) {
  CorvaneLauncherCGameInfo info{};
  const char* languages[] = {"en", "fr"};
  qo_fill_psx_launcher_game_info(&info, "T", "NTSC-U", 2, false, true, false, 2, languages, 2);
  EXPECT_STREQ(info.console_name, "PLAYSTATION");
  EXPECT_STREQ(info.system_tag, "psx");
  EXPECT_STREQ(info.media_noun, "Disc");
  // Locked pad modes: players keep the one forced mode.
  EXPECT_EQ(info.pad_mode_selectable, 1u);
  EXPECT_EQ(info.pad_mode_per_player, 0u);
  EXPECT_EQ(info.forced_pad_mode, 2);
  EXPECT_EQ(info.pad_option_offered, 0u);
  EXPECT_EQ(info.deadzone_offered, 1u);
  EXPECT_EQ(info.spu_hq_offered, 1u);
  EXPECT_EQ(info.frame_interp_offered, 0u);
  EXPECT_EQ(info.aspect_mask, 0u);
  EXPECT_EQ(info.renderer_name_count, 2);
  EXPECT_STREQ(info.renderer_names[1], "OpenGL (Recommended)");
  EXPECT_EQ(info.language_count, 2);
  EXPECT_EQ(info.assist_offered, 1u);
  EXPECT_EQ(info.assist_count, 2);
  EXPECT_STREQ(info.assist_labels[1], "Save states");
  // The launcher reaches the checks tested above through these pointers, so each must be the
  // function itself.
  EXPECT_EQ(info.verify_bios, &qo_bios_verify);
  EXPECT_EQ(info.verify_disc, &qo_disc_verify);
  EXPECT_EQ(info.inspect_memcard, &qo_memcard_inspect);
  EXPECT_EQ(info.bios_selectable, 1u);
  EXPECT_EQ(info.setup_wizard, 0u);
  EXPECT_EQ(info.settings_defaults, nullptr);
  // All three flags are the opposite of the first call's, which shows that the fields follow the
  // arguments. A language count of 0 must give a null list even though an array is passed.
  qo_fill_psx_launcher_game_info(&info, nullptr, nullptr, 1, true, false, true, 0, languages, 0);
  EXPECT_EQ(info.pad_mode_per_player, 1u);
  EXPECT_EQ(info.pad_option_offered, 1u);
  EXPECT_EQ(info.renderer_name_count, 3);
  EXPECT_EQ(info.language_names, nullptr);
  EXPECT_EQ(info.language_count, 0);
  EXPECT_FALSE(g_lnch_netplay_available);
}

TEST_F(MediaSelect, TextImageGuardSources) {
  // The first 2,048 bytes are the header, so 4096 bytes leave 0x800 bytes of text: from 0x80010000
  // that ends at 0x80010800, the range in the messages below. The executable made by iso() has the
  // same size and gives the same range.
  std::vector<uint8_t> exe(4096, 0xAB);
  const std::string local = put("local.exe", exe);
  testing::internal::CaptureStdout();
  arm_text_image_guard(local, 0x80010000u, "");
  // Exactly 2,048 bytes is only a header: the disc's boot file is used.
  const std::string header_only = put("header.exe", std::vector<uint8_t>(2048, 1));
  arm_text_image_guard(header_only, 0x80010000u, iso("boot.iso", "GAME.EXE"));
  // With neither a local file nor a disc there is nothing to compare against, and the guard must
  // say that it is not armed.
  arm_text_image_guard("", 0x80010000u, "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("kestrom: text image guard armed (0x80010000..0x80010800, local EXE)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("kestrom: text image guard armed (0x80010000..0x80010800, disc GAME.EXE)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("kestrom: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE)"),
            std::string::npos);
}

TEST_F(MediaSelect, LauncherMemcardInspect) {
  CorvaneLauncherCMemcard r;
  EXPECT_EQ(qo_memcard_inspect("", &r), 0);
  EXPECT_EQ(qo_memcard_inspect("x", nullptr), 0);
  // A card that does not exist still gets an answer, as an unformatted one with no blocks in use.
  EXPECT_EQ(qo_memcard_inspect((dir_.path() / "none.mcd").c_str(), &r), 1);
  EXPECT_EQ(r.formatted, 0);
  EXPECT_EQ(r.used_blocks, 0);
  // A card with blocks 1 and 3 in use: directory frames 1..15 at 128-byte
  // offsets, state byte 0x51 (first block of a save) and 0x52 (middle).
  std::vector<uint8_t> card(131072, 0);
  // "MC" at the start is the mark of a formatted card. Directory frame n, at byte 128 * n,
  // describes block n.
  card[0] = 'M';
  card[1] = 'C';
  card[128 * 1] = 0x51;
  card[128 * 3] = 0x52;
  card[128 * 2] = 0xA0;  // free
  EXPECT_EQ(qo_memcard_inspect(put("c.mcd", card).c_str(), &r), 1);
  EXPECT_EQ(r.formatted, 1);
  EXPECT_EQ(r.used_blocks, 2);
  // block_used counts from 0 while the card's blocks count from 1, so index 0 is block 1 and index
  // 2 is block 3.
  EXPECT_EQ(r.block_used[0], 1);
  EXPECT_EQ(r.block_used[1], 0);
  EXPECT_EQ(r.block_used[2], 1);
  // One byte less than 128 KiB is enough: at 131071 bytes the card counts as unformatted although
  // its header and directory are intact.
  card.pop_back();
  EXPECT_EQ(qo_memcard_inspect(put("short.mcd", card).c_str(), &r), 1);
  EXPECT_EQ(r.formatted, 0);
}
