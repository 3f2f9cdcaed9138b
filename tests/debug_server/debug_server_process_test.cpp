// The debug server of the kestrom program itself, run as a child process the
// way a user starts it (--headless --debug-port): numbers at the ends of their
// ranges, addresses, idle connections, and injected input read back through a
// guest's own pad read. Expected answers are written out by hand from the
// command rules.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/debug_server/served_guest.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A request and its answer, exact or as a regular expression; "%ID%" in
// either stands for the row's id.
struct Row {
  std::string request;
  std::string answer;
  bool pattern = false;
};

std::string with_id(std::string text, int id) {
  const std::string key = "%ID%";
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), std::to_string(id));
  return text;
}

std::string unavailable_frames(long long first, long long last) {
  std::string s;
  for (long long f = first; f <= last; f++) s += (f == first ? "" : ",") + ("{\"frame\":" + std::to_string(f)) + ",\"available\":false}";
  return s;
}

TEST_F(ServedGuest, EveryCommandTakingNumbersAnswersTheEndsOfItsRangesAndTheGuestRunsOn) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  const std::string e = "{\"id\":%ID%,\"ok\":false,\"error\":";
  const std::string big = "4294967296";         // 2^32: would wrap to 0 in 32 bits
  const std::string huge = "99999999999999999999";  // beyond 64 bits
  const Row rows[] = {
      // frame_range / frame_timeseries: nothing is recorded in this build, so
      // every frame is unavailable; the end of int must not wrap the walk.
      {R"({"cmd":"frame_range","start":2147483600,"end":2147483647})",
       "{\"id\":%ID%,\"ok\":true,\"frames\":[" + unavailable_frames(2147483600, 2147483647) + "]}\n"},
      {R"({"cmd":"frame_range","start":2147483647,"end":2147483647})",
       "{\"id\":%ID%,\"ok\":true,\"frames\":[" + unavailable_frames(2147483647, 2147483647) + "]}\n"},
      {R"({"cmd":"frame_range","start":)" + big + R"(,"end":)" + huge + "}",  // both saturate to INT_MAX
       "{\"id\":%ID%,\"ok\":true,\"frames\":[" + unavailable_frames(2147483647, 2147483647) + "]}\n"},
      {R"({"cmd":"frame_range","start":0,"end":2147483647})", e + "\"max 200 frames per request\"}\n"},
      {R"({"cmd":"frame_range","start":0,"end":)" + big + "}", e + "\"max 200 frames per request\"}\n"},
      {R"({"cmd":"frame_range","start":-2147483648,"end":0})", e + "\"missing start/end\"}\n"},
      {R"({"cmd":"frame_range","start":0,"end":-)" + big + "}", e + "\"missing start/end\"}\n"},
      {R"({"cmd":"frame_range","start":10,"end":5})", "{\"id\":%ID%,\"ok\":true,\"frames\":[]}\n"},
      {R"({"cmd":"frame_timeseries","start":2147483646,"end":2147483647})",
       "{\"id\":%ID%,\"ok\":true,\"ts\":[null,null]}\n"},
      {R"({"cmd":"frame_timeseries","start":0,"end":2147483647})", e + "\"max 200 frames per request\"}\n"},
      // get_frame, read_frame_ram, set_snapshot
      {R"({"cmd":"get_frame","frame":2147483647})", e + "\"frame not in buffer\"}\n"},
      {R"({"cmd":"get_frame","frame":)" + big + "}", e + "\"frame not in buffer\"}\n"},
      {R"({"cmd":"get_frame","frame":-2147483648})", e + "\"missing frame\"}\n"},
      {R"({"cmd":"read_frame_ram","frame":2147483647,"addr":"0x80010000","len":2147483647})",
       e + "\"frame not in buffer\"}\n"},
      {R"({"cmd":"read_frame_ram","frame":-1,"addr":"0x80010000"})", e + "\"missing frame\"}\n"},
      {R"({"cmd":"set_snapshot","slot":4,"addr":"0x80010000"})", e + "\"invalid slot (0-3)\"}\n"},
      {R"({"cmd":"set_snapshot","slot":-1,"addr":"0x80010000"})", e + "\"invalid slot (0-3)\"}\n"},
      {R"({"cmd":"set_snapshot","slot":)" + big + R"(,"addr":"0x80010000"})", e + "\"invalid slot (0-3)\"}\n"},
      {R"({"cmd":"set_snapshot","slot":3,"addr":"0xFFFFFFFF"})",
       "{\"id\":%ID%,\"ok\":true,\"slot\":3,\"addr\":\"0xFFFFFFFF\"}\n"},
      {R"({"cmd":"set_snapshot","slot":3,"addr":0})", "{\"id\":%ID%,\"ok\":true,\"slot\":3,\"addr\":\"0x00000000\"}\n"},
      // Fingerprint ring and access recorder (both empty here).
      {R"({"cmd":"frame_fingerprint","count":2147483647,"frame_lo":2147483647,"frame_hi":-2147483648})",
       "{\"id\":%ID%,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"frame_fingerprint","count":-2147483648})",
       "{\"id\":%ID%,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"record_frame","frame":)" + big + "}",
       R"(\{"id":%ID%,"ok":true,"armed_frame":2147483647,"cur_frame":\d+\}\n)", true},
      {R"({"cmd":"record_frame","frame":-2147483648})", R"(\{"id":%ID%,"ok":true,"armed_frame":-1,"cur_frame":\d+\}\n)",
       true},
      {R"({"cmd":"record_frame_dump","offset":2147483647,"count":2147483647,"kind":2147483647})",
       "{\"id\":%ID%,\"ok\":true,\"frame\":-1,\"total\":0,\"overflow\":0,\"offset\":2147483647,\"entries\":[]}\n\n"},
      {R"({"cmd":"record_frame_dump","offset":-2147483648,"count":-2147483648,"kind":-2147483648})",
       "{\"id\":%ID%,\"ok\":true,\"frame\":-1,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"record_reads_dump","offset":2147483647,"count":)" + huge + "}",
       "{\"id\":%ID%,\"ok\":true,\"frame\":-1,\"total\":0,\"offset\":2147483647,\"entries\":[]}\n\n"},
      // Guest memory: lengths clamp, addresses wrap at 2^32 as the bus does.
      {R"({"cmd":"read_ram","addr":"0x80010000","len":-2147483648})",
       R"(\{"id":%ID%,"ok":true,"addr":"0x80010000","len":1,"hex":"[0-9a-f]{2}"\}\n)", true},
      {R"({"cmd":"read_ram","addr":"0xFFFFFFFF","len":2})",
       R"(\{"id":%ID%,"ok":true,"addr":"0xFFFFFFFF","len":2,"hex":"[0-9a-f]{4}"\}\n)", true},
      {R"({"cmd":"mem_words","addr":"0xFFFFFFFC","count":-2147483648})",
       R"(\{"id":%ID%,"ok":true,"addr":"0xFFFFFFFC","words":\["0x[0-9A-F]{8}"\]\}\n)", true},
      {R"({"cmd":"mem_words","addr":"0x80010000","count":)" + big + "}",
       R"(\{"id":%ID%,"ok":true,"addr":"0x80010000","words":\[("0x[0-9A-F]{8}",){255}"0x[0-9A-F]{8}"\]\}\n)", true},
      // Device memory: corners far outside read as nothing.
      {R"({"cmd":"vram_peek","x":2147483647,"y":2147483647,"w":2,"h":1})",
       "{\"id\":%ID%,\"ok\":true,\"x\":2147483647,\"y\":2147483647,\"w\":2,\"h\":1,\"hex\":\"00000000\"}\n"},
      {R"({"cmd":"vram_peek","x":-2147483648,"y":-1,"w":-2147483648,"h":0})",
       "{\"id\":%ID%,\"ok\":true,\"x\":-2147483648,\"y\":-1,\"w\":1,\"h\":1,\"hex\":\"0000\"}\n"},
      {R"({"cmd":"vram_peek","x":0,"y":0,"w":2147483647,"h":1})",
       R"(\{"id":%ID%,"ok":true,"x":0,"y":0,"w":128,"h":1,"hex":"[0-9a-f]{512}"\}\n)", true},
      {R"({"cmd":"spu_ram","addr":-1,"len":16})", "{\"id\":%ID%,\"ok\":true,\"addr\":\"0xFFFFFFFF\",\"len\":0,\"hex\":\"\"}\n"},
      {R"({"cmd":"spu_ram","addr":2147483647,"len":2147483647})",
       "{\"id\":%ID%,\"ok\":true,\"addr\":\"0x7FFFFFFF\",\"len\":0,\"hex\":\"\"}\n"},
      {R"({"cmd":"spu_ram","addr":524287,"len":2147483647})",
       R"(\{"id":%ID%,"ok":true,"addr":"0x7FFFF","len":1,"hex":"[0-9A-F]{2}"\}\n)", true},
      // Input: a pad word is 16 bits; frame counts and sticks saturate.
      {R"({"cmd":"press","buttons":65536})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"press","buttons":)" + big + "}", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"press","buttons":-2147483648})", e + "\"missing buttons\"}\n"},
      {R"({"cmd":"press","buttons":65535,"frames":)" + big + R"(,"lx":)" + big + R"(,"ly":-2147483648,"ry":0})",
       "{\"id\":%ID%,\"ok\":true}\n"},
      {R"({"cmd":"pad_status"})",
       R"(\{"id":%ID%,"ok":true,.*"override":65535,"override_frames":\d+,"override_axes":\[255,128,128,0\],"override_axes_valid":true\}\n\n)",
       true},
      {R"({"cmd":"press","buttons":0,"frames":-2147483648})", "{\"id\":%ID%,\"ok\":true}\n"},
      {R"({"cmd":"pad_status"})", R"(\{"id":%ID%,"ok":true,.*"override":0,"override_frames":0,.*\}\n\n)", true},
      {R"({"cmd":"set_input","buttons":"10000"})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"set_input","buttons":"FFFFFFFFFF"})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"set_input","buttons":65536})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"set_input","buttons":"zz"})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"set_input","buttons":""})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"set_input","buttons":65535})", "{\"id\":%ID%,\"ok\":true}\n"},
      {R"({"cmd":"clear_input"})", "{\"id\":%ID%,\"ok\":true}\n"},
      {R"({"cmd":"input_route_append","frames":)" + big + R"(,"buttons":65535})",
       "{\"id\":%ID%,\"ok\":true,\"steps\":1}\n\n"},
      {R"({"cmd":"input_route_append","frames":-)" + big + R"(,"buttons":1})", e + "\"frames must be positive\"}\n"},
      {R"({"cmd":"input_route_append","frames":1,"buttons":65536})", e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"input_route_append","frames":1,"buttons":)" + big + "}",
       e + "\"buttons must be a 16-bit pad word\"}\n"},
      {R"({"cmd":"input_route_status"})",
       "{\"id\":%ID%,\"ok\":true,\"active\":false,\"steps\":1,\"index\":0,\"remaining\":0}\n\n"},
      {R"({"cmd":"input_route_clear"})", "{\"id\":%ID%,\"ok\":true}\n"},
      // Run control.
      {R"({"cmd":"savestate","slot":-2147483648,"op":"save"})", e + "\"missing slot\"}\n"},
      {R"({"cmd":"savestate","slot":)" + big + R"(,"op":"save"})",
       e + "\"savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)\"}\n"},
      {R"({"cmd":"turbo","enabled":)" + big + "}", "{\"id\":%ID%,\"ok\":true,\"enabled\":1}\n"},
      {R"({"cmd":"turbo","enabled":-2147483648})", e + "\"missing enabled\"}\n"},
      {R"({"cmd":"turbo","enabled":0})", "{\"id\":%ID%,\"ok\":true,\"enabled\":0}\n"},
      // Watchpoints and the PC-range break take 32-bit addresses.
      {R"({"cmd":"unwatch","addr":"0xFFFFFFFF"})", e + "\"watchpoint not found\"}\n"},
      {R"({"cmd":"dirty_break_range","lo":0,"hi":"0xFFFFFFFF"})",
       "{\"id\":%ID%,\"ok\":true,\"active\":true,\"lo\":\"0x00000000\",\"hi\":\"0xFFFFFFFF\"}\n"},
      {R"({"cmd":"dirty_break_range","lo":"0xFFFFFFFF","hi":"0xFFFFFFFF"})", e + "\"invalid range\"}\n"},
      {R"({"cmd":"dirty_break_clear"})", "{\"id\":%ID%,\"ok\":true}\n"},
  };
  int id = 100;
  for (const Row& r : rows) {
    ++id;
    const std::string request = "{\"id\":" + std::to_string(id) + "," + r.request.substr(1);
    const std::string answer = ask(request);
    const std::string expected = with_id(r.answer, id);
    if (r.pattern) {
      EXPECT_TRUE(std::regex_match(answer, std::regex(expected))) << request << "\n  answer: " << answer.substr(0, 600);
    } else {
      EXPECT_EQ(answer, expected) << request;
    }
  }
  // A switch given a number beyond int is not switched (a wrap would make
  // 4294967297 read as 1 and 4294967296 as 0).
  const std::regex enabled_re(R"re("enabled":(\d))re");
  std::smatch m;
  const std::string before = ask("{\"cmd\":\"idle_skip\",\"id\":1}");
  ASSERT_TRUE(std::regex_search(before, m, enabled_re)) << before;
  const std::string state = m[1].str();
  const std::string after =
      ask(std::string("{\"cmd\":\"idle_skip\",\"id\":2,\"enable\":") + (state == "0" ? "4294967297" : "4294967296") + "}");
  ASSERT_TRUE(std::regex_search(after, m, enabled_re)) << after;
  EXPECT_EQ(m[1].str(), state);
  // The guest kept running through all of it: its frame count still moves.
  Elf32Image demo;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("demo", "elf"), &demo, &error)) << error;
  const uint32_t frames_addr = demo.symbol("demo_frames");
  const uint32_t first = guest_word(frames_addr);
  uint32_t now = first;
  EXPECT_TRUE(wait_word(frames_addr, [first](uint32_t v) { return v != 0xDEADDEADu && v > first; }, &now))
      << "demo_frames stayed at " << first;
}

