// The BIOS, GPU-history, interrupt and EvCB commands of the kestrom program
// run as a child process, serving a ROM of ours that builds an EvCB table
// through the kernel words 0x120/0x124, writes I_MASK and uploads a 4 x 2
// rectangle to VRAM and reads it back. The image's word sum, CRC-32 and
// SHA-256 come from Python (struct, zlib, hashlib); every answer is parsed
// with Python's json module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/py_checks.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace {

// "<word sum> <crc32> <sha256> <size>" of the file, as bios_info prints them.
const char* const kImageIdentity = R"(import hashlib, struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
s = sum(struct.unpack('<%dI' % (len(d) // 4), d)) & 0xFFFFFFFF
print('%08X %08X %s %d' % (s, zlib.crc32(d) & 0xFFFFFFFF, hashlib.sha256(d).hexdigest(), len(d)))
)";

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

class BiosProbeServed : public ServedGuest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(elf32_read(kestrom_fixture_path("bios_probe", "elf"), &elf_, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(start("bios_probe"));
    uint32_t last = 0;
    ASSERT_TRUE(wait_word(elf_.symbol("done"), [](uint32_t v) { return v == 1; }, &last)) << hex(last);
  }
  // Every answer is kept for the JSON check at the end.
  std::string req(const std::string& line) {
    const std::string a = ask(line);
    answers_.push_back(a);
    return a;
  }
  std::string py(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }
  // write_ram stores one byte: the word goes in little-endian order.
  void write_word(uint32_t addr, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
      ASSERT_EQ(ask("{\"cmd\":\"write_ram\",\"id\":50,\"addr\":\"" + hex(addr + i) + "\",\"val\":\"" +
                    hex((value >> (8 * i)) & 0xFFu) + "\"}"),
                "{\"id\":50,\"ok\":true}\n");
    }
  }

  Elf32Image elf_;
  std::vector<std::string> answers_;
};

// The three EvCBs the guest builds: class, status, spec, mode, handler.
const char* const kGuestEvcbs =
    "[[\"0xF0000001\", \"0x00002000\", \"0x00000004\", \"0x00001000\", \"0x80011110\"], "
    "[\"0xF0000003\", \"0x00001000\", \"0x00000020\", \"0x00002000\", \"0x80022220\"], "
    "[\"0xF4000001\", \"0x00004000\", \"0x00000002\", \"0x00001000\", \"0x80033330\"]]";
const char* const kEntryFields = "[[e['class'], e['status'], e['spec'], e['mode'], e['fhandler']] for e in ";

TEST_F(BiosProbeServed, CommandsShowTheGuestsBiosWordsTransfersAndInterruptMask) {
  // The image given on the command line is the one described and loaded.
  const std::string identity =
      python(dir_.path(), kImageIdentity, {kestrom_fixture_path("bios_probe", "rom")});
  ASSERT_EQ(identity.size(), 8u + 1 + 8 + 1 + 64 + 1 + 6) << identity;
  const std::string info = req(R"({"cmd":"bios_info","id":1})");
  EXPECT_EQ(py(info, "'%s %s %s %d' % (d['image_wordsum'], d['crc32'], d['sha256'], d['size'])"),
            "\"" + identity + "\"");
  EXPECT_EQ(py(info, "[d['loaded_wordsum'] == d['image_wordsum'], d['match']]"), "[true, 1]");

  // The I_MASK the guest wrote, and its write in the trace.
  EXPECT_EQ(py(req(R"({"cmd":"irq_state","id":2})"), "d['i_mask']"), "\"0x0000000D\"");
  EXPECT_EQ(py(req(R"({"cmd":"imask_trace","id":3,"count":1})"), "[[e['old'], e['new'], e['w']] for e in d['entries']]"),
            "[[\"0x000\", \"0x00D\", 32]]");

  // The EvCB table through 0x120/0x124: 84 bytes hold three blocks.
  const uint32_t table = elf_.symbol("evcb_table");
  const std::string snap = req(R"({"cmd":"evcb_snapshot","id":4})");
  EXPECT_EQ(py(snap, "[d['ok'], d['snapshot']['seq'], d['snapshot']['tag'], d['snapshot']['evcb_base'], "
                     "d['snapshot']['evcb_total_bytes'], d['snapshot']['entry_count'], "
                     "[e['i'] for e in d['snapshot']['entries']]]"),
            "[true, 18446744073709551615, \"entry\", \"" + hex(table) + "\", 84, 3, [0, 1, 2]]");
  EXPECT_EQ(py(snap, std::string(kEntryFields) + "d['snapshot']['entries']]"), kGuestEvcbs);
  // A 20-byte table holds no block.
  write_word(0x80000124u, 20);
  EXPECT_EQ(py(req(R"({"cmd":"evcb_snapshot","id":5})"),
               "[d['snapshot']['evcb_total_bytes'], d['snapshot']['entry_count'], d['snapshot']['entries']]"),
            "[20, 0, []]");
  // 924 bytes or more show 32 blocks, the guest's three first.
  write_word(0x80000124u, 924);
  const std::string wide = req(R"({"cmd":"evcb_snapshot","id":6})");
  EXPECT_EQ(py(wide, "[d['snapshot']['entry_count'], len(d['snapshot']['entries'])]"), "[32, 32]");
  EXPECT_EQ(py(wide, std::string(kEntryFields) + "d['snapshot']['entries'][:3]]"), kGuestEvcbs);
  // A table at the end of RAM: the first block fits, the second would pass
  // the end, so it and the rest stay zero.
  write_word(0x80000120u, 0x801FFFD0u);
  write_word(0x80000124u, 84);
  for (uint32_t i = 0; i < 5; ++i) write_word(0x801FFFD0u + 4 * i, 0xA0 + i);
  write_word(0x801FFFD0u + 28, 0xBB);  // would be the second block's class
  EXPECT_EQ(py(req(R"({"cmd":"evcb_snapshot","id":7})"),
               "[d['snapshot']['entry_count'], " + std::string(kEntryFields) + "d['snapshot']['entries']]]"),
            "[3, [[\"0x000000A0\", \"0x000000A1\", \"0x000000A2\", \"0x000000A3\", \"0x000000A4\"], "
            "[\"0x00000000\", \"0x00000000\", \"0x00000000\", \"0x00000000\", \"0x00000000\"], "
            "[\"0x00000000\", \"0x00000000\", \"0x00000000\", \"0x00000000\", \"0x00000000\"]]]");

  // The upload with its rectangle and first two words, and the read-back.
  const std::string a0 = req(R"({"cmd":"a0_history","id":8})");
  EXPECT_EQ(py(a0, "[d['count'], [[e['x'], e['y'], e['w'], e['h'], e['fw0'], e['fw1'], e['words'], len(e['stk'])] "
                   "for e in d['uploads']]]"),
            "[1, [[16, 32, 4, 2, \"0x11112222\", \"0x33334444\", 4, 10]]]");
  const std::string c0 = req(R"({"cmd":"c0_history","id":9})");
  EXPECT_EQ(py(c0, "[d['count'], [[e['x'], e['y'], e['w'], e['h'], e['fw0'], e['fw1'], e['reads']] "
                   "for e in d['reads']]]"),
            "[1, [[16, 32, 4, 2, \"0x11112222\", \"0x33334444\", 4]]]");
  EXPECT_EQ(guest_word(elf_.symbol("readback") + 12), 0x77778888u);

  // Nothing records BIOS calls or EvCB walks in this build; the rest answer.
  EXPECT_EQ(py(req(R"({"cmd":"bioscall_dump","id":10})"), "[d['total'], d['unique'], d['counts']]"), "[0, 0, []]");
  EXPECT_EQ(py(req(R"({"cmd":"bioscall_dump","id":11,"tail":5})"), "[d['tail'], d['entries']]"), "[0, []]");
  EXPECT_EQ(py(req(R"({"cmd":"evcb_walk_dump","id":12})"), "[d['total'], d['shown'], d['snapshots']]"), "[0, 0, []]");
  EXPECT_EQ(py(req(R"({"cmd":"evcb_walk_stats","id":13})"), "[d['total'], d['ring_cap'], d['max_entries']]"),
            "[0, 4096, 32]");
  EXPECT_EQ(py(req(R"({"cmd":"hle_dump","id":14})"), "d['ok']"), "true");
  EXPECT_EQ(py(req(R"({"cmd":"hle_dump","id":15,"tail":50})"), "[d['ok'], d['truncated']]"), "[true, 0]");
  EXPECT_EQ(py(req(R"({"cmd":"irqctx_ring","id":16})"), "d['emitted'] == len(d['entries'])"), "true");
  EXPECT_EQ(py(req(R"({"cmd":"callret_watch","id":17})"), "[d['armed'], d['total'], d['entries']]"),
            "[false, 0, []]");

  for (const std::string& a : answers_) EXPECT_NE(py(a, "d['ok']"), "PARSE_ERROR") << a.substr(0, 300);
}

}  // namespace
