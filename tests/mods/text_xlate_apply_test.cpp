// The translation layer at run time, in process: the in-place passes, the
// argument redirect with its placement rules, capture, VRAM patches through
// a stand-in video memory, and the debug JSON (parsed with Python's json).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "mods/mod_host_ports.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "tests/mods/text_xlate_test_util.h"

namespace {

using namespace text_xlate;
using Bytes = std::vector<uint8_t>;

class TextXlateApply : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PSX_XLATE_CAPTURE");
    unsetenv("PSX_XLATE_LE");
  }
  void TearDown() override {
    KestromV4::mod_set_host_ports(nullptr);
    setenv("PSX_XLATE_CAPTURE", "0", 1);
    xlate_load(dir_, {}, "en");  // nothing armed, capture off for the next test
    unsetenv("PSX_XLATE_CAPTURE");
  }

  std::string json(const char* section, int size = 1 << 20) {
    std::string buf((size_t)size, '\0');
    const int n = text_xlate_debug_json(section, buf.data(), size);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, size);
    EXPECT_EQ((size_t)n, std::strlen(buf.c_str())) << section;
    return buf.substr(0, (size_t)n);
  }

  // Python's json module on `text`, printing `expression` of the result d.
  static std::string python_json(const std::string& text, const std::string& expression) {
    return python_output("import json,sys\nd = json.load(sys.stdin)\nprint(" + expression + ")\n", text);
  }

  TempDir dir_;
  GuestRam ram_;
};

// The layer listens to call entries while a table is armed, and costs calls
// nothing otherwise.
TEST_F(TextXlateApply, TheCallEntryListenerIsSetWhileATableIsArmed) {
  xlate_load(dir_, {{"a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n"}}, "en");
  EXPECT_NE(g_exec_hooks.call_entry_listener[EXEC_CALL_ENTRY_MODS], nullptr);
  EXPECT_NE(g_exec_hooks.call_entry, nullptr);
  xlate_load(dir_, {}, "en");
  EXPECT_EQ(g_exec_hooks.call_entry_listener[EXEC_CALL_ENTRY_MODS], nullptr);
  EXPECT_EQ(g_exec_hooks.call_entry, nullptr);
}

constexpr char kInPlace[] = R"(
[[entry]]
src_hex = "82a082a282a441"
en = "Hello"
ram_addr = 0x80100000

[[entry]]
src_hex = "82a082a282a482a682a882aa"
en = "Hi"
ram_addr = 0x80100100

[[entry]]
src_hex = "82a082a282a4"
en = "Hi"
term = "none"
ram_addr = 0x80100200

[[glyph_label]]
addr = 0x80100300
src_hex = "4142"
width = 5
en = "Hey"

[[msg_sep]]
addr = 0x80100400

[[msg_sep]]
addr = 0x80100410
)";

