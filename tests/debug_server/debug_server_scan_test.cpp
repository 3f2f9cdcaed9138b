// The request scanners and answer helpers of the debug server, on request
// texts; expected values worked out by hand from the scanning rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"

namespace {

struct IntCase {
  const char* req;
  const char* key;
  int expected;
};

TEST(DebugServerScan, IntegerKeys) {
  const IntCase cases[] = {
      {R"({"cmd":"x","id":7})", "id", 7},
      {R"({"id":"0x10"})", "id", 16},          // quoted hexadecimal text
      {R"({"id": : 12})", "id", 12},           // spaces and colons skipped
      {R"({"id":-5})", "id", -5},
      {R"({"id":010})", "id", 8},              // leading 0: octal
      {R"({"id":"abc"})", "id", -1},           // not a number: the fallback
      {R"({"cmd":"x"})", "id", -1},            // absent
      {R"({"idx":3,"id":4})", "id", 4},        // "idx" is another key
      {R"({"frames":2})", "frame", -1},        // the quotes bound the key
      {R"({"addr":"0x80010000"})", "addr", INT_MAX},  // beyond int: saturated, never wrapped
      {R"({"f":4294967297})", "f", INT_MAX},             // not 1
      {R"({"f":2147483647})", "f", INT_MAX},
      {R"({"f":2147483648})", "f", INT_MAX},
      {R"({"f":-2147483648})", "f", INT_MIN},
      {R"({"f":-2147483649})", "f", INT_MIN},
      {R"({"f":-4294967295})", "f", INT_MIN},            // not 1
      {R"({"f":99999999999999999999})", "f", INT_MAX},   // beyond 64 bits as well
      {"", "id", -1},
  };
  for (const IntCase& c : cases) EXPECT_EQ(json_get_int(c.req, c.key, -1), c.expected) << c.req;
}

struct StrCase {
  const char* req;
  size_t cap;
  const char* expected;  // null: absent
};

TEST(DebugServerScan, TextKeys) {
  const StrCase cases[] = {
      {R"({"v":"hello"})", 64, "hello"},
      {R"({"v":2147483648})", 64, "0x80000000"},  // bare decimal becomes hexadecimal text
      {R"({"v":-5})", 64, "-5"},                 // not all digits: unchanged
      {R"({"v":"4000"})", 64, "4000"},           // quoted digits stay as they are
      {R"({"v":abc def})", 64, "abc"},           // bare value ends at a space
      {R"({"v":12}x)", 64, "0xC"},
      {R"({"v":,"w":1})", 64, ""},               // comma: empty
      {R"({"v":)", 64, ""},                      // end of line: empty
      {R"({"v":"abcdefghij"})", 5, "abcd"},      // cut to capacity - 1
      {R"({"v":"unterminated)", 64, "unterminated"},
      {R"({"w":1})", 64, nullptr},
  };
  for (const StrCase& c : cases) {
    char out[64];
    memset(out, 'Z', sizeof out);
    const char* got = json_get_str(c.req, "v", out, c.cap);
    if (!c.expected) {
      EXPECT_EQ(got, nullptr) << c.req;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.req;
    EXPECT_STREQ(got, c.expected) << c.req;
  }
}

TEST(DebugServerScan, HexAddressTexts) {
  const struct {
    const char* req;
    uint32_t expected;
  } cases[] = {
      {R"({"addr":"0x80010000"})", 0x80010000u},
      {R"({"addr":"0X1F801070"})", 0x1F801070u},
      {R"({"addr":"80010000"})", 0x80010000u},  // quoted without prefix: hexadecimal
      {R"({"addr":"10"})", 0x10u},
      {R"({"addr":16})", 0x10u},                // bare decimal: 16 = 0x10
      {R"({"addr":2147549184})", 0x80010000u},
      {R"({"addr":4294967295})", 0xFFFFFFFFu},
      {R"({"addr":"ffffffff"})", 0xFFFFFFFFu},
      {R"({"addr":0})", 0u},
      {R"({"addr":"0x0000000000000080010000"})", 0x80010000u},  // leading zeros
  };
  for (const auto& c : cases) {
    uint32_t v = 0;
    ASSERT_EQ(debug_get_hex(c.req, "addr", &v), 1) << c.req;
    EXPECT_EQ(v, c.expected) << c.req;
  }
  uint32_t v = 0xABCD;
  EXPECT_EQ(debug_get_hex(R"({"cmd":"read_ram"})", "addr", &v), 0);
  EXPECT_EQ(v, 0xABCDu);
  // Not an unsigned 32-bit number: refused, the output untouched.
  const std::string sixty_zeros(60, '0');
  for (const std::string& req : std::vector<std::string>{
           R"({"addr":""})", R"({"addr":,"len":1})", R"({"addr":"zz"})", R"({"addr":"0x"})", R"({"addr":"-1"})",
           R"({"addr":-1})", R"({"addr":"0x100000000"})", R"({"addr":4294967296})",
           R"({"addr":"80010000zz"})", R"({"addr":" 80010000"})", R"({"addr":"0x-5"})", R"({"addr":"+5"})",
           R"({"addr":99999999999999999999999})", R"({"addr":"0x1)" + sixty_zeros + R"("})",
           R"({"addr":"0x)" + sixty_zeros + R"(1"})", R"({"addr":1e3})", R"({"addr":1E3,"len":4})",
           R"({"addr": 1.5})", R"({"addr":16e0})"}) {
    uint32_t out = 0xABCD;
    EXPECT_EQ(debug_get_hex(req.c_str(), "addr", &out), -1) << req;
    EXPECT_EQ(out, 0xABCDu) << req;
  }
}

TEST(DebugServerScan, TraceRangeLists) {
  const struct {
    const char* text;
    int max;
    int result;
    std::vector<DebugTraceRange> ranges;  // stored, also before a fault
  } cases[] = {
      {"0x80010000, 0x80010010", 4, 1, {{0x00010000u, 0x00010010u}}},
      {"16,32", 4, 1, {{16u, 32u}}},
      {"  1 ,2 ;\t010, 0x20 ; 3,4  ", 4, 3, {{1u, 2u}, {8u, 0x20u}, {3u, 4u}}},  // octal 010 = 8
      {"0xA0000000,0xBFFFFFFF", 4, 1, {{0u, 0x1FFFFFFFu}}},  // both masked to 29 bits
      {"0,0xFFFFFFFF", 4, 1, {{0u, 0x1FFFFFFFu}}},
      {"", 4, 0, {}},
      {" \t ", 4, 0, {}},
      {"", 0, 0, {}},
      {"16,16", 4, -1, {}},                      // lo not below hi
      {"0x80000010,0x00000010", 4, -1, {}},      // equal once masked
      {"20,10", 4, -1, {}},
      {"1,2;", 4, -1, {{1u, 2u}}},               // a ';' promises another range
      {"1,2;  ", 4, -1, {{1u, 2u}}},
      {"1,2;3,4;5,6", 2, -2, {{1u, 2u}, {3u, 4u}}},
      {"1,2", 0, -2, {}},
      {"-1,2", 4, -1, {}},
      {"1, -2", 4, -1, {}},
      {"1,2;-3,4", 4, -1, {{1u, 2u}}},
      {"1", 4, -1, {}},
      {"1,", 4, -1, {}},
      {",2", 4, -1, {}},
      {"1;2", 4, -1, {}},
      {"1,2,3", 4, -1, {{1u, 2u}}},
      {"1,2 3,4", 4, -1, {{1u, 2u}}},
      {"0x,2", 4, -1, {}},
      {"1,0x100000000", 4, -1, {}},              // beyond 32 bits
      {"1,99999999999999999999999", 4, -1, {}},
      {"a,b", 4, -1, {}},
      {"1,2;;3,4", 4, -1, {{1u, 2u}}},
  };
  for (const auto& c : cases) {
    DebugTraceRange out[4];
    for (DebugTraceRange& r : out) r = DebugTraceRange{0xDEADu, 0xBEEFu};
    EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.max), c.result) << c.text;
    for (size_t i = 0; i < c.ranges.size(); i++) {
      EXPECT_EQ(out[i].lo, c.ranges[i].lo) << c.text << " range " << i;
      EXPECT_EQ(out[i].hi, c.ranges[i].hi) << c.text << " range " << i;
    }
    if (c.ranges.size() < 4) {
      EXPECT_EQ(out[c.ranges.size()].lo, 0xDEADu) << c.text << ": written past the ranges";
    }
  }
  DebugTraceRange one[1];
  EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, one, 1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", one, -1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("", one, -1), -1);
}

