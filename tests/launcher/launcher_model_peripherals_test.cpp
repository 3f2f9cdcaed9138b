// Memory-card slots, multitap, game passwords and ROM patch preparation of
// the launcher model, on files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_model_players.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<LauncherModel> psx_model(int players) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = &kSystemProfilePsx;
  m->player_count = players;
  m->pad_mode_per_player = 1;
  return m;
}

// The host's card check: formatted, blocks 1 and 3 in use.
int inspect_two_blocks(const char*, CorvaneLauncherCMemcard* out) {
  out->formatted = 1;
  out->block_used[0] = 1;
  out->block_used[2] = 1;
  return 1;
}

TEST(LauncherPeripherals, TurningTheMultitapOffPullsTheSelectionBelowTwo) {
  auto m = psx_model(8);
  ASSERT_EQ(launcher_model_multitap_available(m.get()), 1);
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 1);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
  m->selected_player = 5;  // player 6
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(m->settings.multitap, 0);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  EXPECT_EQ(m->selected_player, 1);  // player 2

  // Two players, or another console: no multitap.
  auto two = psx_model(2);
  launcher_model_toggle_multitap(two.get());
  EXPECT_EQ(two->settings.multitap, 0);
  auto snes = psx_model(8);
  snes->profile = &kSystemProfileSnes;
  EXPECT_EQ(launcher_model_multitap_available(snes.get()), 0);
  // Analog multitap pads are not offered when every pad is forced digital.
  auto forced = psx_model(4);
  forced->pad_mode_per_player = 0;
  forced->forced_pad_mode = 2;
  EXPECT_EQ(launcher_model_multitap_analog_available(forced.get()), 0);
  forced->forced_pad_mode = 1;
  EXPECT_EQ(launcher_model_multitap_analog_available(forced.get()), 1);
}

TEST(LauncherPeripherals, NewCardIsInspectedAndAFailedOneKeepsTheSlot) {
  TempDir dir;
  auto m = psx_model(2);
  m->inspect_memcard = inspect_two_blocks;
  const std::string card = dir.file("card1.mcd");
  launcher_model_new_memcard(m.get(), 1, card.c_str());
  EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
  EXPECT_EQ(fs::file_size(card), 131072u);
  EXPECT_EQ(m->card_created[1], 1);
  EXPECT_EQ(m->card_inspected[1], 1);
  EXPECT_EQ(m->card_formatted[1], 1);
  EXPECT_EQ(m->card_blocks[1], 0x5);

  // A folder that does not exist: nothing is created and the slot keeps its card.
  launcher_model_new_memcard(m.get(), 1, dir.file("missing/card.mcd").c_str());
  EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  launcher_model_new_memcard(m.get(), 2, card.c_str());  // no such slot
  launcher_model_toggle_memcard(m.get(), 0);
  EXPECT_EQ(m->settings.memcard_enabled[0], 1);
}

// The disk fills up while the new card is written over an existing one: the
// old card's bytes and the slot's path stay.
TEST(LauncherPeripherals, NewCardOverAnExistingOneThatCannotBeWrittenKeepsIt) {
  TempDir dir;
  const std::string card = dir.file("mine.mcd");
  const std::string old(131072, 'S');
  ASSERT_TRUE(kestrom_write_file(card, old));
  const int status = launcher_run_with_file_limit(4096, [&] {
    auto m = psx_model(2);
    std::strcpy(m->settings.memcard_path[0], "/keep/this.mcd");
    launcher_model_new_memcard(m.get(), 0, card.c_str());
    return std::strcmp(m->settings.memcard_path[0], "/keep/this.mcd") == 0 && !m->card_created[0] ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(launcher_read_text(card), old);
  EXPECT_FALSE(fs::exists(card + ".tmp"));
}

class LauncherPassword : public testing::Test {
 protected:
  std::unique_ptr<LauncherModel> model(int offset, int size) {
    auto m = std::make_unique<LauncherModel>();
    save_ = dir_.file("game.sav");
    m->password_save_path = save_.c_str();
    m->password_save_offset = offset;
    m->password_save_size = size;
    return m;
  }
  TempDir dir_;
  std::string save_;
};

TEST_F(LauncherPassword, TwelveDigitsOneToEightAreWrittenAtTheOffset) {
  auto m = model(100, 64);
  ASSERT_TRUE(kestrom_write_file(save_, std::string(10, 'q')));  // shorter than the offset
  launcher_model_password_commit(m.get(), "1234-5678-1234");
  EXPECT_STREQ(m->password_text, "1234-5678-1234");
  const std::string file = launcher_read_text(save_);
  ASSERT_EQ(file.size(), 122u);  // offset + 22 is more than the minimum size of 64
  EXPECT_EQ(file.substr(0, 10), std::string(10, 'q'));
  EXPECT_EQ(file.substr(10, 90), std::string(90, '\0'));
  // "KRVPASS\0", version 1, the digits, and the check byte worked out from
  // seed 0xA7 and multiplier 0x3B: 0x45.
  const std::string record("KRVPASS\0\x01\x01\x02\x03\x04\x05\x06\x07\x08\x01\x02\x03\x04\x45", 22);
  EXPECT_EQ(file.substr(100), record);

  // A file already long enough keeps its size; the default minimum is 2,048.
  auto d = model(0, 0);
  fs::remove(save_);
  launcher_model_password_commit(d.get(), " 8888 1111\t8888 ");
  EXPECT_EQ(fs::file_size(save_), 2048u);
  EXPECT_STREQ(d->password_text, "8888-1111-8888");
}

TEST_F(LauncherPassword, TextsWithOtherDigitsOrCountsAreRejected) {
  auto m = model(0, 0);
  for (const char* text : {"1234-5678-1230", "9234-5678-1234", "1234-5678-123", "1234-5678-12345", "1234x5678-1234",
                           ""}) {
    launcher_model_password_commit(m.get(), text);
    EXPECT_FALSE(fs::exists(save_)) << text;
  }
}

TEST_F(LauncherPassword, ARecordThatDoesNotCheckReadsAsEmpty) {
  auto m = model(4, 0);
  std::string file(64, '\0');
  const std::string good("KRVPASS\0\x01\x01\x02\x03\x04\x05\x06\x07\x08\x01\x02\x03\x04\x45", 22);
  file.replace(4, 22, good);
  ASSERT_TRUE(kestrom_write_file(save_, file));
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "1234-5678-1234");

  const struct {
    size_t at;
    char value;
  } faults[] = {{21, 0x46}, {8, 2}, {0, 'k'}, {9, 9}};
  for (const auto& f : faults) {
    std::string bad = file;
    bad[4 + f.at] = f.value;
    ASSERT_TRUE(kestrom_write_file(save_, bad));
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "") << "byte " << f.at;
  }
  // A record cut short by the end of the file.
  ASSERT_TRUE(kestrom_write_file(save_, file.substr(0, 25)));
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "");
}

