// The translation layer in the running program: our ROM calls a function in
// the kernel area with two table strings in a0 and a1 and uploads the
// expected pixels of two VRAM patches; what the callee saw, the game's own
// strings and VRAM are read back over the debug port, and every section of
// the debug server's `xlate` answer is parsed with Python's json module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shift-JIS of the translations, worked out from the encoding rules: "Hi" is
// H (0x48 + 0x1F) and i (0x69 + 0x20) after the lead 0x82; "Yo!" is Y
// (0x59 + 0x1F), o (0x6F + 0x20) and the exclamation mark 81 49.
const std::vector<uint8_t> kHi = {0x82, 0x67, 0x82, 0x89, 0x00};
const std::vector<uint8_t> kYo = {0x82, 0x78, 0x82, 0x8F, 0x81, 0x49, 0x00};

constexpr char kTable[] = R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"

[[entry]]
src_hex = "82a482a6"
en = "Yo!"

[[glyph_label]]
addr = 0x80100000
src_hex = "4141"
en = "say \"hi\"\nok"

[[vram_patch]]
x = 512
y = 0
w = 4
h = 2
src_hex = "11111211131114111511161117111811"
en_hex = "01700270037004700570067007700870"

[[vram_patch]]
x = 600
y = 0
w = 4
h = 2
src_hex = "21222222232224222522262227222822"
en_hex = "01000100010001000100010001000100"
)";

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return "<failed>";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Runs the Python program with `text` on its standard input; its output
// ("<failed>" when it ends with an error).
std::string python_json(const TempDir& dir, const std::string& program, const std::string& text) {
  const std::string input = dir.file("answers.json"), script = dir.file("check.py");
  if (!kestrom_write_file(input, text) || !kestrom_write_file(script, program)) return "<unwritten>";
  return run_command("python3 '" + script + "' < '" + input + "' 2>/dev/null");
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b.size() >= at + 4 ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24 : 0;
}

std::string vram_hex(int port, int x, int y, int w, int h) {
  char request[128];
  std::snprintf(request, sizeof request, "{\"cmd\":\"vram_peek\",\"id\":3,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d}\n", x,
                y, w, h);
  const std::string answer = debug_test_request(port, request);
  const size_t at = answer.find("\"hex\":\"");
  return at == std::string::npos ? answer : answer.substr(at + 7, (size_t)(w * h * 4));
}