TEST(DebugServerScan, EscapeKeepsWithinItsBuffer) {
  char out[1024];
  json_escape_string(out, "a\"b\\c\n\x01\xC3\xA9");
  EXPECT_STREQ(out, "a\\\"b\\\\c\\u000A\\u0001\xC3\xA9");
  json_escape_string(out, nullptr);
  EXPECT_STREQ(out, "");
  // 300 control characters: 170 escapes of 6 bytes fill 1,020 bytes; the
  // 171st would reach past the last byte kept for the terminator.
  std::string controls(300, '\x02');
  char big[1100];
  memset(big, 'Z', sizeof big);
  json_escape_string(big, controls.c_str());
  EXPECT_EQ(strlen(big), 1020u);
  EXPECT_EQ(std::string(big, 6), "\\u0002");
  EXPECT_EQ(big[1021], 'Z');  // nothing written past the terminator
  // Plain bytes fill up to 1,023 characters.
  std::string plain(2000, 'q');
  json_escape_string(big, plain.c_str());
  EXPECT_EQ(strlen(big), 1023u);
}

TEST(DebugServerScan, WordArrayStopsBeforeTheEnd) {
  const uint32_t words[3] = {0x1u, 0x80010000u, 0xFFFFFFFFu};
  char buf[128];
  size_t pos = 0;
  append_word_array(buf, sizeof buf, &pos, words, 3);
  EXPECT_STREQ(buf, R"(["0x00000001","0x80010000","0xFFFFFFFF"])");
  EXPECT_EQ(pos, strlen(buf));
  // A buffer of 40 bytes: values are written while the position is below 24.
  char small[40];
  pos = 0;
  append_word_array(small, sizeof small, &pos, words, 3);
  EXPECT_STREQ(small, R"(["0x00000001","0x80010000"])");
}