TEST_F(TextXlateApply, PassesRewriteMessagesLabelsAndSeparatorsOnceTheirBytesAreThere) {
  xlate_load(dir_, {{"a.toml", kInPlace}}, "en");
  run_passes(ram_.data());  // nothing there yet: everything stays pending
  EXPECT_EQ(ram_.at(0x100000, 8), Bytes(8, 0));
  EXPECT_EQ(g_msg_inplace_pending.load(), 3);
  EXPECT_EQ(g_glyph_pending.load(), 1);
  EXPECT_EQ(g_msg_sep_pending.load(), 2);

  ram_.put(0x100000, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x41, 0x77});
  ram_.put(0x100100, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA, 0x00, 0x77});
  ram_.put(0x100200, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x77});
  ram_.put(0x100300, {0x41, 0x42, 0x43, 0x44, 0x45});
  ram_.put(0x100400, {0x40, 0x81});
  ram_.put(0x100410, {0x81, 0x40});
  run_passes(ram_.data());

  // "Hello" encodes to 10 bytes: cut to 6 within the 7-byte source, then 00.
  EXPECT_EQ(ram_.at(0x100000, 8), (Bytes{0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x00, 0x77}));
  // "Hi" in 12 bytes: the text, four full-width spaces, then 00.
  EXPECT_EQ(ram_.at(0x100100, 14), (Bytes{0x67, 0x82, 0x89, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81,
                                          0x00, 0x77}));
  // Term none: no fill, no terminator.
  EXPECT_EQ(ram_.at(0x100200, 7), (Bytes{0x67, 0x82, 0x89, 0x82, 0x82, 0xA4, 0x77}));
  // Width 5: two characters, the fifth byte untouched.
  EXPECT_EQ(ram_.at(0x100300, 5), (Bytes{0x67, 0x82, 0x85, 0x82, 0x45}));
  // Only a space written trail first becomes a separator.
  EXPECT_EQ(ram_.at(0x100400, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(ram_.at(0x100410, 2), (Bytes{0x81, 0x40}));
  EXPECT_EQ(g_msg_inplace_pending.load(), 0);
  EXPECT_EQ(g_glyph_pending.load(), 0);
  EXPECT_EQ(g_msg_sep_pending.load(), 1);

  // Patched items are not written again until the next load.
  ram_.put(0x100000, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x41});
  run_passes(ram_.data());
  EXPECT_EQ(ram_.at(0x100000, 2), (Bytes{0x82, 0xA0}));
}

constexpr char kArguments[] = R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"

[[entry]]
src_hex = "82a482a6"
en = "Yo!"
term = "ffff"

[[entry]]
src_hex = "82a882aa"
en = "A\nB"

[[entry]]
src_hex = "82678289"
en = "Again"

[[entry]]
src_hex = "82a00182a2"
en = "Control"
)";

CPUState call_with(uint32_t sp, const std::vector<uint32_t>& args) {
  CPUState cpu{};
  cpu.gpr[PSX_REG_SP] = sp;
  cpu.gpr[PSX_REG_RA] = 0x80020008u;
  int r = 4;
  for (const uint32_t a : args) cpu.gpr[r++] = a;
  return cpu;
}