TEST_F(ServedGuest, AddressesAreUnsigned32BitNumbersAndAnythingElseIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  const uint32_t spare = 0x80100000u;  // RAM the demo does not use
  const uint32_t low_before = guest_word(0x80000000u);
  // Every command taking an address, each with texts that are no address.
  const std::vector<std::string> junk = {
      R"("")", R"("zz")", R"("0x")", R"("-1")", "-1", R"("0x100000000")", "4294967296", R"("80010000zz")",
      R"(" 80010000")", "99999999999999999999999", R"("0x-5")", "1e3", "1E3", "1.5", "16e0", "2.0e1"};
  struct Cmd {
    std::string head;  // the request up to the address key
    std::string key;
    std::string tail;
  };
  const Cmd cmds[] = {
      {R"("cmd":"read_ram",)", "addr", R"(,"len":4)"},
      {R"("cmd":"dump_ram",)", "addr", ""},
      {R"("cmd":"write_ram",)", "addr", R"(,"val":"5A")"},
      {R"("cmd":"mem_words",)", "addr", ""},
      {R"("cmd":"watch",)", "addr", ""},
      {R"("cmd":"unwatch",)", "addr", ""},
      {R"("cmd":"set_snapshot","slot":0,)", "addr", ""},
      {R"("cmd":"read_frame_ram","frame":0,)", "addr", ""},
      {R"("cmd":"dirty_break_range",)", "lo", R"(,"hi":"0x80020000")"},
      {R"("cmd":"dirty_break_range","lo":"0x80010000",)", "hi", ""},
      {R"("cmd":"write_ram","addr":"0x80100000",)", "val", ""},
  };
  int id = 200;
  for (const Cmd& c : cmds) {
    for (const std::string& value : junk) {
      ++id;
      const std::string request = "{\"id\":" + std::to_string(id) + "," + c.head + "\"" + c.key + "\":" + value + c.tail + "}";
      EXPECT_EQ(ask(request), error_answer(id, "invalid " + c.key)) << request;
    }
  }
  // Nothing was written: not at 0 (where a junk address used to land) and
  // not at the spare word.
  EXPECT_EQ(guest_word(0x80000000u), low_before);
  EXPECT_NE(guest_word(spare) & 0xFFu, 0x5Au);
  // The same address in every accepted form, KSEG0 given as a JSON number
  // included (2148532224 = 0x80100000).
  const std::vector<std::string> forms = {"2148532224", R"("0x80100000")", R"("80100000")", R"("0X80100000")",
                                          R"("000000000080100000")"};
  uint8_t value = 0x10;
  for (const std::string& form : forms) {
    ++id;
    value++;
    char val[8];
    std::snprintf(val, sizeof val, "%02X", value);
    const std::string write = "{\"cmd\":\"write_ram\",\"id\":" + std::to_string(id) + ",\"addr\":" + form + ",\"val\":\"" + val + "\"}";
    EXPECT_EQ(ask(write), ok_answer(id)) << write;
    EXPECT_EQ(guest_word(spare) & 0xFFu, value) << write;
    const std::string words = "{\"cmd\":\"mem_words\",\"id\":" + std::to_string(id) + ",\"count\":1,\"addr\":" + form + "}";
    char expected[128];
    std::snprintf(expected, sizeof expected, "{\"id\":%d,\"ok\":true,\"addr\":\"0x80100000\",\"words\":[\"0x%08X\"]}\n", id,
                  guest_word(spare));
    EXPECT_EQ(ask(words), expected) << words;
  }
  // The highest address is an address.
  EXPECT_EQ(ask("{\"cmd\":\"watch\",\"id\":300,\"addr\":4294967295}"),
            "{\"id\":300,\"ok\":true,\"slot\":0,\"addr\":\"0xFFFFFFFF\"}\n");
  EXPECT_EQ(ask("{\"cmd\":\"unwatch\",\"id\":301,\"addr\":\"FFFFFFFF\"}"), ok_answer(301));
}

