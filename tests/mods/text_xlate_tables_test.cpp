// The translation tables: language selection with PSX_LANG, the row rules of
// the four kinds, the off languages and the summary line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "tests/mods/text_xlate_test_util.h"

namespace {

using namespace text_xlate;

// The tables under test are globals that outlive a test, so each test loads its own before it
// looks at them. The helpers take g_mtx themselves and must not be called while the caller holds
// it, since std::mutex is not recursive.
class TextXlateTables : public testing::Test {
 protected:
  // Runs after a failed assertion too, so a language set by one test cannot override the one the
  // next test asks for.
  void TearDown() override { unsetenv("PSX_LANG"); }

  static size_t table_size() {
    std::lock_guard<std::mutex> lock(g_mtx);
    return g_table.size();
  }
  // Finds the row as the table stores it, under the key of the source bytes and not of the
  // hexadecimal text. "<absent>" keeps a missing row apart from an empty translation.
  static std::string text_of(const std::string& src_hex) {
    const std::vector<uint8_t> b = hex_to_bytes(src_hex);
    std::lock_guard<std::mutex> lock(g_mtx);
    const auto found = g_table.find(source_key(b.data(), b.size()));
    return found == g_table.end() ? "<absent>" : found->second.text;
  }

  TempDir dir_;
};

constexpr char kTwoLanguages[] = R"(
[[entry]]
src_hex = "82a082a2"
en = "Hello"
fr = "Bonjour"
de = "Hallo"
)";

// The steps build on each other: the variable beats the argument of init, then also a later
// request for "de", and that same request works once the variable is gone.
TEST_F(TextXlateTables, PsxLangWinsAndAnUnchangedLanguageDoesNotReload) {
  const std::string first = xlate_load(dir_, {{"a.toml", kTwoLanguages}}, "en");
  EXPECT_NE(first.find("(lang=en apply=on)"), std::string::npos) << first;
  EXPECT_EQ(text_of("82a082a2"), "Hello");

  setenv("PSX_LANG", "fr", 1);
  testing::internal::CaptureStderr();
  text_xlate_init(dir_.path().string().c_str(), "en");
  const std::string init = testing::internal::GetCapturedStderr();
  EXPECT_NE(init.find("(lang=fr apply=on)"), std::string::npos) << init;
  EXPECT_STREQ(text_xlate_language(), "fr");
  EXPECT_EQ(text_of("82a082a2"), "Bonjour");

  testing::internal::CaptureStderr();
  // The request still resolves to "fr", which is already loaded, so the tables stay as they are.
  text_xlate_set_language("de");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no load, no summary
  EXPECT_STREQ(text_xlate_language(), "fr");
  EXPECT_EQ(text_of("82a082a2"), "Bonjour");

  unsetenv("PSX_LANG");
  testing::internal::CaptureStderr();
  // The call names no folder, so the reload has to use the one given to init.
  text_xlate_set_language("de");
  const std::string changed = testing::internal::GetCapturedStderr();
  EXPECT_NE(changed.find("(lang=de apply=on)"), std::string::npos) << changed;
  EXPECT_EQ(text_of("82a082a2"), "Hallo");
}

// Only a missing key falls back to English. An fr that is present but empty, or no string at all,
// drops the row, so one of the three rows is loaded.
TEST_F(TextXlateTables, TheLanguagesOwnEmptyValueSkipsTheRowWithoutFallingBack) {
  const std::string table = R"(
[[entry]]
src_hex = "82a082a2"
fr = ""
en = "Hello"

[[entry]]
src_hex = "82a482a6"
fr = 5
en = "Hello"

[[entry]]
src_hex = "82a882aa"
en = "Only English"
)";
  const std::string log = xlate_load(dir_, {{"a.toml", table}}, "fr");
  EXPECT_NE(log.find("[xlate] loaded 1 entries + 0 glyph-labels"), std::string::npos) << log;
  EXPECT_EQ(text_of("82a082a2"), "<absent>");
  EXPECT_EQ(text_of("82a482a6"), "<absent>");
  EXPECT_EQ(text_of("82a882aa"), "Only English");
}

// The rows sit on both sides of the limits. Four source bytes do not fit a width of 3. A patch
// must end within 1024 columns: 1000 + 30 is too far, 994 + 30 just fits. Its hexadecimal text
// needs w * h * 4 digits, so 2 by 1 takes 8 and the 6 of en_hex refuse it.
constexpr char kAllKinds[] = R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"
ram_addr = 0x80100000