TEST_F(LauncherPassword, WithoutASaveFileThePasswordIsATextLine) {
  auto m = std::make_unique<LauncherModel>();
  const std::string text = dir_.file("password.txt");
  m->password_text_path = text.c_str();
  launcher_model_password_commit(m.get(), "ABCD");
  EXPECT_EQ(launcher_read_text(text), "ABCD\n");
  EXPECT_STREQ(m->password_text, "ABCD");
  ASSERT_TRUE(kestrom_write_file(text, "XY12\r\nsecond\n"));
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "XY12");
}

// The source ROM "ROMDATA!" and its SHA-1 (sha1sum): the image verifies by it.
const char kRomSha1[] = "311434a9b83e9f57dca6a08228087b77857fef06";

TEST(LauncherRomPatch, ACachePathOf512CharactersFailsAndWritesNothing) {
  TempDir dir;
  const std::string rom = dir.file("game.sfc");
  ASSERT_TRUE(kestrom_write_file(rom, "ROMDATA!"));
  const std::string patch = dir.file("fix.ips");
  ASSERT_TRUE(kestrom_write_file(patch, std::string("PATCH\x00\x00\x01\x00\x01Z", 11) + "EOF"));
  // cache folder + "/" + 40 + "-" + 40 + ".sfc" = 512 characters exactly.
  std::string cache = dir.path().string();
  const size_t want = 512 - 1 - 40 - 1 - 40 - 4;
  while (cache.size() < want) {
    const size_t part = std::min<size_t>(200, want - cache.size() - 1);
    cache += "/" + std::string(part, 'c');
  }
  ASSERT_EQ(cache.size(), want);
  fs::create_directories(cache);

  const char* const sha1s[] = {kRomSha1};
  auto m = std::make_unique<LauncherModel>();
  m->sha1_list = sha1s;
  m->sha1_count = 1;
  m->rom_patch_offered = 1;
  m->rom_patch_cache_dir = cache.c_str();
  launcher_model_set_rom(m.get(), rom.c_str());
  ASSERT_EQ(launcher_model_rom_verified(m.get()), 1) << m->image_sha1;
  launcher_model_set_rom_patch(m.get(), patch.c_str());
  ASSERT_EQ(m->settings.rom_patch_enabled, 1);
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "The patched-ROM cache path is too long.");
  EXPECT_STREQ(m->patched_rom_path, "");
  EXPECT_TRUE(fs::is_empty(cache));

  // One character less fits: the patched ROM is published there.
  cache.pop_back();
  fs::create_directories(cache);
  m->rom_patch_cache_dir = cache.c_str();
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
  EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
  EXPECT_EQ(std::string(m->patched_rom_path),
            cache + "/311434a9b83e9f57dca6a08228087b77857fef06-d21b6fc916c2d6e76a3dd6e6dfd18674fab555ac.sfc");
  // "RZMDATA!" by sha1sum.
  EXPECT_STREQ(m->patched_sha1_text, "0bf73ca3ae8cfd7af4906c77e66d5f8d83168c63");
  EXPECT_STREQ(m->settings.patched_sha1, "0bf73ca3ae8cfd7af4906c77e66d5f8d83168c63");
  EXPECT_EQ(launcher_read_text(m->patched_rom_path), "RZMDATA!");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), m->patched_rom_path);
  EXPECT_STREQ(m->settings.rom_source_path, rom.c_str());
}

}  // namespace