TEST(DebugServerScan, CommandTableHoldsTheBuiltFamilies) {
  int rows = 0;
  const DebugCommand* table = debug_server_command_table();
  for (const DebugCommand* r = table; r->name; r++) {
    rows++;
    for (const DebugCommand* q = table; q != r; q++) EXPECT_STRNE(q->name, r->name);
  }
  // 20 run-control, 9 input, 23 register/memory/frame, 2 device-memory names,
  // 2 present screenshots; 13 GPU rings and screenshots, 13 GPU state and
  // timing, 20 widescreen and geometry; 12 pacing and profiling, 3 overlay
  // fingerprint diff; 30 dispatch, function and thread traces; 8 interrupt,
  // event-ring, parity and device trace commands; 14 interpreter and
  // dirty-RAM commands; 18 overlay, capture and autocompile commands; 11 BIOS
  // call, GPU transfer history, call/return watch, interrupt and EvCB
  // commands; 39 write, read, MMIO and probe traces, PC probes, cycle watch
  // and freeze checks; 37 CD-ROM, DMA, disc speed, SPU, MDEC and GTE
  // commands; 24 serial-port, pad and memory-card commands.
  EXPECT_EQ(rows, 56 + 46 + 15 + 30 + 8 + 14 + 18 + 11 + 39 + 37 + 24);
  EXPECT_EQ(debug_server_find_command("dump_ram"), debug_server_find_command("read_ram"));
  EXPECT_NE(debug_server_find_command("quit"), nullptr);
  for (const char* absent : {"READ_RAM", "mdec_status", "wtrace", "spu_state", "sio_status", "", "read_ram "}) {
    EXPECT_EQ(debug_server_find_command(absent), nullptr) << absent;
  }
}

}  // namespace
