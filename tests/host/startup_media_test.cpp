// Start-up's configuration, settings and media selection, seen from outside:
// a copy of the program in a folder of the test's own, run headless.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/disc/disc_identity_fixtures.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kGameToml =
    "[game]\nname = \"Test Game\"\nid = \"TEST00001\"\nexe = \"game.exe\"\nload_address = \"80010000\"\n"
    "text_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

class StartupMedia : public testing::Test {
 protected:
  void SetUp() override { program_ = install_kestrom_copy(dir_.path() / "bin"); }
  fs::path bin() const { return dir_.path() / "bin"; }
  void put(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(kestrom_write_file(path.string(), bytes));
  }
  void put_text(const fs::path& path, const std::string& text) {
    put(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  PlatProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "--headless");
    return run_kestrom_at(program_, std::move(args), {}, dir_.path());
  }
  // Runs until every text of wait_for was printed (or 30 s), then ends it.
  PlatProcessResult run_until(std::vector<std::string> args, const std::vector<std::string>& wait_for,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.begin(), "--headless");
    return run_kestrom_then_terminate(program_, std::move(args), std::move(env), dir_.path(), wait_for, 30000);
  }
  // A boot ROM of our own: code at its reset vector.
  std::string rom() const { return kestrom_fixture_path("kit_rom", "rom"); }
  TempDir dir_;
  fs::path program_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(StartupMedia, NoBiosAnywhereSaysWhereOneGoes) {
  const PlatProcessResult r = run({});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "Bundled BIOS Missing: ")) << r.err;
  EXPECT_TRUE(has(r.err, (bin() / "bios" / "openbios.bin").string())) << r.err;
  EXPECT_TRUE(has(r.err, "--bios <path>")) << r.err;
  EXPECT_EQ(lines_of(r.err).back(), "kestrom: no BIOS selected; exiting.");
}

TEST_F(StartupMedia, AnImageAtBiosOpenbiosBinIsAccepted) {
  put(bin() / "bios" / "openbios.bin", std::vector<uint8_t>(524288, 0x5A));
  const PlatProcessResult r = run({});
  EXPECT_FALSE(has(r.err, "no BIOS selected")) << r.err;
  EXPECT_FALSE(has(r.err, "BIOS Missing")) << r.err;
  EXPECT_TRUE(has(r.out, "kestrom runtime: loading BIOS from " + (bin() / "bios" / "openbios.bin").string() + "\n"))
      << r.out;
}

TEST_F(StartupMedia, AWrongSizeImageIsRefusedWithItsSizeAndCrc) {
  std::vector<uint8_t> image(524289, 0);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  put(dir_.path() / "wrong.bin", image);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, image.data(), static_cast<uInt>(image.size())));
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "BIOS Mismatch: That BIOS (524289 bytes, CRC32 %08X) is not an image this build was compiled from.", crc);
  const PlatProcessResult r = run({"--bios", (dir_.path() / "wrong.bin").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, expected)) << r.err;
  EXPECT_TRUE(has(r.err, "The compiled-in code would execute against mismatched data and crash.")) << r.err;
  EXPECT_EQ(lines_of(r.err).back(), "kestrom: no BIOS selected; exiting.");
}

TEST_F(StartupMedia, AGameConfigurationWithoutADiscAsksForStepTwoAndStops) {
  put(bin() / "bios" / "openbios.bin", std::vector<uint8_t>(524288, 0));
  put_text(bin() / "game.toml", kGameToml);
  const PlatProcessResult r = run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.out, "kestrom: loaded game config " + (bin() / "game.toml").string() + " (Test Game, TEST00001)"))
      << r.out;
  EXPECT_TRUE(has(r.err, "Test Game \xE2\x80\x94 game disc image needed: Step 2 of 2 \xE2\x80\x94 game disc image"))
      << r.err;
  EXPECT_TRUE(has(r.err, "kestrom: headless \xE2\x80\x94 cannot prompt for 'Test Game \xE2\x80\x94 Step 2 of 2: select "
                         "Test Game disc image (.cue / .bin / .img / .iso / .car / .chd)'.\n"
                         "  Supply it on the command line:  --disc <path>"))
      << r.err;
  EXPECT_EQ(lines_of(r.err).back(), "kestrom: no disc image selected; exiting.");
}

TEST_F(StartupMedia, AnUnreadableGameConfigurationEndsStartUp) {
  put_text(dir_.path() / "bad.toml", "[game\nname=");
  const PlatProcessResult r = run({"--game", (dir_.path() / "bad.toml").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "kestrom: failed to load --game " + (dir_.path() / "bad.toml").string() + ": ")) << r.err;
}

// A backdrop layer count whose column rings cannot fit in main RAM is refused
// at start-up, naming the file and the key, instead of stalling every frame.
TEST_F(StartupMedia, ABackdropLayerCountBeyondMainRamEndsStartUp) {
  const fs::path toml = dir_.path() / "layers.toml";
  put_text(toml, kGameToml + "[widescreen.bg2d]\nlayer_count = 1000000\n");
  const PlatProcessResult r = run({"--game", toml.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "kestrom: failed to load --game " + toml.string() +
                             ": widescreen.bg2d.layer_count 1000000 is too large"))
      << r.err;
}