[[glyph_label]]
addr = 0x80100100
src_hex = "41414141"
width = 3
en = "too narrow"

[[glyph_label]]
addr = 0x80100200
src_hex = "4141"
en = "ok"

[[glyph_label]]
src_hex = "4141"
en = "no address"

[[vram_patch]]
x = 1000
y = 0
w = 30
h = 1
src_hex = "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
en_hex = "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"

[[vram_patch]]
x = 994
y = 511
w = 30
h = 1
src_hex = "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
en_hex = "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"

[[vram_patch]]
x = 0
y = 0
w = 2
h = 1
src_hex = "00000000"
en_hex = "000000"

[[msg_sep]]
addr = 0x80100300

[[msg_sep]]
addr = 0
)";

// The msg-inplace count comes from the entry with a ram_addr; separators are not in the summary,
// and the one with address 0 is dropped.
TEST_F(TextXlateTables, RowsFollowTheirRulesAndOffLanguagesLoadOnlyEntries) {
  const std::string on = xlate_load(dir_, {{"a.toml", kAllKinds}}, "en");
  EXPECT_NE(on.find("[xlate] loaded 1 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s) in " +
                    (dir_.path() / "translations").string() + " (lang=en apply=on)\n"),
            std::string::npos)
      << on;
  {
    // The block releases the lock before table_size takes it again below.
    std::lock_guard<std::mutex> lock(g_mtx);
    ASSERT_EQ(g_vram_patches.size(), 1u);
    EXPECT_EQ(g_vram_patches[0].x, 994);
    ASSERT_EQ(g_glyph_labels.size(), 1u);
    EXPECT_EQ(g_glyph_labels[0].width, 2u);  // the source length
    EXPECT_EQ(g_msg_seps.size(), 1u);
  }
  EXPECT_EQ(g_msg_sep_pending.load(), 1);
  EXPECT_EQ(g_glyph_pending.load(), 1);

  // An off language still loads the entry and its address, but no labels or patches, and leaves
  // applying switched off.
  for (const char* off : {"jp", "off"}) {
    const std::string log = xlate_load(dir_, {{"a.toml", kAllKinds}}, off);
    EXPECT_NE(log.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 1 msg-inplace from 1 file(s)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(lang=" + std::string(off) + " apply=off)"), std::string::npos) << log;
    EXPECT_FALSE(g_apply_armed.load());
    EXPECT_EQ(table_size(), 1u);
  }
}

// Files are read in order of name, not in the order listed here, so b.toml replaces the row of
// a.toml; upper and lower case digits give the same key. The summary counts both rows read, though
// the table keeps one. The three files are a, b and e: c.txt has another extension, d.toml does
// not parse, and e.toml parses but holds no rows.
TEST_F(TextXlateTables, TheLastFileReadWinsForARepeatedSource) {
  const std::string first = "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"First\"\nram_addr = 0x80100000\n";
  const std::string second = "[[entry]]\nsrc_hex = \"82A082A2\"\nen = \"Second\"\nram_addr = 0x80100010\n";
  const std::string log = xlate_load(
      dir_, {{"b.toml", second}, {"a.toml", first}, {"c.txt", "not a table"}, {"d.toml", "= broken"}, {"e.toml", "entry = 5\n"}},
      "en");
  EXPECT_NE(log.find("loaded 2 entries + 0 glyph-labels + 0 vram-patches + 2 msg-inplace from 3 file(s)"),
            std::string::npos)
      << log;
  EXPECT_EQ(table_size(), 1u);
  EXPECT_EQ(text_of("82a082a2"), "Second");
}

TEST_F(TextXlateTables, NoFolderLoadsNothingAndSaysNothing) {
  // Fills the tables and arms applying first, so the checks at the end show that init clears an
  // earlier load and not just that nothing was there.
  xlate_load(dir_, {{"a.toml", kTwoLanguages}}, "en");
  ASSERT_TRUE(g_apply_armed.load());
  testing::internal::CaptureStderr();
  const TempDir empty;
  text_xlate_init(empty.path().string().c_str(), "en");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(g_apply_armed.load());
  EXPECT_EQ(table_size(), 0u);
}

}  // namespace