// Every number key of the trace, history and BIOS-call families goes through
// the one reader: a value that is no number is refused by name, as addresses
// are, and changes nothing.
TEST_F(ServedGuest, NumberKeysOfEveryFamilyRefuseWhatIsNoNumber) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  const std::vector<std::string> junk = {R"("zz")", R"("")", R"("0x")", R"("12zz")", "1e3", R"("-1")", "-1",
                                         R"("0x1G")"};
  struct Cmd {
    std::string head;
    std::string key;
  };
  const Cmd cmds[] = {
      {R"("cmd":"fn_filter",)", "lo"},
      {R"("cmd":"fn_filter","lo":"0x80010000",)", "hi"},
      {R"("cmd":"fn_entry_dump",)", "addr_lo"},
      {R"("cmd":"fn_exit_dump",)", "seq_lo"},
      {R"("cmd":"call_focus_dump",)", "func"},
      {R"("cmd":"call_focus_dump",)", "frame_hi"},
      {R"("cmd":"fntrace_arm",)", "target"},
      {R"("cmd":"fntrace_dump",)", "target_lo"},
      {R"("cmd":"fntrace_dump",)", "seq_hi"},
      {R"("cmd":"dispatch_check",)", "addr"},
      {R"("cmd":"thread_trace",)", "tcb"},
      {R"("cmd":"sreg_trace_dump",)", "func_lo"},
      {R"("cmd":"sreg_trace_find",)", "frame_lo"},
      {R"("cmd":"callret_watch",)", "lo"},
      {R"("cmd":"callret_watch","lo":"0x80010000",)", "hi"},
      {R"("cmd":"bioscall_dump",)", "table"},
      {R"("cmd":"mdec_trace",)", "seq_lo"},
      {R"("cmd":"wtrace_trans_dump",)", "seq_lo"},
      {R"("cmd":"devtrace_dump",)", "cyc_lo"},
      {R"("cmd":"cdrom_sector_history",)", "lba"},
      {R"("cmd":"ws_aspect_cone_site",)", "address"},
      {R"("cmd":"ws_dbg_stretch",)", "clut"},
  };
  int id = 400;
  for (const Cmd& c : cmds) {
    for (const std::string& value : junk) {
      ++id;
      const std::string request = "{\"id\":" + std::to_string(id) + "," + c.head + "\"" + c.key + "\":" + value + "}";
      EXPECT_EQ(ask(request), error_answer(id, "invalid " + c.key)) << request;
    }
  }
  // The function-trace window is the one the last good request set.
  EXPECT_EQ(ask(R"({"cmd":"fn_filter","id":1,"lo":"0x80010000","hi":"0x80020000"})"),
            "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"active\":1}\n\n");
  ask(R"({"cmd":"fn_filter","id":2,"lo":"zz"})");
  const std::string stats = ask(R"({"cmd":"fn_stats","id":3})");
  EXPECT_NE(stats.find("\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80020000\""), std::string::npos) << stats;
}

