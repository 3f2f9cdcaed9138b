// The GPU, screenshot, timing and widescreen debug commands of the kestrom
// program run as a child process, serving a ROM of ours that shows a still
// 320 x 240 15-bit picture and takes the vertical-blank interrupt. Pictures
// and tables the commands write are read back by Python (zlib and struct for
// PNG, csv, json), independently of our writers; expected values are worked
// out from what the guest programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/debug_server/py_checks.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each test starts a child on the gpu_show ROM and checks its debug commands against other
// evidence: guest memory words, VRAM read through a separate command, and files decoded by Python.
// SetUp holds a test back until the guest has drawn and counted three vertical blanks. Answers
// fetched through req pile up in one string, which check_answers_parse puts through a JSON parser
// at the end of the test. The guest keeps running between requests, so settled state is compared
// exactly while counters are held to bounds or prefixes.
uint64_t number(const std::string& answer, const std::string& key) {
  std::smatch m;
  // The quotes around the key are part of the pattern, so "frame" does not match inside
  // "newest_frame". The first match in the answer wins, and a missing key gives the largest 64-bit
  // value.
  if (!std::regex_search(answer, m, std::regex("\"" + key + "\":(-?[0-9]+)"))) return ~0ull;
  // stoull accepts a minus sign and wraps, so -1 would come out equal to the missing-key value;
  // negative numbers are read as 0 instead.
  return std::stoull(m[1].str().front() == '-' ? "0" : m[1].str());
}

// Finds the guest's variables by symbol in the ELF file and watches them in the running ROM, so
// both fixtures have to come from the same guest build.
class ServedGpuGuest : public ServedGuest {
 protected:
  void SetUp() override {
    Elf32Image elf;
    std::string error;
    ASSERT_TRUE(elf32_read(kestrom_fixture_path("gpu_show", "elf"), &elf, &error)) << error;
    drawn_ = elf.symbol("drawn");
    irqs_ = elf.symbol("vblank_irqs");
    // A fatal assertion inside start returns only from start; the wrapper makes SetUp stop as
    // well, so nothing waits on a child that did not come up.
    ASSERT_NO_FATAL_FAILURE(start("gpu_show"));
    uint32_t last = 0;
    ASSERT_TRUE(wait_word(drawn_, [](uint32_t v) { return v == 1; }, &last)) << last;
    // 0xDEADDEAD is refused by name because, as an unsigned number, it would satisfy v >= 3.
    ASSERT_TRUE(wait_word(irqs_, [](uint32_t v) { return v >= 3 && v != 0xDEADDEADu; }, &last)) << last;
  }
  // Every answer is kept for the JSON check.
  std::string req(const std::string& line) {
    const std::string a = ask(line);
    answers_ += a;
    return a;
  }
  // The 320 x 240 picture at VRAM (0, 0) through vram_peek, as 16-bit words.
  std::vector<uint16_t> read_picture() {
    // The picture is fetched in tiles of at most 128 x 128: columns 128, 128 and 64 wide, rows 128
    // and 112 high, six requests in all. They go through ask, so these long hex answers stay out
    // of the JSON check.
    std::vector<uint16_t> px(320 * 240);
    for (int y0 = 0; y0 < 240; y0 += 128) {
      for (int x0 = 0; x0 < 320; x0 += 128) {
        const int w = std::min(128, 320 - x0), h = std::min(128, 240 - y0);
        const std::string a = ask("{\"cmd\":\"vram_peek\",\"x\":" + std::to_string(x0) + ",\"y\":" +
                                  std::to_string(y0) + ",\"w\":" + std::to_string(w) + ",\"h\":" +
                                  std::to_string(h) + "}");
        const size_t at = a.find("\"hex\":\"");
        // The 7 skips the characters of "hex":" and each pixel takes four digits, so a full tile
        // needs 65,536. A refused or short answer gives an empty picture, which the caller's size
        // check catches.
        if (at == std::string::npos || a.size() < at + 7 + (size_t)w * h * 4) return {};
        for (int i = 0; i < w * h; i++) {
          // Tile words come row by row. In the tile at x0 = 256, y0 = 128, 64 wide, word 65 is row
          // 129, column 257, stored at 129 x 320 + 257 = 41,537.
          px[(size_t)(y0 + i / w) * 320 + (size_t)(x0 + i % w)] =
              (uint16_t)std::stoul(a.substr(at + 7 + (size_t)i * 4, 4), nullptr, 16);
        }
      }
    }
    return px;
  }
  void check_answers_parse() {
    const fs::path file = dir_.path() / "answers.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(file) << answers_;
    size_t lines = 0;
    // Every answer ends in one newline, so the newlines count the answers. The script has to
    // report that many and nothing after the space.
    for (char c : answers_) lines += c == '\n';
    EXPECT_EQ(python(dir_.path(), kJsonCheck, {file.string()}), std::to_string(lines) + " ");
  }