TEST(TextXlateRun, ArgumentsAreRedirectedAndUploadsPatchedInTheRunningProgram) {
  TempDir dir;
  Elf32Image probe;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("xlate_probe", "elf"), &probe, &error)) << error;
  const std::filesystem::path program = install_kestrom_copy(dir.path());
  const std::vector<uint8_t> volume =
      cdimg::iso9660_image(dir.file("iso"), "XLATE", {{"SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\n"}});
  ASSERT_TRUE(kestrom_write_file(dir.file("xlate.bin"), cdimg::cooked_to_raw(volume, 2)));
  const std::string rom = kestrom_fixture_path("xlate_probe", "rom");
  ASSERT_TRUE(kestrom_write_file(dir.file("game.toml"), "[game]\nname = \"Xlate\"\nid = \"XLAT-00001\"\nexe = \"" +
                                                            rom + "\"\ndiscs = [\"" + dir.file("xlate.bin") +
                                                            "\"]\nload_address = \"80180000\"\n"
                                                            "entry_pc = \"80180000\"\ntext_size = \"800\"\n"
                                                            "[recompiler]\nseeds = \"seeds.txt\"\n"));
  std::filesystem::create_directories(dir.path() / "translations");
  ASSERT_TRUE(kestrom_write_file(dir.file("translations/table.toml"), kTable));

  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(
      program, {"--headless", "--bios", rom, "--game", dir.file("game.toml"), "--debug-port", std::to_string(port)},
      {{"PSX_XLATE_CAPTURE", "1"}, {"PSX_LANG", ""}}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const bool up =
      wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port)}, 30000);
  bool done = false;
  std::vector<uint8_t> seen, msg_a, msg_b;
  std::string patched, partial;
  std::vector<std::string> sections;
  const std::vector<std::string> kSections = {"stats", "glyph", "vpatch", "todo", "all", "reload"};
  if (up) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (!done && Clock::now() < until) {
      done = le32(debug_test_read_ram(port, probe.symbol("done"), 4), 0) == 1;
      if (!done) usleep(20000);
    }
    seen = debug_test_read_ram(port, probe.symbol("seen"), 76);
    msg_a = debug_test_read_ram(port, probe.symbol("msg_a"), 5);
    msg_b = debug_test_read_ram(port, probe.symbol("msg_b"), 5);
    patched = vram_hex(port, 512, 0, 4, 2);
    partial = vram_hex(port, 600, 0, 4, 2);
    for (size_t i = 0; i < kSections.size(); ++i)
      sections.push_back(debug_test_request(
          port, "{\"cmd\":\"xlate\",\"id\":" + std::to_string(10 + i) + ",\"sub\":\"" + kSections[i] + "\"}\n"));
    debug_test_request(port, "{\"cmd\":\"quit\",\"id\":99}\n");
  }
  const PlatProcessResult r = finish_kestrom_child(child, up ? 0 : SIGTERM);
  ASSERT_TRUE(up) << r.out << r.err;
  ASSERT_TRUE(done) << r.err;
  EXPECT_NE(r.err.find("[xlate] loaded 2 entries + 1 glyph-labels + 2 vram-patches + 0 msg-inplace from 1 file(s)"),
            std::string::npos)
      << r.err;

  // The callee saw two different copies under the 0x900 bytes below its
  // stack, the second below the first, each the translation with the
  // string's own terminator (5 and 7 bytes).
  ASSERT_EQ(seen.size(), 76u);
  const uint32_t a0 = le32(seen, 0), a1 = le32(seen, 4), sp = le32(seen, 8);
  EXPECT_EQ(a0, (sp - 0x900 - 5) & ~7u);
  EXPECT_EQ(a1, (a0 - 7) & ~7u);
  EXPECT_EQ(std::vector<uint8_t>(seen.begin() + 12, seen.begin() + 12 + kHi.size()), kHi);
  EXPECT_EQ(std::vector<uint8_t>(seen.begin() + 44, seen.begin() + 44 + kYo.size()), kYo);
  // The game's own strings are unchanged.
  EXPECT_EQ(msg_a, (std::vector<uint8_t>{0x82, 0xA0, 0x82, 0xA2, 0x00}));
  EXPECT_EQ(msg_b, (std::vector<uint8_t>{0x82, 0xA4, 0x82, 0xA6, 0x00}));

  // The whole upload got the replacement; the two halves left the second
  // patch as uploaded.
  EXPECT_EQ(patched, "70017002700370047005700670077008");
  EXPECT_EQ(partial, "22212222222322242225222622272228");

  ASSERT_EQ(sections.size(), kSections.size());
  std::string answers;
  for (std::string a : sections) {
    while (!a.empty() && (a.back() == '\n' || a.back() == ' ')) a.pop_back();
    answers += a + "\n";
  }
  answers.pop_back();
  // Every answer parses; the numbers follow from the run: two redirects, the
  // label with its quotes and line feed, the one patch applied, both strings
  // captured (translated, so none in "todo"), two entries reloaded.
  const std::string check =
      "import json,sys\n"
      "stats, glyph, vpatch, todo, every, reload = [json.loads(l) for l in sys.stdin.read().split('\\n')]\n"
      "print([d['ok'] for d in (stats, glyph, vpatch, todo, every, reload)], stats['xlate']['hits'],\n"
      "      glyph['xlate'][0]['en'] == 'say \"hi\"\\nok', vpatch['xlate']['patches'][0]['applied'],\n"
      "      len(todo['xlate']), sorted(e['hex'] for e in every['xlate']), reload['xlate']['entries'])\n";
  EXPECT_EQ(python_json(dir, check, answers),
            "[True, True, True, True, True, True] 2 True 1 0 ['82a082a2', '82a482a6'] 2")
      << answers;
}

}  // namespace