TEST_F(TextXlateApply, EachRedirectedArgumentGetsItsOwnCopyBelowTheStack) {
  xlate_load(dir_, {{"a.toml", kArguments}}, "en");
  const Bytes a = {0x82, 0xA0, 0x82, 0xA2, 0x00};
  const Bytes b = {0x82, 0xA4, 0x82, 0xA6, 0x00};
  const Bytes c = {0x82, 0xA8, 0x82, 0xAA, 0xFF, 0xFF};
  ram_.put(0x100000, a);
  ram_.put(0x100010, b);
  ram_.put(0x100020, c);
  const uint64_t hits = g_hits.load();
  CPUState cpu = call_with(0x801FFF04u, {0x80100000u, 0x80100010u, 0x80100020u, 5});
  scan_arguments(&cpu, 0x80030000u, ram_.data());

  // Each copy ends at or below the previous one's start (the first below
  // sp - 0x900 = 0x801FF604), on an 8-byte boundary: 5 bytes from 0x801FF5F8,
  // then 8 from 0x801FF5F0 and 8 from 0x801FF5E8.
  EXPECT_EQ(cpu.gpr[4], 0x801FF5F8u);
  EXPECT_EQ(cpu.gpr[5], 0x801FF5F0u);
  EXPECT_EQ(cpu.gpr[6], 0x801FF5E8u);
  EXPECT_EQ(cpu.gpr[7], 5u);
  EXPECT_EQ(g_hits.load(), hits + 3);
  // The string's own terminator unless the row names one; a line feed is
  // FE FF in a record that ends in FF FF.
  EXPECT_EQ(ram_.at(0x1FF5F8, 5), (Bytes{0x82, 0x67, 0x82, 0x89, 0x00}));
  EXPECT_EQ(ram_.at(0x1FF5F0, 8), (Bytes{0x82, 0x78, 0x82, 0x8F, 0x81, 0x49, 0xFF, 0xFF}));
  EXPECT_EQ(ram_.at(0x1FF5E8, 8), (Bytes{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));
  // The game's strings stay as they were.
  EXPECT_EQ(ram_.at(0x100000, 5), a);
  EXPECT_EQ(ram_.at(0x100010, 5), b);
  EXPECT_EQ(ram_.at(0x100020, 6), c);

  // A copy passed on to a callee is not redirected again, though its bytes
  // have a row of their own.
  CPUState callee = call_with(0x801FF000u, {0x801FF5F8u});
  scan_arguments(&callee, 0x80040000u, ram_.data());
  EXPECT_EQ(callee.gpr[4], 0x801FF5F8u);
}

TEST_F(TextXlateApply, PlacementAndControlBytesLeaveRegistersAlone) {
  xlate_load(dir_, {{"a.toml", kArguments}}, "en");
  ram_.put(0x100000, {0x82, 0xA0, 0x82, 0xA2, 0x00});
  ram_.put(0x100050, {0x82, 0xA0, 0x01, 0x82, 0xA2, 0x00});  // a row of its own, but a control byte
  // sp too low; sp - 0x900 outside the window.
  for (const uint32_t sp : {0x80000F00u, 0x9F800400u}) {
    CPUState cpu = call_with(sp, {0x80100000u});
    scan_arguments(&cpu, 0x80030000u, ram_.data());
    EXPECT_EQ(cpu.gpr[4], 0x80100000u) << std::hex << sp;
  }
  CPUState cpu = call_with(0x801FFF00u, {0x80100050u, 0x80100000u});
  scan_arguments(&cpu, 0x80030000u, ram_.data());
  EXPECT_EQ(cpu.gpr[4], 0x80100050u);
  EXPECT_EQ(cpu.gpr[5], 0x801FF5F8u);  // the same call's other argument is redirected
}

// Four translations of 500 bytes each (250 full-width letters): every copy lies below the 0x900 bytes
// under sp that a callee's frame may use, none overlaps another, and all stay
// within the 0x900 bytes under that reserve. Near the bottom of the window a
// copy that would leave it is not made and its register is left alone.
TEST_F(TextXlateApply, CopiesStayClearOfTheCalleeFrameAndRefuseWhatDoesNotFit) {
  std::string table;
  const std::vector<uint32_t> sources = {0x80100000u, 0x80100010u, 0x80100020u, 0x80100030u};
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::vector<uint8_t> src = {0x82, (uint8_t)(0xA0 + 2 * i), 0x82, 0xA2, 0x00};
    ram_.put(sources[i] & 0x1FFFFFu, src);
    char hex[16];
    std::snprintf(hex, sizeof hex, "82%02x82a2", src[1]);
    table += "[[entry]]\nsrc_hex = \"" + std::string(hex) + "\"\nen = \"" + std::string(250, 'a' + (char)i) + "\"\n";
  }
  xlate_load(dir_, {{"long.toml", table}}, "en");
  constexpr uint32_t kSp = 0x801FFF00u;
  CPUState cpu = call_with(kSp, sources);
  scan_arguments(&cpu, 0x80030000u, ram_.data());
  // A letter transcodes to its full-width form, 82 81 for 'a': 500 bytes and a 00.
  uint32_t above = kSp - 0x900;
  for (int r = 4; r <= 7; ++r) {
    const uint32_t at = cpu.gpr[r];
    ASSERT_NE(at, sources[(size_t)(r - 4)]) << r;
    EXPECT_EQ(at % 8, 0u) << r;
    EXPECT_LE(at + 501, above) << r;
    EXPECT_GE(at, kSp - 0x1200) << r;
    EXPECT_EQ(ram_.at(at & 0x1FFFFFu, 2), (Bytes{0x82, (uint8_t)(0x81 + r - 4)})) << r;
    EXPECT_EQ(ram_.at((at + 500) & 0x1FFFFFu, 1), Bytes{0x00}) << r;
    above = at;
  }

  // sp 0x80001000: the reserve ends at 0x80000700; the first copy starts at
  // 0x80000508, the second at 0x80000310, the third at 0x80000118, and the
  // fourth would start below 0x80000000, outside the window.
  CPUState low = call_with(0x80001000u, sources);
  scan_arguments(&low, 0x80030000u, ram_.data());
  EXPECT_EQ(low.gpr[4], 0x80000508u);
  EXPECT_EQ(low.gpr[5], 0x80000310u);
  EXPECT_EQ(low.gpr[6], 0x80000118u);
  EXPECT_EQ(low.gpr[7], sources[3]);
}