TEST_F(StartupMedia, ABrokenSettingsFileIsMovedAsideAndTheRunGoesOn) {
  put_text(bin() / "settings.toml", "[video\nrenderer = 0\n");
  put_text(bin() / "settings.toml.bad", "old");
  const PlatProcessResult r = run({});
  EXPECT_FALSE(fs::exists(bin() / "settings.toml"));
  std::vector<uint8_t> moved;
  ASSERT_TRUE(kestrom_read_file((bin() / "settings.toml.bad").string(), &moved));
  EXPECT_EQ(std::string(moved.begin(), moved.end()), "[video\nrenderer = 0\n");
  EXPECT_TRUE(has(r.err, "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                         "ignored this run (renderer, BIOS/disc paths, everything).\n\nThe broken file was preserved "
                         "as:\n" +
                             (bin() / "settings.toml.bad").string()))
      << r.err;
  // Start-up went on to the media selection.
  EXPECT_EQ(lines_of(r.err).back(), "kestrom: no BIOS selected; exiting.");
}

TEST_F(StartupMedia, SettingsNameTheBiosWhenTheCommandLineDoesNot) {
  // A path named in the settings is the user's choice: it must hold code.
  std::vector<uint8_t> image;
  ASSERT_TRUE(kestrom_read_file(rom(), &image));
  put(dir_.path() / "roms" / "mine.bin", image);
  put_text(bin() / "settings.toml", "[bios]\npath = \"" + (dir_.path() / "roms" / "mine.bin").string() + "\"\n");
  const std::string loading =
      "kestrom runtime: loading BIOS from " + (dir_.path() / "roms" / "mine.bin").string() + "\n";
  const PlatProcessResult r = run_until({}, {loading});
  EXPECT_FALSE(has(r.err, "no BIOS selected")) << r.err;
  EXPECT_TRUE(has(r.out, loading)) << r.out;
}

TEST_F(StartupMedia, AMemcardDirThatCannotBeCreatedEndsStartUp) {
  put_text(dir_.path() / "file", "x");
  const PlatProcessResult r = run({"--memcard-dir", (dir_.path() / "file" / "cards").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "kestrom: cannot create --memcard-dir " + (dir_.path() / "file" / "cards").string() + ": "))
      << r.err;
  // A relative folder is made beside the executable, not in the working folder.
  const PlatProcessResult ok = run({"--memcard-dir", "cards"});
  EXPECT_TRUE(fs::is_directory(bin() / "cards"));
  EXPECT_FALSE(fs::exists(dir_.path() / "cards"));
  EXPECT_TRUE(has(ok.out, "kestrom: CLI writable-state directory = " + (bin() / "cards").string())) << ok.out;
}

// A BIOS the user names is run or nothing: one that cannot be used stops the
// program with its path and the reason, even with a usable image at
// bios/openbios.bin, which is never run in its place. A FIFO is not opened
// (it would wait for a writer for ever).
TEST_F(StartupMedia, ANamedBiosThatCannotBeUsedStopsWithItsPathAndTheReason) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(kestrom_read_file(rom(), &good));
  put(bin() / "bios" / "openbios.bin", good);
  fs::create_directories(dir_.path() / "folder.bin");
  ASSERT_EQ(mkfifo((dir_.path() / "fifo.bin").c_str(), 0600), 0) << std::strerror(errno);
  put(dir_.path() / "zeros.bin", std::vector<uint8_t>(524288, 0));
  put(dir_.path() / "ones.bin", std::vector<uint8_t>(524288, 0xFF));
  std::vector<uint8_t> far = good;  // "j 0x0FFFFFFC" first: out of ROM and RAM
  far[0] = 0xFF, far[1] = 0xFF, far[2] = 0xFF, far[3] = 0x0B;
  put(dir_.path() / "far.bin", far);
  put(dir_.path() / "long.bin", std::vector<uint8_t>(524289, 0));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing.bin", "no such file"},
      {"folder.bin", "not a regular file"},
      {"fifo.bin", "not a regular file"},
      {"zeros.bin", "no PlayStation BIOS code at its reset vector (it is blank)"},
      {"ones.bin", "no PlayStation BIOS code at its reset vector (word FFFFFFFF at offset 0x0 is no CPU instruction)"},
      {"far.bin",
       "no PlayStation BIOS code at its reset vector (the jump at offset 0x0 leads to 0xBFFFFFFC, outside ROM and "
       "RAM)"},
      {"long.bin", "not an image this build can run"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir_.path() / c.name).string();
    const PlatProcessResult r = run({"--bios", path});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_TRUE(has(r.err, "kestrom: cannot use the BIOS " + path + ": " + c.reason + "\n")) << c.name << r.err;
    EXPECT_FALSE(has(r.out, "kestrom runtime: loading BIOS")) << c.name << r.out;
  }
  // Our own boot ROM passes, and so does a FIFO's place at bios/openbios.bin
  // without hanging: it is no image, so the program says where one goes.
  const PlatProcessResult ok = run_until({"--bios", rom()}, {"kestrom runtime: loading BIOS from " + rom() + "\n"});
  EXPECT_TRUE(has(ok.out, "kestrom runtime: loading BIOS from " + rom() + "\n")) << ok.out << ok.err;
  fs::remove(bin() / "bios" / "openbios.bin");
  ASSERT_EQ(mkfifo((bin() / "bios" / "openbios.bin").c_str(), 0600), 0);
  const PlatProcessResult fifo = run({});
  EXPECT_FALSE(fifo.timed_out);
  EXPECT_EQ(fifo.exit_code, 1);
  EXPECT_TRUE(has(fifo.err, "Bundled BIOS Missing: ")) << fifo.err;
}

