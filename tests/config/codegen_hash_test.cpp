// The overlay code-generation configuration hash: the two reference values
// and the invariances the cache key needs.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_loader.h"
#include "tests/config/config_test_util.h"

namespace {

using namespace KestromV4;

// Every hashed list empty and every hashed scalar zero or false.
GameConfig zero_config() {
  // A fresh record already has entries in screen_w_imms and screen_h_imms, so both are emptied
  // here to reach the all-zero state.
  GameConfig c;
  c.screen_w_imms.clear();
  c.screen_h_imms.clear();
  return c;
}

// The other tests compare hashes only with each other, so a change that shifts every hash alike,
// such as writing the same fields in another order, shows up only against these fixed numbers.
TEST(CodegenHash, ReferenceValues) {
  GameConfig c = zero_config();
  EXPECT_EQ(0xD81A5316u, overlay_codegen_config_hash(c));
  c.screen_w_imms = {320, 321};
  c.screen_h_imms = {224, 241};
  EXPECT_EQ(0xF9F8B302u, overlay_codegen_config_hash(c));
  // The defaults of a fresh record carry those two immediate lists.
  EXPECT_EQ(0xF9F8B302u, overlay_codegen_config_hash(GameConfig{}));
}

// Record a keeps its defaults while b differs only in members the hash must skip; if one of them
// entered the stream, the values would part. Near neighbours do count: bg2d_init_func and
// auto_backdrop are hashed, while bg2d_count_site and nw_backdrop are not.
TEST(CodegenHash, MembersOutsideTheStreamDoNotCount) {
  GameConfig a;
  GameConfig b;
  b.name = "other";
  b.id = "X";
  b.runtime.debug_port = 9;
  b.netplay_expect.required_tracks = 3;
  b.bg2d_count_site = 0x80001234u;
  b.bg2d_ring_cols = 128;
  b.native_wide = false;
  b.nw_backdrop = true;
  b.hot_funcs = {1, 2, 3};
  b.data_shard_funcs = {4};
  b.dome_call_sites = {5};
  b.gameplay_state_values = {6};
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

// The lists stand out of address order with at least two entries each, so reversing them is a real
// change. Later tests index into this record: cull_keep[0] must keep result 0 and
// load_charge_batch must stay true, or their entries in the change table would alter nothing.
GameConfig rich_config() {
  GameConfig c;
  c.sprite_tag_funcs = {0x80070100u, 0x80070000u};
  c.cull_bias_sites = {0x80090008u, 0x80090000u, 0x80090004u};
  c.signed_x_bounds = {{0x80080010u, 0x3C020000u}, {0x80080000u, 0x3C010000u}};
  c.cull_keep = {{0x800A0008u, 0x2C820010u, 0}, {0x800A0000u, 0x0082102Au, 1}};
  c.cull_angle = {{0x800A0104u, 0x24020100u}, {0x800A0100u, 0x24020200u}};
  c.aspect_cone.sites = {{0x800B1008u, 0x0085102Au, 700, 4, 9, 6, 7, false},
                         {0x800B1000u, 0x28820180u, 384, 4, 5, 6, 7, true}};
  c.aspect_cone.forward_addr = 0x800B0000u;
  c.patches = {{"b", 0x80012350u, 1, 2, "n"}, {"a", 0x00012340u, 3, 4, ""}};
  c.load_charge_batch = true;
  c.load_charge_batch_funcs = {0x80030100u, 0x80030000u};
  return c;
}

TEST(CodegenHash, EntryOrderDoesNotMatter) {
  const GameConfig a = rich_config();
  GameConfig b = a;
  std::reverse(b.sprite_tag_funcs.begin(), b.sprite_tag_funcs.end());
  std::reverse(b.cull_bias_sites.begin(), b.cull_bias_sites.end());
  std::reverse(b.signed_x_bounds.begin(), b.signed_x_bounds.end());
  std::reverse(b.cull_keep.begin(), b.cull_keep.end());
  std::reverse(b.cull_angle.begin(), b.cull_angle.end());
  std::reverse(b.aspect_cone.sites.begin(), b.aspect_cone.sites.end());
  std::reverse(b.patches.begin(), b.patches.end());
  std::reverse(b.load_charge_batch_funcs.begin(), b.load_charge_batch_funcs.end());
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

TEST(CodegenHash, RepeatsDropOnlyInWordGroups) {
  const GameConfig a = rich_config();
  GameConfig b = a;
  // The copy lands at the end, apart from the equal word at index 1, so dropping neighbouring
  // repeats of the unsorted list would not be enough to pass.
  b.cull_bias_sites.push_back(0x80090000u);
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
  GameConfig c = a;
  // This list also ignores order, but here a second 0x80030000 has to count.
  c.load_charge_batch_funcs.push_back(0x80030000u);
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(c));
}

TEST(CodegenHash, EachChangeThatMattersChangesTheValue) {
  const GameConfig base = rich_config();
  const uint32_t h = overlay_codegen_config_hash(base);
  // Each change is applied alone. The segment case turns 0x80090008 into 0x00090008, the same
  // physical address, and must still count; for a patch address the same change must not.
  std::vector<std::pair<const char*, std::function<void(GameConfig&)>>> changes = {
      {"site moved to another group",
       [](GameConfig& c) {
         // Popping takes 0x80090004 off the end and the next line files it under another group.
         // The words as a whole stay the same, so the hash has to tell the groups apart.
         c.cull_bias_sites.pop_back();
         c.cull_range_sites.push_back(0x80090004u);
       }},
      {"widescreen site segment", [](GameConfig& c) { c.cull_bias_sites[0] = 0x00090008u; }},
      {"empty width immediates", [](GameConfig& c) { c.screen_w_imms.clear(); }},
      {"batch flag", [](GameConfig& c) { c.load_charge_batch = false; }},
      {"patch replacement", [](GameConfig& c) { c.patches[0].replacement = 9; }},
      {"cone queue guard", [](GameConfig& c) { c.aspect_cone.sites[0].queue_guard = true; }},
      {"cone mask", [](GameConfig& c) { c.aspect_cone.queue_type_masks[2] = 8; }},
      {"keep result", [](GameConfig& c) { c.cull_keep[0].result = 1; }},
      {"guard pixels", [](GameConfig& c) { c.cull_guard_pixels = 1; }},
      {"init func", [](GameConfig& c) { c.bg2d_init_func = 0x800C1000u; }},
      {"auto backdrop", [](GameConfig& c) { c.auto_backdrop = true; }},
      {"mod entry", [](GameConfig& c) { c.mod_function_entry_funcs = {1}; }},
      {"backdrop unsquash", [](GameConfig& c) { c.backdrop_unsquash_funcs = {1}; }},
  };
  for (auto& [name, change] : changes) {
    // A new copy for every change keeps an earlier one from hiding that a later one has no effect.
    GameConfig c = base;
    change(c);
    EXPECT_NE(h, overlay_codegen_config_hash(c)) << name;
  }
}

TEST(CodegenHash, PatchIdNoteAndSegmentDoNotMatter) {
  const GameConfig a = rich_config();
  GameConfig b = a;
  b.patches[0].id = "renamed";
  b.patches[0].note = "other note";
  // As written, the two addresses swap order: 0x80012350 was above 0x00012340, and 0x00012350 is
  // now below 0xA0012340. The hash must therefore order patches by the masked address as well,
  // where 0x12340 comes before 0x12350 both times.
  b.patches[0].address = 0x00012350u;  // KUSEG instead of KSEG0
  b.patches[1].address = 0xA0012340u;  // KSEG1
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

TEST(CodegenHash, LoadedFilesInOtherOrderHashAlike) {
  config_test::Project project;
  const std::string head =
      "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n"
      "[recompiler]\nseeds = \"s\"\n";
  const std::string one = head +
      "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
      "[[recompiler.patch]]\nid = \"b\"\naddress = \"80010004\"\nexpected = \"3\"\nreplacement = \"4\"\n"
      "[widescreen.cull]\nbias_sites = [\"80090000\", \"80090004\"]\n"
      "[[widescreen.cull.angle]]\naddress = \"800A0100\"\nexpected = \"24020200\"\n"
      "[[widescreen.cull.angle]]\naddress = \"800A0104\"\nexpected = \"24020100\"\n";
  // Against the first text, this one swaps the patches and the angle entries, renames ids, adds a
  // note, writes one patch address without its segment and repeats a bias site. The repeat is
  // allowed because bias_sites is a word group.
  const std::string two = head +
      "[[recompiler.patch]]\nid = \"b2\"\naddress = \"00010004\"\nexpected = \"3\"\nreplacement = \"4\"\n"
      "[[recompiler.patch]]\nid = \"a2\"\naddress = \"80010000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
      "note = \"x\"\n"
      "[widescreen.cull]\nbias_sites = [\"80090004\", \"80090000\", \"80090004\"]\n"
      "[[widescreen.cull.angle]]\naddress = \"800A0104\"\nexpected = \"24020100\"\n"
      "[[widescreen.cull.angle]]\naddress = \"800A0100\"\nexpected = \"24020200\"\n";
  EXPECT_EQ(overlay_codegen_config_hash(load_game_config(project.write("one.toml", one))),
            overlay_codegen_config_hash(load_game_config(project.write("two.toml", two))));
}

}  // namespace