TEST_F(TextXlateApply, CaptureListsUntranslatedStringsUntilATableCoversThem) {
  setenv("PSX_XLATE_CAPTURE", "1", 1);
  xlate_load(dir_, {}, "en");
  ASSERT_TRUE(g_capture_on.load());
  const Bytes kana = {0x82, 0xCC, 0x82, 0xDD, 0x82, 0xE0, 0x00};  // capture-worthy hiragana
  ram_.put(0x100600, kana);
  CPUState cpu = call_with(0x801FFF00u, {0x80100600u});
  scan_arguments(&cpu, 0x80030000u, ram_.data());
  scan_arguments(&cpu, 0x80030000u, ram_.data());
  ram_.put(0x10060F, {0x41});  // not after a terminator: not recorded
  ram_.put(0x100610, kana);
  cpu.gpr[4] = 0x80100610u;
  scan_arguments(&cpu, 0x80030000u, ram_.data());

  const std::string before = json("todo");
  xlate_load(dir_, {{"a.toml", "[[entry]]\nsrc_hex = \"82cc82dd82e0\"\nen = \"Now\"\n"}}, "en");
  const std::string program =
      "import json,sys\n"
      "todo, todo_after, every = [json.loads(l) for l in sys.stdin.read().split('\\n')]\n"
      "pick = lambda d: [e for e in d if e['hex'] == '82cc82dd82e0']\n"
      "print([(e['addr'], e['count'], e['len'], e['term'], e['xl']) for e in pick(todo)], len(pick(todo_after)),\n"
      "      [e['xl'] for e in pick(every)])\n";
  EXPECT_EQ(python_output(program, before + "\n" + json("todo") + "\n" + json("all")),
            "[('80100600', 2, 6, 'nul', False)] 0 [True]");
}

TEST_F(TextXlateApply, EverySectionIsJsonAndSmallBuffersCutBetweenEntries) {
  setenv("PSX_XLATE_CAPTURE", "1", 1);
  const std::string table = std::string(kInPlace) +
                            "\n[[glyph_label]]\naddr = 0x80100500\nsrc_hex = \"4142\"\nen = \"say \\\"hi\\\"\\nok\"\n"
                            "\n[[vram_patch]]\nx = 8\ny = 4\nw = 2\nh = 1\nsrc_hex = \"01000200\"\n"
                            "en_hex = \"03000400\"\n";
  xlate_load(dir_, {{"a.toml", table}}, "en");
  // Forty distinct strings in the capture store.
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t at = 0x100800 + i * 16;
    ram_.put(at, {0x82, 0xA0, 0x82, (uint8_t)(0xA0 + 2 * i), 0x82, 0xA4, 0x00});
    CPUState cpu = call_with(0x801FFF00u, {0x80000000u | at});
    scan_arguments(&cpu, 0x80030000u, ram_.data());
  }
  std::string texts;
  for (const char* section : {"stats", "reload", "vpatch", "glyph", "todo", "all"}) texts += json(section) + "\n";
  for (const int size : {2048, 1500, 700}) {
    const std::string cut = json("all", size);
    EXPECT_GT(cut.size() + 512, (size_t)size);  // filled up to the last entry that fit
    texts += cut + "\n";
  }
  texts.pop_back();
  // Every text parses; the label keeps its quotes and line feed; the cut
  // lists are shorter than the whole one, which holds the forty strings.
  const std::string program =
      "import json,sys\n"
      "ds = [json.loads(l) for l in sys.stdin.read().split('\\n')]\n"
      "print([type(d).__name__ for d in ds[:6]], ds[3][1]['en'] == 'say \"hi\"\\nok',\n"
      "      (ds[0]['lang'], ds[0]['apply'], ds[0]['capture'], ds[0]['glyph_labels']),\n"
      "      len(ds[5]) >= 40, [len(d) < len(ds[5]) and len(d) > 0 for d in ds[6:]])\n";
  EXPECT_EQ(python_output(program, texts),
            "['dict', 'dict', 'dict', 'list', 'list', 'list'] True ('en', True, True, 2) True [True, True, True]")
      << texts;
  EXPECT_EQ(json("stats", 40), "");  // not even the statistics fit
  EXPECT_EQ(json("glyph", 3), "[]");
  char one[1] = {'x'};
  EXPECT_EQ(text_xlate_debug_json("stats", one, 1), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
  EXPECT_EQ(text_xlate_debug_json("stats", one, 0), 0);
}