// A disc the user names is mounted or the program stops, with or without a
// game configuration.
TEST_F(StartupMedia, ANamedDiscThatCannotBeOpenedStopsWithItsPathAndTheReason) {
  fs::create_directories(dir_.path() / "folder.bin");
  for (const char* name : {"missing.bin", "folder.bin"}) {
    const std::string path = (dir_.path() / name).string();
    const PlatProcessResult r = run({"--bios", rom(), "--disc", path});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_TRUE(has(r.err, "kestrom: cannot use the disc " + path +
                               ": Could not open the disc image or its CUE-referenced BIN file."))
        << name << r.err;
    EXPECT_FALSE(has(r.out, "kestrom runtime: loading BIOS")) << name << r.out;
  }
}

// A disc whose directory gives its boot file a size no disc or RAM can hold:
// the size is refused with the reason and start-up goes on without the guard.
// (The boot file is looked up by the name the game configuration gives.)
TEST_F(StartupMedia, ABootFileSizeBeyondTheDiscOrRamIsRefused) {
  put_text(bin() / "game.toml",
           "[game]\nname = \"Test Game\"\nid = \"TEST00001\"\nexe = \"game.exe\"\nload_address = \"80010000\"\n"
           "text_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n");
  const std::vector<uint8_t> volume =
      idfix::boot_volume("TESTDISC", "BOOT = cdrom:\\GAME.EXE;1\r\n", {{"GAME.EXE", std::string(4096, 'E')}});
  // The directory record's size field (both byte orders) sits 23 bytes before its name.
  const std::string name = "GAME.EXE;1";
  const auto at = std::search(volume.begin(), volume.end(), name.begin(), name.end());
  ASSERT_NE(at, volume.end());
  const size_t size_field = static_cast<size_t>(at - volume.begin()) - 23;
  const struct {
    uint32_t size;
    const char* reason;
  } cases[] = {
      {0xFFFFF000u, "past the end of the disc"},
      {0x200801u, "more than RAM holds"},  // the header and one byte more than RAM
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> crafted = volume;
    // One more sector of padding, so the RAM case's file fits the disc.
    crafted.resize(crafted.size() + 0x201000, 0);
    for (int k = 0; k < 4; ++k) {
      crafted[size_field + k] = static_cast<uint8_t>(c.size >> (8 * k));
      crafted[size_field + 7 - k] = static_cast<uint8_t>(c.size >> (8 * k));
    }
    put(dir_.path() / "crafted.iso", crafted);
    const std::string line = "kestrom: disc boot file game.exe refused: " + std::to_string(c.size) + " bytes, ";
    const PlatProcessResult r =
        run_until({"--bios", rom(), "--disc", (dir_.path() / "crafted.iso").string()}, {line});
    EXPECT_TRUE(has(r.out, line + c.reason)) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "kestrom: WARNING: text image guard NOT armed")) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.err;  // ended by the signal, not by start-up
  }
}

// In a game of several discs, the states of the disc that is mounted are
// used, also when it was named on the command line.
TEST_F(StartupMedia, SaveStatesAreNamedAfterTheMountedDisc) {
  put_text(bin() / "game.toml",
           "[game]\nname = \"Two Discs\"\nid = \"TEST00003\"\nexe = \"game.exe\"\nload_address = \"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"800\"\ndiscs = [\"one.bin\", \"two.bin\"]\n"
           "[recompiler]\nseeds = \"seeds.txt\"\n");
  for (const char* name : {"one.bin", "two.bin"})
    ASSERT_TRUE(cdimg::write_mode2_image((bin() / name).string(), 40, [](uint32_t, uint8_t*) {}));
  for (const char* name : {"two.bin", "one.bin"}) {
    const std::string disc_no = std::string(name) == "two.bin" ? "2" : "1";
    const std::string failed = "savestate: LOAD FAILED slot 0 ";
    const PlatProcessResult r =
        run_until({"--bios", rom(), "--disc", (bin() / name).string()}, {failed}, {{"PSX_LOAD_SLOT", "0"}});
    EXPECT_TRUE(has(r.err, "state_80010000_disc" + disc_no + "_slot00.pst\n")) << name << "\n" << r.err;
  }
}