  // Guest addresses of the two counters, not their values; read the values with wait_word or
  // guest_word.
  uint32_t drawn_ = 0, irqs_ = 0;
  std::string answers_;
};

// The picture is read from VRAM first and serves as the reference for the PNG files. That works
// only because the guest redraws the same picture, so neither the six tile reads nor the later
// shots can fall between two different images.
TEST_F(ServedGpuGuest, ScreenshotsDecodeToTheVramPicture) {
  const std::vector<uint16_t> vram = read_picture();
  ASSERT_EQ(vram.size(), 320u * 240u);
  // The bands the guest filled: 24-bit fill colours keep their top five bits.
  EXPECT_EQ(vram[0], 0x001Fu);
  EXPECT_EQ(vram[100 * 320], 0x03E0u);
  EXPECT_EQ(vram[239 * 320 + 319], 0x7C00u);
  write_words_le(dir_.path() / "vram.bin", vram);
  // The same request is sent before and after the folder is made: the command reports the failed
  // open and does not create folders itself.
  EXPECT_EQ(req(R"({"cmd":"screenshot_file","id":1,"path":"shots/native.png"})"),
            "{\"id\":1,\"ok\":false,\"error\":\"cannot open file\"}\n");  // no such folder
  fs::create_directory(dir_.path() / "shots");
  EXPECT_EQ(req(R"({"cmd":"screenshot_file","id":1,"path":"shots/native.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"shots/native.png\",\"width\":320,\"height\":240}\n");
  // Without native-wide, screenshot is screenshot_file with its default name.
  EXPECT_EQ(req(R"({"cmd":"screenshot","id":2})"),
            "{\"id\":2,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}\n");
  EXPECT_EQ(python(dir_.path(), kPngCheck, {"shots/native.png", "vram.bin", "shift"}), "320x240 0");
  EXPECT_EQ(python(dir_.path(), kPngCheck, {"psx_screenshot.png", "vram.bin", "shift"}), "320x240 0");
  // A VRAM band of 512 x 240 from row 0: its left 320 columns are the picture.
  EXPECT_EQ(req(R"({"cmd":"dump_buffer","id":3})"), "{\"id\":3,\"ok\":true,\"path\":\"psx_buffer.png\",\"y\":0}\n");
  // The software renderer has no internal-resolution or wide surface.
  EXPECT_EQ(req(R"({"cmd":"screenshot_hires","id":4})"),
            "{\"id\":4,\"ok\":true,\"path\":\"psx_screenshot_hires.png\",\"width\":320,\"height\":240,\"scale\":1}\n");
  EXPECT_EQ(python(dir_.path(), kPngCheck, {"psx_screenshot_hires.png", "vram.bin", "widen"}), "320x240 0");
  EXPECT_EQ(req(R"({"cmd":"wide_shot","id":5})"),
            "{\"id\":5,\"ok\":false,\"error\":\"native-wide not engaged (extra=0; need a wide game frame)\"}\n");
  EXPECT_EQ(req(R"({"cmd":"wide_full","id":6})"),
            "{\"id\":6,\"ok\":false,\"error\":\"no wide surface (SW backend? native-wide engaged?)\"}\n");
  // Headless: no presenter takes a present screenshot.
  EXPECT_EQ(req(R"({"cmd":"present_shot","id":7})"),
            "{\"id\":7,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend which has "
            "no present readback)\"}\n");
  // Both counters are still 0, so the present_shot refused just before did not use up a sequence
  // number.
  EXPECT_EQ(req(R"({"cmd":"present_shot_seq","id":8})"), "{\"id\":8,\"ok\":true,\"seq\":0,\"wrote\":0}\n");
  check_answers_parse();
}

TEST_F(ServedGpuGuest, FilePathsStayInsideTheWorkingFolder) {
  // The process id in the name keeps parallel runs apart, so a file found here can only be blamed
  // on this test.
  const fs::path outside = dir_.path().parent_path() / ("kestrom_outside_" + std::to_string(getpid()) + ".png");
  const std::string refused = "\"ok\":false,\"error\":\"path refused (must be relative to the working folder, "
                              "without '..')\"}\n";
  // Covers an absolute path, a direct climb, a climb hidden behind a folder name (in a/../../x the
  // first .. cancels a and the second leaves the folder), a bare .. and a device, under both
  // argument names, path and out. The ring and present_shot rows also fix the order of checks:
  // those commands would fail here anyway, yet the path error has to come first.
  const std::string rows[] = {
      R"({"cmd":"screenshot_file","id":1,"path":")" + outside.string() + "\"}",
      R"({"cmd":"screenshot_file","id":1,"path":"../)" + outside.filename().string() + "\"}",
      R"({"cmd":"screenshot_hires","id":1,"path":"a/../../)" + outside.filename().string() + "\"}",
      R"({"cmd":"dump_buffer","id":1,"path":"../)" + outside.filename().string() + "\"}",
      R"({"cmd":"display_ring_get","id":1,"frame":1,"path":".."})",
      R"({"cmd":"display_ring_aux","id":1,"frame":1,"path":"/dev/null"})",
      R"({"cmd":"present_shot","id":1,"path":"../)" + outside.filename().string() + "\"}",
      R"({"cmd":"ws_census","id":1,"start":0,"end":100,"out":")" + outside.string() + "\"}",
      R"({"cmd":"ws_census","id":1,"start":0,"end":100,"out":"../)" + outside.filename().string() + "\"}",
  };
  for (const std::string& r : rows) EXPECT_EQ(req(r), "{\"id\":1," + refused) << r;
  // One check serves all the rows that name this file, since the climbing paths lead to the same
  // place as the absolute one.
  EXPECT_FALSE(fs::exists(outside));
  // Names that only look like a climb are ordinary files.
  EXPECT_EQ(req(R"({"cmd":"screenshot_file","id":2,"path":"..png"})"),
            "{\"id\":2,\"ok\":true,\"path\":\"..png\",\"width\":320,\"height\":240}\n");
  EXPECT_TRUE(fs::exists(dir_.path() / "..png"));
  // The display ring is filled only by the per-frame recorder, which no host
  // frame runs yet.
  EXPECT_EQ(req(R"({"cmd":"display_ring_get","id":3,"path":"f.png"})"),
            "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n");
  // This request lacks only the path and the one before it lacked only the frame, so each error
  // has to name the argument that is really absent.
  EXPECT_EQ(req(R"({"cmd":"display_ring_get","id":3,"frame":2})"),
            "{\"id\":3,\"ok\":false,\"error\":\"missing path\"}\n");
  EXPECT_EQ(req(R"({"cmd":"display_ring_aux","id":3,"frame":2,"path":"f.raw"})"),
            "{\"id\":3,\"ok\":false,\"error\":\"display ring not started\"}\n");
  EXPECT_EQ(req(R"({"cmd":"display_ring_stats","id":4})"),
            "{\"id\":4,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
  check_answers_parse();
}