uint16_t s_vram[512][1024];
uint16_t fake_read(int x, int y) { return s_vram[y][x]; }
void fake_write(int x, int y, uint16_t v) { s_vram[y][x] = v; }

TEST_F(TextXlateApply, UploadsThatCoverAPatchWholeReplaceItsExpectedPixels) {
  KestromV4::ModHostPorts ports = KestromV4::mod_host_ports();
  ports.vram_read = fake_read;
  ports.vram_write = fake_write;
  KestromV4::mod_set_host_ports(&ports);
  const std::string table =
      "[[vram_patch]]\nx = 8\ny = 4\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
      "en_hex = \"110012001300\"\nfr_hex = \"2100220023002400\"\n";
  auto expect_pixels = [](std::initializer_list<uint16_t> px) {
    const std::vector<uint16_t> want(px);
    EXPECT_EQ((std::vector<uint16_t>{s_vram[4][8], s_vram[4][9], s_vram[5][8], s_vram[5][9]}), want);
  };
  auto put_expected = [] {
    s_vram[4][8] = 1;
    s_vram[4][9] = 2;
    s_vram[5][8] = 3;
    s_vram[5][9] = 4;
  };
  // en_hex holds three pixels of four, so the English row is refused.
  EXPECT_NE(xlate_load(dir_, {{"a.toml", table}}, "en").find("0 vram-patches"), std::string::npos);
  xlate_load(dir_, {{"a.toml", table}}, "fr");
  put_expected();
  text_xlate_vram_upload(8, 4, 1, 2);  // covers half of it
  expect_pixels({1, 2, 3, 4});
  text_xlate_vram_upload(8, 4, 2, 2);
  expect_pixels({0x21, 0x22, 0x23, 0x24});
  text_xlate_vram_upload(0, 0, 1024, 512);  // no longer the expected pixels
  expect_pixels({0x21, 0x22, 0x23, 0x24});
  put_expected();
  s_vram[5][9] = 5;
  text_xlate_vram_upload(0, 0, 1024, 512);  // one pixel differs
  expect_pixels({1, 2, 3, 5});
  s_vram[5][9] = 4;
  EXPECT_EQ(python_json(json("vpatch"), "(d[\"applied_now\"], d[\"patches\"][0][\"applied\"])"), "(1, 2)");
  expect_pixels({0x21, 0x22, 0x23, 0x24});

  // With the language off, uploads change nothing.
  xlate_load(dir_, {{"a.toml", table}}, "off");
  put_expected();
  text_xlate_vram_upload(0, 0, 1024, 512);
  expect_pixels({1, 2, 3, 4});
}

}  // namespace