int connect_idle(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons((uint16_t)port);
  if (fd >= 0 && connect(fd, (sockaddr*)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// 1 when the server has closed fd (end of stream, nothing sent), 0 while it is
// open, -1 when it sent bytes; waits at most wait_ms.
int closed_silently(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return 0;
  char c;
  const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 ? 1 : n > 0 ? -1 : 0;
}

TEST_F(ServedGuest, IdleConnectionsHoldOnlyThemselvesAndAreDroppedAfterTheirLimit) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  int idle[5];
  for (int& fd : idle) {
    fd = connect_idle(port_);
    ASSERT_GE(fd, 0);
  }
  // A slow client: half a line now, the rest later.
  const int slow = connect_idle(port_);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(send(slow, "{\"cmd\":\"fr", 10, MSG_NOSIGNAL), 10);
  // Requests on new connections are answered while all of these are still
  // open: an answer that waited for them would come only after the server had
  // dropped every idle one at the end of its 2 s limit.
  const std::string pong = ask("{\"cmd\":\"ping\",\"id\":1}", 10000);
  const std::string frame = ask("{\"cmd\":\"frame\",\"id\":2}", 10000);
  const std::string two_lines = ask("{\"cmd\":\"turbo_state\",\"id\":3}\n{\"cmd\":\"turbo_state\",\"id\":4}", 10000);
  int still_open = 0;
  for (int fd : idle) still_open += closed_silently(fd, 0) == 0;
  EXPECT_EQ(pong, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  EXPECT_TRUE(std::regex_match(frame, std::regex(R"(\{"id":2,"ok":true,"frame":\d+\}\n)"))) << frame;
  EXPECT_EQ(two_lines, "{\"id\":3,\"ok\":true,\"enabled\":0}\n");  // one request per connection
  EXPECT_EQ(still_open, 5);
  // The slow client completes its line in time and is answered.
  ASSERT_EQ(send(slow, "ame\",\"id\":5}\n", 13, MSG_NOSIGNAL), 13);
  std::string slow_answer;
  char buf[256];
  for (pollfd p{slow, POLLIN, 0}; poll(&p, 1, 10000) > 0;) {
    const ssize_t n = recv(slow, buf, sizeof buf, 0);
    if (n <= 0) break;
    slow_answer.append(buf, (size_t)n);
  }
  close(slow);
  EXPECT_TRUE(std::regex_match(slow_answer, std::regex(R"(\{"id":5,"ok":true,"frame":\d+\}\n)"))) << slow_answer;
  // The idle ones are closed by the server without an answer.
  for (int fd : idle) {
    EXPECT_EQ(closed_silently(fd, 15000), 1);
    close(fd);
  }
}

// More idle connections than the server reads side by side: a new client
// takes the place of the one idle longest and is answered while the others
// are still open (an answer that waited for a free place would come only
// after the idle ones had run out their 2 s limit and been closed).
TEST_F(ServedGuest, ManyIdleConnectionsNeverHoldUpANewClient) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  std::vector<int> idle;
  for (int i = 0; i < 40; i++) {
    const int fd = connect_idle(port_);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  const std::string pong = ask("{\"cmd\":\"ping\",\"id\":1}", 10000);
  const std::string frame = ask("{\"cmd\":\"frame\",\"id\":2}", 10000);
  int still_open = 0, closed = 0;
  for (int fd : idle) {
    const int state = closed_silently(fd, 0);
    still_open += state == 0;
    closed += state == 1;
  }
  EXPECT_EQ(pong, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  EXPECT_TRUE(std::regex_match(frame, std::regex(R"(\{"id":2,"ok":true,"frame":\d+\}\n)"))) << frame;
  // 40 + 2 connections for 32 places: the 10 idle longest made way. Answered
  // only once places came free at the 2 s limit, no more than 8 would be open.
  EXPECT_GE(still_open, 28);
  EXPECT_EQ(still_open + closed, 40);
  for (int fd : idle) close(fd);
}

TEST_F(ServedGuest, InjectedInputReachesTheGuestsOwnPadRead) {
  ASSERT_NO_FATAL_FAILURE(start("pad_probe"));
  Elf32Image probe;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("pad_probe", "elf"), &probe, &error)) << error;
  const uint32_t word_at = probe.symbol("pad_word");
  const uint32_t reads_at = probe.symbol("pad_reads");
  const uint32_t pressed_at = probe.symbol("pad_pressed_reads");
  uint32_t v = 0;
  ASSERT_TRUE(wait_word(reads_at, [](uint32_t n) { return n != 0xDEADDEADu && n > 2; }, &v)) << v;
  // A digital pad (ID 0x41) with nothing pressed.
  EXPECT_EQ(guest_word(probe.symbol("pad_id")), 0x41u);
  EXPECT_EQ(guest_word(word_at), 0xFFFFu);
  EXPECT_EQ(guest_word(pressed_at), 0u);
  struct Step {
    std::string request;
    std::string answer;
    uint32_t word;  // what the guest then reads
  } steps[] = {
      {R"({"cmd":"set_input","id":1,"buttons":"FFBF"})", ok_answer(1), 0xFFBFu},
      {R"({"cmd":"clear_input","id":2})", ok_answer(2), 0xFFFFu},
      {R"({"cmd":"press","id":3,"buttons":61439,"frames":1000000})", ok_answer(3), 0xEFFFu},
      {R"({"cmd":"clear_input","id":4})", ok_answer(4), 0xFFFFu},
      {R"({"cmd":"input_route_append","id":5,"frames":1000000,"buttons":"0xFFF7"})",
       "{\"id\":5,\"ok\":true,\"steps\":1}\n\n", 0xFFFFu},
      {R"({"cmd":"input_route_start","id":6})", "", 0xFFF7u},
      {R"({"cmd":"input_route_stop","id":7})", ok_answer(7), 0xFFFFu},
  };
  for (const Step& s : steps) {
    const std::string answer = ask(s.request);
    if (!s.answer.empty()) {
      EXPECT_EQ(answer, s.answer) << s.request;
    }
    EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << s.request << "\n  " << answer;
    EXPECT_TRUE(wait_word(word_at, [&s](uint32_t w) { return w == s.word; }, &v))
        << s.request << ": the guest reads 0x" << std::hex << v << ", not 0x" << s.word;
  }
  // Stick values go to the pad with the word.
  EXPECT_EQ(ask(R"({"cmd":"press","id":9,"buttons":"0xFFFD","frames":1000000,"lx":200,"ly":300,"ry":7})"), ok_answer(9));
  EXPECT_TRUE(wait_word(word_at, [](uint32_t w) { return w == 0xFFFDu; }, &v)) << std::hex << v;
  const std::string status = ask(R"({"cmd":"pad_status","id":10})");
  EXPECT_NE(status.find(R"("slot0":{"buttons":"0xFFFD","connected":true,"analog":false,"sticks":[200,255,128,7]})"),
            std::string::npos)
      << status;
  EXPECT_EQ(ask(R"({"cmd":"clear_input","id":11})"), ok_answer(11));
  EXPECT_TRUE(wait_word(word_at, [](uint32_t w) { return w == 0xFFFFu; }, &v)) << std::hex << v;
  // A press lasts its frames: the guest sees the word in that many reads of
  // its once-per-frame loop, then the pad is released by itself.
  const uint32_t pressed_before = guest_word(pressed_at);
  EXPECT_EQ(ask(R"({"cmd":"press","id":8,"buttons":"0xFFFE","frames":30})"), ok_answer(8));
  EXPECT_TRUE(wait_word(pressed_at, [&](uint32_t n) { return n >= pressed_before + 29 && n != 0xDEADDEADu; }, &v));
  EXPECT_TRUE(wait_word(word_at, [](uint32_t w) { return w == 0xFFFFu; }, &v));
  const uint32_t pressed = guest_word(pressed_at) - pressed_before;
  EXPECT_GE(pressed, 29u);
  EXPECT_LE(pressed, 31u);
}

}  // namespace