TEST_F(ServedGpuGuest, StateReportsWhatTheGuestProgrammed) {
  const std::string s = req(R"({"cmd":"gpu_state","id":1})");
  EXPECT_NE(s.find("\"display_x\":0,\"display_y\":0,\"width\":320,\"height\":240,"), std::string::npos) << s;
  // The ranges explain the size: 3168 - 608 = 2560 video clocks at 8 per pixel are 320 columns,
  // and 256 - 16 gives 240 lines.
  EXPECT_NE(s.find("\"depth\":15,\"depth24\":0,\"disabled\":0,\"h_display\":[608,3168],\"v_display\":[16,256],"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\"draw_area\":[0,0,319,239],\"draw_offset\":[0,0],"), std::string::npos) << s;
  // GPUSTAT: texture page 5 and drawing to the display (E1 0x405), 320-pixel
  // mode (bit 17), display on (bit 23 clear); the ready and field bits vary.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s, m, std::regex("\"gpustat\":\"0x([0-9A-F]{8})\"")));
  // The mask keeps bits 0 to 10 and 16 to 23. It drops the field bit 13, the ready bits 26 to 28
  // and the odd-line bit 31, which change while the guest runs.
  EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16) & 0x00FF07FFu, 0x00020405u);
  EXPECT_NE(s.find("\"ws\":{\"configured\":0,\"active\":0,"), std::string::npos) << s;
  EXPECT_NE(s.find("\"x_margin\":0,"), std::string::npos) << s;

  // A forced margin shows up in both margin values although widescreen stays inactive. Sending -1
  // removes it and both fall back to 0; gpu_state is asked after each step to show that the
  // setting itself changed and not just the answer. Leaving the value out is an error, not a way
  // to clear.
  EXPECT_EQ(req(R"({"cmd":"ws_margin","id":2,"value":40})"),
            "{\"id\":2,\"ok\":true,\"override\":40,\"x_margin\":40,\"activation_margin\":40,\"active\":0}\n");
  EXPECT_NE(req(R"({"cmd":"gpu_state","id":3})").find("\"x_margin\":40,\"activation_margin\":40,"), std::string::npos);
  EXPECT_EQ(req(R"({"cmd":"ws_margin","id":4,"value":-1})"),
            "{\"id\":4,\"ok\":true,\"override\":-1,\"x_margin\":0,\"activation_margin\":0,\"active\":0}\n");
  EXPECT_NE(req(R"({"cmd":"gpu_state","id":5})").find("\"x_margin\":0,\"activation_margin\":0,"), std::string::npos);
  EXPECT_EQ(req(R"({"cmd":"ws_margin","id":6})"),
            "{\"id\":6,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n");

  // The guest's GP0 traffic: three fills, the four environment commands and
  // the triangle drawn once and again after every counted vertical blank.
  const std::string ops = req(R"({"cmd":"gpu_opcodes","id":7})");
  EXPECT_EQ(ops.rfind("{\"id\":7,\"ok\":true,\"opcodes\":{\"0x02\":3,", 0), 0u) << ops;
  // The closing braces show that no opcode is listed after 0xE5, and the unbroken run shows that
  // 0xE2 was not sent. The triangle count lies between the two checked parts because it is still
  // growing.
  EXPECT_NE(ops.find("\"0xE1\":1,\"0xE3\":1,\"0xE4\":1,\"0xE5\":1}}"), std::string::npos) << ops;
  // The first drawing plus at least one redraw, which SetUp's wait for three vertical blanks
  // allows for.
  EXPECT_GE(number(ops, "0x30"), 2u);
  const std::string ring = req(R"({"cmd":"gpu_ring_stats","id":8})");
  EXPECT_NE(ring.find("\"capacity\":1048576,\"max_words\":12,"), std::string::npos) << ring;
  // A frame with a redrawn triangle lists it with its six words.
  const uint64_t newest = number(ring, "newest_frame");
  const std::string dump = req(R"({"cmd":"gpu_frame_dump","id":9,"count":1,"frame":)" + std::to_string(newest) + "}");
  EXPECT_NE(dump.find("\"op\":\"0x30\",\"n\":6,"), std::string::npos) << dump;
  // Colour and corner words alternate, colours as blue-green-red and corners with y in the upper
  // half: blue at (40, 20), green at (100, 200), red at (300, 120). 0x00140028, for example, is y
  // = 0x14 = 20 and x = 0x28 = 40.
  EXPECT_NE(dump.find("\"w\":[\"0x30FF0000\",\"0x00140028\",\"0x0000FF00\",\"0x00C80064\",\"0x000000FF\","
                      "\"0x0078012C\"]"),
            std::string::npos)
      << dump;
  EXPECT_EQ(req(R"({"cmd":"gpu_frame_dump","id":10})"), "{\"id\":10,\"ok\":false,\"error\":\"missing frame\"}\n");
  EXPECT_EQ(req(R"({"cmd":"gp1_dump","id":11})"),
            "{\"id\":11,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
  // The software renderer has no OpenGL VRAM.
  EXPECT_EQ(req(R"({"cmd":"gl_fbo_peek","id":12})"),
            "{\"id\":12,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
  EXPECT_EQ(req(R"({"cmd":"gl_vram_diff","id":13})"), "{\"id\":13,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
  // Only success is asked of these commands; their contents depend on the moment, and the gl_ ones
  // have to answer without an OpenGL renderer too.
  for (const char* cmd : {"gl_coh_ring", "gl_present_ring", "present_ring", "gl_interp", "timers_state",
                          "cycles_to_next_event", "disp_ring", "capture_quads", "get_quads"}) {
    const std::string a = req(std::string("{\"cmd\":\"") + cmd + "\",\"id\":14}");
    EXPECT_EQ(a.rfind("{\"id\":14,\"ok\":true", 0), 0u) << a;
  }
  // Only the vertical blank is enabled in I_MASK; the timers raise nothing.
  const std::string next = req(R"({"cmd":"cycles_to_next_event","id":15})");
  EXPECT_NE(next.find("\"i_mask\":\"0x00000001\","), std::string::npos) << next;
  // 4294967295 is the largest 32-bit value, standing here for no timer event ahead.
  EXPECT_NE(next.find("\"timers\":4294967295,"), std::string::npos) << next;
  check_answers_parse();
}

// The rate is asked between two frame readings because the guest does not pause. The number raised
// has to lie between them with one to spare on either side: with readings of 100 and 102, anything
// from 99 to 103 passes.
TEST_F(ServedGpuGuest, EveryVerticalBlankIsRaisedOncePerFrameAndDelivered) {
  const uint64_t before = number(req(R"({"cmd":"frame","id":1})"), "frame");
  const std::string rate = req(R"({"cmd":"vblank_rate","id":2})");
  const uint64_t after = number(req(R"({"cmd":"frame","id":3})"), "frame");
  const uint64_t raised = number(rate, "cycle_paced_raise"), delivered = number(rate, "delivered");
  // The slack is added on the left because the values are unsigned: before - 1 would wrap to a
  // huge number at frame 0.
  EXPECT_GE(raised + 1, before) << rate;
  EXPECT_LE(raised, after + 1) << rate;
  EXPECT_LE(delivered, raised) << rate;
  // At most one vertical blank may be raised and still waiting for the guest to take it.
  EXPECT_GE(delivered + 1, raised) << rate;
  EXPECT_NE(rate.find("\"pollhack_raise\":0,"), std::string::npos) << rate;
  // The guest's handler counted them too.
  EXPECT_GE(guest_word(irqs_) + 2, (uint32_t)delivered);
  check_answers_parse();
}

TEST_F(ServedGpuGuest, CensusDumpIsACsvOfTheFramesAsked) {
  // Turning the census off first makes the next request a real change from off to on, whatever the
  // state at start.
  EXPECT_EQ(req(R"({"cmd":"ws_census","id":1,"action":"off"})").rfind("{\"id\":1,\"ok\":true,\"on\":0,\"seq\":", 0), 0u);
  const std::string on = req(R"({"cmd":"ws_census","id":2,"action":"on"})");
  EXPECT_EQ(on.rfind("{\"id\":2,\"ok\":true,\"on\":1,\"seq\":", 0), 0u) << on;
  const uint32_t first = guest_word(irqs_);
  uint32_t last = 0;
  // Eight more counted interrupts give the census enough frames for the window below to lie wholly
  // within the time it was on.
  ASSERT_TRUE(wait_word(irqs_, [first](uint32_t v) { return v != 0xDEADDEADu && v >= first + 8; }, &last));
  const uint64_t now = number(req(R"({"cmd":"frame","id":3})"), "frame");
  // Guards the subtractions below, which are unsigned and would wrap for a small frame number.
  ASSERT_GE(now, 8u);
  // The window ends three frames back, clear of the frame still being recorded. With now = 100 it
  // is 94 to 97, while the census has been on since about frame 92.
  const uint64_t lo = now - 6, hi = now - 3;
  const std::string dump = req(R"({"cmd":"ws_census","id":4,"start":)" + std::to_string(lo) + ",\"end\":" +
                               std::to_string(hi) + "}");
  EXPECT_EQ(dump.rfind("{\"id\":4,\"ok\":true,\"rows\":", 0), 0u) << dump;
  EXPECT_NE(dump.find("\"path\":\"psx_census.csv\""), std::string::npos) << dump;
  const uint64_t rows = number(dump, "rows");
  EXPECT_GE(rows, 1u);
  // Ties three things together: the row count in the answer, the rows Python finds in the file,
  // and the frame range asked for.
  EXPECT_EQ(python(dir_.path(), kCsvCheck, {"psx_census.csv", std::to_string(lo), std::to_string(hi)}),
            std::to_string(rows) + " True");
  const std::string named =
      req(R"({"cmd":"ws_census","id":5,"start":0,"end":)" + std::to_string(hi) + R"(,"out":"c.csv"})");
  EXPECT_NE(named.find("\"path\":\"c.csv\""), std::string::npos) << named;
  // Same end but an earlier start, so the frames recorded before lo have to add rows.
  EXPECT_GT(number(named, "rows"), rows);
  EXPECT_EQ(python(dir_.path(), kCsvCheck, {"c.csv", "0", std::to_string(hi)}),
            std::to_string(number(named, "rows")) + " True");
  // A misspelt action is neither on nor off; the request is then treated as a dump and fails for
  // want of a range.
  EXPECT_EQ(req(R"({"cmd":"ws_census","id":6,"action":"onn"})"),
            "{\"id\":6,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");
  EXPECT_EQ(req(R"({"cmd":"ws_census","id":7,"start":0,"end":10,"out":"no/such/dir.csv"})"),
            "{\"id\":7,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n");
  check_answers_parse();
}

TEST_F(ServedGpuGuest, WidescreenCommandsSetAndReadBack) {
  const std::string ok = "{\"id\":1,\"ok\":true,";
  const std::string e = "{\"id\":1,\"ok\":false,\"error\":";
  // The order of the rows matters: one child serves them all, and a row that only asks expects
  // what an earlier row set. They also fix how bad values are treated. A scanline strength of 150
  // or a tolerance of "x" leaves the old value, on = 5 and cpu_mode = 2 become 1, and 0x80012345
  // and 7fff0 lose their upper bits to give 00012345 and fff0. ws_dome differs from the rest:
  // leaving out num and den puts 16:9 back instead of keeping 21:9.
  const std::pair<std::string, std::string> rows[] = {
      {R"({"cmd":"ws_far_threshold","id":1,"t":-5})", "\"threshold\":-5,"},
      {R"({"cmd":"ws_far_threshold","id":1})", "\"threshold\":-5,"},  // only reports
      {R"({"cmd":"ws_backdrop_margin","id":1,"m":0})", "\"margin\":0,\"mode\":\"off\"}"},
      {R"({"cmd":"ws_backdrop_margin","id":1,"m":-3})", "\"margin\":-3,\"mode\":\"whole-row\"}"},
      {R"({"cmd":"ws_backdrop_margin","id":1,"m":7})", "\"margin\":7,\"mode\":\"widen-cols\"}"},
      {R"({"cmd":"ws_backdrop_margin","id":1})", "\"margin\":7,\"mode\":\"widen-cols\"}"},
      {R"({"cmd":"scanline","id":1,"on":1,"pct":40})", "\"scanlines\":1,\"strength_pct\":40}"},
      {R"({"cmd":"scanline","id":1,"pct":150})", "\"scanlines\":1,\"strength_pct\":40}"},
      {R"({"cmd":"scanline","id":1,"on":0,"pct":0})", "\"scanlines\":0,\"strength_pct\":0}"},
      {R"({"cmd":"ws_dome","id":1})", "\"on\":1,\"num\":16,\"den\":9}"},
      {R"({"cmd":"ws_dome","id":1,"on":5,"num":21,"den":9})", "\"on\":1,\"num\":21,\"den\":9}"},
      {R"({"cmd":"ws_dome","id":1,"on":0})", "\"on\":0,\"num\":16,\"den\":9}"},
      {R"({"cmd":"ws_dome_probe","id":1})", "\"n\":0,\"funcs\":[]}"},
      {R"({"cmd":"ws_hud_mode","id":1,"tag_rects":3})", "\"tag_rects\":1}"},
      {R"({"cmd":"ws_hud_mode","id":1,"tag_rects":0})", "\"tag_rects\":0}"},
      {R"({"cmd":"ws_aspect","id":1,"num":4,"den":3})", "\"num\":4,\"den\":3}"},
      {R"({"cmd":"pgxp","id":1,"tolerance":"0.25"})", "\"tolerance\":0.250,"},
      {R"({"cmd":"pgxp","id":1,"tolerance":"x"})", "\"tolerance\":0.250,"},
      {R"({"cmd":"pgxp","id":1,"tolerance": 1.5})", "\"tolerance\":1.500,"},
      {R"({"cmd":"pgxp","id":1,"cpu_mode":2})", "\"cpu_mode\":1,"},
      {R"({"cmd":"gl_wide_fast","id":1})", "\"on\":"},
      {R"({"cmd":"gl_ws_ablate","id":1})", "\"mode\":"},
      {R"({"cmd":"krv8_freshfix","id":1})", "\"validate_total\":0,\"validate_bad\":-1}"},
      {R"({"cmd":"ws_dbg_stretch","id":1,"lo":"0x80012345","clut":"7fff0"})", "\"lo\":\"00012345\","},
      {R"({"cmd":"ws_dbg_stretch","id":1})", "\"clut\":\"fff0\","},
      {R"({"cmd":"ws_backdrop_stretch","id":1,"thresh":9})", "\"thresh\":9,"},
      {R"({"cmd":"ws_nw","id":1})", "\"native_wide\":"},
      {R"({"cmd":"ws_backdrop_ring","id":1})", ok},
      {R"({"cmd":"ws_ui_groups","id":1})", ok},
      {R"({"cmd":"geom_correction","id":1})", "\"pgxp\":{\"enabled\":"},
      {R"({"cmd":"ws_hud_mode","id":1})", e + "\"missing tag_rects (0|1)\"}"},
      {R"({"cmd":"ws_aspect","id":1,"num":16})", e + "\"need num>0 den>0 (4 3 = squash off)\"}"},
      {R"({"cmd":"ws_aspect_cone_site","id":1})", e + "\"missing address\"}"},
      {R"({"cmd":"ws_aspect_cone_site","id":1,"address":"0x80010000"})",
       e + "\"aspect-cone site not configured\"}"},
  };
  for (const auto& [request, part] : rows) {
    const std::string a = req(request);
    // A part match leaves room for fields that are not fixed; rows whose part is just the ok
    // prefix ask for success alone.
    EXPECT_NE(a.find(part), std::string::npos) << request << " -> " << a;
    // check_answers_parse counts answers by their newlines, so one without it would be joined to
    // the next.
    EXPECT_EQ(a.back(), '\n') << request;
  }
  check_answers_parse();
}

}  // namespace
