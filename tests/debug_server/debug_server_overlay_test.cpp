// The overlay-pipeline commands through a loopback client against an
// in-process server whose emulation thread only polls: the loader switches,
// block list and probe, the loader's JSON passed through, the loader and
// autocompile status, and overlay_dump's files of modified RAM. Expected
// values are worked out by hand from the command rules; answers and files are
// read back with Python's json and zlib modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug_server/debug_server_overlay.h"
#include "overlay/autocapture.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_loader.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/in_process_server.h"

// Capture on and active, and back to its start (tests/debug_server/overlay_capture_on.cpp).
void overlay_test_capture_on(const TempDir& dir);
// Pairs with the function above: a test that turns capture on must call this before it ends, or
// capture stays active for the tests that follow.
void overlay_test_capture_off(void);

namespace fs = std::filesystem;

namespace {

// The little pattern the RAM holds in the dump tests: every page differs.
void fill_ram(void) {
  // The sum repeats every 256 bytes, because 7 * 256 is a multiple of 256, so without the page
  // number mixed in the pages would look alike. At 0xC8000, page 200, the byte is 3 ^ 200 = 203.
  // Neighbouring pages therefore differ, and a dump taken one page off is noticed.
  uint8_t* ram_bytes = memory_get_ram_ptr();
  for (uint32_t i = 0; i < PSX_RAM_SIZE; i++) ram_bytes[i] = (uint8_t)((i * 7 + 3) ^ (i >> 12));
}

// The strings of a JSON list of strings as Python printed it.
std::vector<std::string> json_names(const std::string& list) {
  // Takes the text between each pair of quotes, then looks for the next opening quote after the
  // closing one. This is enough for file names, which hold no escaped quotes; an empty list gives
  // no names.
  std::vector<std::string> out;
  for (size_t at = list.find('"'); at != std::string::npos; at = list.find('"', list.find('"', at + 1) + 1))
    out.push_back(list.substr(at + 1, list.find('"', at + 1) - at - 1));
  return out;
}

// Replaces the whole bitmap, so pages left out become unmodified and an empty list clears
// everything. Page p is bit p % 32 of word p / 32: page 200 is bit 8 of word 6. Page numbers must
// be below 32 * PSX_PAGE_BITMAP_WORDS, since the array is indexed without a check.
void set_pages(const std::vector<uint32_t>& pages) {
  uint32_t words[PSX_PAGE_BITMAP_WORDS] = {};
  for (uint32_t p : pages) words[p / 32] |= 1u << (p % 32);
  dirty_ram_set_bitmap_words(words, PSX_PAGE_BITMAP_WORDS);
}

// Runs each test with the temporary folder as working folder, because overlay_dump takes relative
// folders, and puts the loader's process-wide switches back afterwards. Its ask() adds a JSON
// check to every answer, so tests comparing exact text also prove that the text parses.
class OverlayFamily : public InProcessServer {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    // Done before the base class starts the server, so a relative path in a command leads into the
    // temporary folder from the start.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    InProcessServer::SetUp();
  }
  void TearDown() override {
    InProcessServer::TearDown();
    // These settings outlive the server. Native execution goes back to 1 because other tests, such
    // as the one reading the loader's ring, expect to find it on.
    overlay_loader_set_native_exec(1);
    overlay_loader_native_block_clear();
    overlay_loader_set_irq_suppress(0, 0);
    g_event_step_conservative = 0;
    set_pages({});
    EXPECT_EQ(chdir(old_cwd_), 0);
  }
  // The answer; it must also parse with Python's json module.
  std::string ask(const std::string& line) {
    // The class name is needed here: a plain ask() would call this method again without end.
    const std::string answer = InProcessServer::ask(line);
    // The expression is a constant, so the only thing that can go wrong is the parsing itself.
    EXPECT_NE(py(answer, "1"), "PARSE_ERROR") << answer;
    return answer;
  }

  char old_cwd_[4096] = {};
};

TEST_F(OverlayFamily, NativeSwitchAndRescanAnswerTheirState) {
  EXPECT_EQ(ask(R"({"id":1,"cmd":"overlay_native_off"})"), "{\"id\":1,\"ok\":true,\"native_exec\":0}\n\n");
  // The getter confirms that the switch really moved and that the answer does not merely repeat
  // the request.
  EXPECT_EQ(overlay_loader_get_native_exec(), 0);
  EXPECT_EQ(ask(R"({"id":2,"cmd":"overlay_native_on"})"), "{\"id\":2,\"ok\":true,\"native_exec\":1}\n\n");
  EXPECT_EQ(overlay_loader_get_native_exec(), 1);
  EXPECT_EQ(ask(R"({"id":3,"cmd":"overlay_rescan"})"), "{\"id\":3,\"ok\":true}\n\n");
  EXPECT_EQ(ask(R"({"id":4,"cmd":"overlay_capture_dump"})"), "{\"id\":4,\"ok\":true,\"capture_entries\":0}\n\n");
}

TEST_F(OverlayFamily, InterruptCheckSuppressionAndItsRateLimit) {
  EXPECT_EQ(ask(R"({"id":1,"cmd":"overlay_irq_suppress_on"})"), "{\"id\":1,\"ok\":true,\"irq_suppress\":1}\n\n");
  // Three checks from shard code while suppressed are counted, then reported
  // by the switch that ends the suppression.
  CPUState cpu{};
  // Shard code would make these calls; the test makes them directly, so the count is known
  // exactly.
  for (int i = 0; i < 3; i++) overlay_ci_wrapper(&cpu);
  EXPECT_EQ(ask(R"({"id":2,"cmd":"overlay_irq_suppress_off"})"),
            "{\"id\":2,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":3}\n\n");
  // Start values that differ from the expected ones, so an output the getter leaves unwritten is
  // noticed.
  int flag = -1;
  uint32_t limit = 99;
  overlay_loader_get_irq_suppress(&flag, &limit, nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(limit, 0u);

  struct Row {
    const char* keys;
    int limit;
  };
  // A missing, zero or negative n becomes 1, so the limit is at least 1. The 0 seen above means
  // that no rate limit is set. Setting a limit also turns suppression on.
  const Row rows[] = {{"", 1}, {R"(,"n":0)", 1}, {R"(,"n":-5)", 1}, {R"(,"n":7)", 7}};
  for (const Row& r : rows) {
    EXPECT_EQ(ask(std::string(R"({"id":3,"cmd":"overlay_irq_ratelimit")") + r.keys + "}"),
              "{\"id\":3,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":" + std::to_string(r.limit) + "}\n\n")
        << r.keys;
    overlay_loader_get_irq_suppress(&flag, &limit, nullptr);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(limit, (uint32_t)r.limit) << r.keys;
  }
}

TEST_F(OverlayFamily, OnlyTheExactWordSelectsConservativeEventStepping) {
  struct Row {
    const char* mode;
    const char* shown;
  };
  // The comparison is exact: another case or a trailing blank selects normal stepping instead of
  // giving an error.
  const Row rows[] = {{"conservative", "conservative"}, {"normal", "normal"}, {"Conservative", "normal"},
                      {"conservative ", "normal"},      {"", "normal"}};
  for (const Row& r : rows) {
    g_event_step_conservative = r.shown[0] == 'n' ? 1 : 0;  // the opposite of what must follow
    EXPECT_EQ(ask(std::string(R"({"id":5,"cmd":"overlay_native_event_granularity","mode":")") + r.mode + "\"}"),
              std::string("{\"id\":5,\"ok\":true,\"event_granularity\":\"") + r.shown + "\"}\n\n")
        << "'" << r.mode << "'";
    EXPECT_EQ(g_event_step_conservative, r.shown[0] == 'c' ? 1 : 0) << "'" << r.mode << "'";
  }
  // Leaving the mode out is an error, unlike an unknown word, which falls back to normal.
  EXPECT_EQ(ask(R"({"id":6,"cmd":"overlay_native_event_granularity"})"),
            "{\"id\":6,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n");
}

TEST_F(OverlayFamily, BlockListClearsFirstThenAddsThePhysicalAddress) {
  // An entry for the clear to remove. If the command added first and cleared afterwards, the count
  // below would be 0; if it did not clear, it would be 2.
  overlay_loader_native_block_add(0x00123400u);
  EXPECT_EQ(ask(R"({"id":1,"cmd":"overlay_native_block","clear":1,"addr":"0x80100000"})"),
            "{\"id\":1,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]}\n\n");
  // The same code by another segment is listed once.
  EXPECT_EQ(ask(R"({"id":2,"cmd":"overlay_native_block","addr":"0xA0100000"})"),
            "{\"id\":2,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]}\n\n");
  EXPECT_EQ(ask(R"({"id":3,"cmd":"overlay_native_block","addr":"0x00100208"})"),
            "{\"id\":3,\"ok\":true,\"count\":2,\"hits\":0,\"blocked\":[\"0x00100000\",\"0x00100208\"]}\n\n");
  // Clearing without an address only empties the list.
  EXPECT_EQ(ask(R"({"id":4,"cmd":"overlay_native_block","clear":1})"),
            "{\"id\":4,\"ok\":true,\"count\":0,\"hits\":0,\"blocked\":[]}\n\n");
  // The list holds 64 addresses; one more is refused and all 64 are shown.
  for (uint32_t i = 0; i < 65; i++) overlay_loader_native_block_add(0x100000u + 4 * i);
  // The last entry kept is number 63, at 0x100000 + 4 * 63 = 0x1000FC; the refused one would have
  // been 0x100100.
  EXPECT_EQ(py(ask(R"({"id":5,"cmd":"overlay_native_block"})"), "[d['count'], len(d['blocked']), d['blocked'][63]]"),
            "[64, 64, \"0x001000FC\"]");
}

TEST_F(OverlayFamily, ProbeOfOneAddressStartsEmpty) {
  // Setting an address answers with the state before any dispatch was seen: ci is -2 and outcome
  // is -1, so neither can be confused with a result of 0.
  EXPECT_EQ(ask(R"({"id":7,"cmd":"overlay_cps_probe","addr":"0x80100010"})"),
            "{\"id\":7,\"ok\":true,\"probe_pc\":\"0x00100010\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
            "\"chosen_nranges\":0,\"cands_in_range\":0,\"crc_matched\":0,\"outcome\":-1}\n\n");
  // Without "addr" the probe stays where it is.
  EXPECT_EQ(py(ask(R"({"id":8,"cmd":"overlay_cps_probe"})"), "d['probe_pc']"), "\"0x00100010\"");
}

TEST_F(OverlayFamily, LoaderDumpsArePassedThroughAsJson) {
  struct Row {
    const char* request;
    const char* expr;
    const char* want;
  };
  // With "lazy" the candidates member changes from a list to an object that holds the list under
  // "entries" beside "recovered_region". A client has to know which form it asked for.
  const Row rows[] = {
      {R"({"id":1,"cmd":"overlay_candidates"})", "d['candidates']", "[]"},
      {R"({"id":2,"cmd":"overlay_candidates","pc":"0x80100000"})", "d['candidates']", "[]"},
      {R"({"id":3,"cmd":"overlay_candidates","pc":"0x80100000","lazy":1})",
       "[sorted(d['candidates']), d['candidates']['entries']]", "[[\"entries\", \"recovered_region\"], []]"},
      {R"({"id":4,"cmd":"overlay_shadow_dump"})", "[d['shadow']['diff_mode'], d['shadow']['records']]", "[0, []]"},
      {R"({"id":5,"cmd":"overlay_shadow_detail"})", "[d['detail']['captured'], d['detail']['regs']]", "[0, []]"},
      {R"({"id":6,"cmd":"overlay_native_ring"})", "[d['ring']['native_exec'], d['ring']['recent']]", "[1, []]"},
  };
  // ask() has already parsed the whole answer, so a loader dump that broke the JSON around it
  // would fail there, before the single value is compared.
  for (const Row& r : rows) EXPECT_EQ(py(ask(r.request), r.expr), r.want) << r.request;
}

TEST_F(OverlayFamily, LoaderStatusEscapesTheMessageAndOmitsCheckedWhenNothingWasChecked) {
  // Quotes, backslashes and tabs cannot stand unescaped in a JSON string, so a message copied as
  // it is would make the whole status unreadable.
  overlay_loader_set_msg("say \"hi\" \\ there\tnow");
  const std::string answer = ask(R"({"id":9,"cmd":"overlay_loader_status"})");
  // Python gives back the original text, which shows that escaping loses nothing.
  EXPECT_EQ(py(answer, "[d['id'], d['ok'], d['last_msg'], 'checked' in d, d['regions_checked']]"),
            "[9, true, \"say \\\"hi\\\" \\\\ there\\tnow\", false, 0]");
  // Every member, in order; "checked" is left out.
  EXPECT_EQ(py(answer, "list(d)"),
            "[\"id\", \"ok\", \"active\", \"registered\", \"regions_checked\", \"last_crc\", \"file_found\", "
            "\"cache_dir\", \"game_id\", \"last_msg\", \"regions\", \"loads\", \"invalidations\", \"revalidations\", "
            "\"unregistered_funcs\", \"dispatch_native\", \"dispatch_interp_fallback\", \"stale_blocked\", "
            "\"last_write_pc\", \"last_write_addr\", \"last_write_size\", \"r0_valid\", \"r0_writes_since_invalid\", "
            "\"r0_fn_lo\", \"r0_fn_hi\", \"r0_crc_live\", \"reval_attempts\", \"reval_crc_miss\", \"last_reval_crc\", "
            "\"gen_fastpath\", \"range_links\", \"range_index_overflow\", \"lazy_manifests\", "
            "\"lazy_manifest_overflow\", \"candidate_overflow\", \"pair_aliases\", \"irq_need_defer\", "
            "\"irq_need_delivery\", \"irq_skip_none\", \"irq_skip_sr\", \"irq_skip_cooldown\", \"irq_skip_nested\", "
            "\"image_warm_loaded\", \"image_warm_pending\"]");
}

// The two limits do different work. No further character is begun once stop_at bytes are written,
// and an escape that would pass max_len is left out whole. After "a" and 382 pairs the length is
// 765, still below 766, so one more pair fits and ends exactly at 767.
TEST(OverlayEscape, TextIsEscapedUpToItsLimitWithoutSplittingAPair) {
  struct Row {
    std::string text;
    size_t max_len, stop_at;
    std::string want;
  };
  // Escaped, these take 800 characters, more than the larger limit of 767.
  const std::string slashes(400, '\\');
  const Row rows[] = {
      {"plain", 767, 766, "plain"},
      {"a\"b\\c\x01", 767, 766, "a\\\"b\\\\c\\u0001"},
      {slashes, 767, 766, std::string(766, '\\')},        // 383 pairs reach the limit
      {"a" + slashes, 767, 766, "a" + std::string(766, '\\')},  // the last pair ends at 767
      {std::string(1000, 'x'), 767, 766, std::string(766, 'x')},
      {"a" + slashes, 511, 510, "a" + std::string(510, '\\')},
      {std::string(300, '"'), 511, 510, [] {
         // 255 escaped quotes take 510 characters, which is where this row stops.
         std::string s;
         for (int i = 0; i < 255; i++) s += "\\\"";
         return s;
       }()},
      {std::string(5, 'x') + "\x02", 10, 10, "xxxxx"},  // the six-character escape does not fit
  };
  for (const Row& r : rows) {
    // One byte more than max_len leaves room for the terminator. The filler makes a missing
    // terminator visible, since the string read back would then run on into question marks.
    std::vector<char> out(r.max_len + 1, '?');
    const size_t n = debug_escape_capped(out.data(), r.max_len, r.stop_at, r.text.c_str());
    EXPECT_EQ(std::string(out.data()), r.want) << r.text.substr(0, 20);
    // The returned length leaves out the terminator.
    EXPECT_EQ(n, r.want.size());
  }
}

TEST_F(OverlayFamily, DumpWritesEachRunOfModifiedPagesAsAFileNamedByItsCrc) {
  fill_ram();
  struct Row {
    std::vector<uint32_t> pages;
    const char* keys;
    const char* dir;
    std::vector<std::pair<uint32_t, uint32_t>> regions;  // RAM offset, size
  };
  // Without "lo" the dump starts at page 152 (0x98000), so page 151 is left out. Neighbouring
  // pages join into one file: 510 and 511 give 8,192 bytes from 0x1FE000 up to the end of RAM. A
  // "lo" inside a page includes that whole page: 0x12C800 lies in page 300, so its region still
  // starts at 0x12C000.
  const Row rows[] = {
      {{10, 151}, "", "overlays", {}},  // nothing at or above the start page
      {{200, 201}, "", "overlays", {{0xC8000, 8192}}},
      {{152, 300, 510, 511}, "", "overlays", {{0x98000, 4096}, {0x12C000, 4096}, {0x1FE000, 8192}}},
      {{152, 300, 510, 511}, R"(,"lo":"0x12C800")", "overlays", {{0x12C000, 4096}, {0x1FE000, 8192}}},
      {{0, 1, 511}, R"(,"lo":0)", "more/dumps", {{0, 8192}, {0x1FF000, 4096}}},
      {{200}, R"(,"lo":"0x80000000")", "overlays", {}},  // a segment address is past the end of RAM
  };
  int id = 0;
  for (const Row& r : rows) {
    // Both possible folders are removed before each row, because the check of the folder's
    // contents would otherwise count files from the row before.
    fs::remove_all(dir_.path() / "overlays");
    fs::remove_all(dir_.path() / "more");
    set_pages(r.pages);
    const std::string answer =
        ask("{\"id\":" + std::to_string(++id) + ",\"cmd\":\"overlay_dump\",\"dir\":\"" + r.dir + "\"" + r.keys + "}");
    // Python's zlib reads each file: its CRC-32 must be its name and the
    // answer's crc32.
    std::string want = "[";
    // Builds the list as Python prints it, with addresses in decimal: the second row becomes
    // [[819200, 8192, true, true]].
    for (size_t i = 0; i < r.regions.size(); i++)
      want += std::string(i ? ", " : "") + "[" + std::to_string(r.regions[i].first) + ", " +
              std::to_string(r.regions[i].second) + ", true, true]";
    want += "]";
    // For each region, Python recomputes the checksum from the file and formats it as eight
    // upper-case hexadecimal digits for comparison with the name, then compares crc32 with the
    // name's first eight characters. The path is relative and so relies on the chdir in SetUp.
    const std::string expr = std::string("[[int(g['addr'], 16), g['size'], g['file'] == '%08X.bin' % "
                                         "__import__('zlib').crc32(open('") +
                             r.dir + "/' + g['file'], 'rb').read()), g['crc32'] == '0x' + g['file'][:8]] "
                                     "for g in d['regions']]";
    EXPECT_EQ(py(answer, expr), want) << answer;
    // The folder holds exactly the listed files, each the RAM bytes of its region.
    const std::vector<std::string> names = json_names(py(answer, "[g['file'] for g in d['regions']]"));
    // The names are copied so that the sort below leaves the answer's order intact; the byte check
    // pairs names[i] with regions[i].
    std::vector<std::string> listed = names, found;
    // A dump without regions may leave no folder, and directory_iterator throws when the folder is
    // missing.
    if (fs::exists(dir_.path() / r.dir))
      for (const auto& e : fs::directory_iterator(dir_.path() / r.dir)) found.push_back(e.path().filename());
    // A folder is read in no fixed order, so both lists are sorted before they are compared.
    std::sort(listed.begin(), listed.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, listed) << answer;
    // Fatal because the loop indexes names by region; a shorter list would be read past its end.
    ASSERT_EQ(names.size(), r.regions.size()) << answer;
    for (size_t i = 0; i < r.regions.size(); i++) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(kestrom_read_file((dir_.path() / r.dir / names[i]).string(), &bytes));
      // Compares against the RAM itself, which catches a file that is consistent with its own
      // checksum but was taken from the wrong address.
      const uint8_t* at = memory_get_ram_ptr() + r.regions[i].first;
      EXPECT_TRUE(bytes == std::vector<uint8_t>(at, at + r.regions[i].second)) << names[i];
    }
  }
}

TEST_F(OverlayFamily, DumpFolderMustStayInsideTheWorkingFolder) {
  // One modified page makes sure there is something to write, so a refusal cannot be mistaken for
  // an empty dump.
  set_pages({200});
  for (const char* dir : {"/tmp/kestrom_dump", "../dump", "a/../../dump"}) {
    EXPECT_EQ(ask(std::string(R"({"id":3,"cmd":"overlay_dump","dir":")") + dir + "\"}"),
              "{\"id\":3,\"ok\":false,\"error\":\"path refused (must be relative to the working folder, without "
              "'..')\"}\n")
        << dir;
  }
  EXPECT_FALSE(fs::exists("/tmp/kestrom_dump"));
  // A folder that cannot be made still lists the region; no file is left.
  std::ofstream(dir_.file("plainfile")) << "x";
  // The parent is a regular file, so the folder cannot be created. The answer still lists the
  // region, which means that a listed region alone does not prove its file was written.
  EXPECT_EQ(py(ask(R"({"id":4,"cmd":"overlay_dump","dir":"plainfile/sub"})"), "[g['size'] for g in d['regions']]"),
            "[4096]");
  EXPECT_FALSE(fs::exists(dir_.path() / "plainfile" / "sub"));
}

// Autocapture's clock and frame, set by the test.
std::atomic<uint64_t> s_frame{0};
// Atomic because the test changes the clock while the server's side may read it for a status
// request.
std::atomic<uint64_t> s_ms{0};
// The lambdas capture nothing, so they convert to plain function pointers; that is why the clock
// and the frame are kept at namespace scope.
const AutocaptureInputs kInputs = {[] { return s_frame.load(); }, [] { return s_ms.load(); }, nullptr, nullptr,
                                   nullptr};

TEST_F(OverlayFamily, AutocaptureIsWedgedOnlyWhenOnAndItsLastSampleIsOverThirtySecondsOld) {
  overlay_test_capture_on(dir_);
  overlay_autocapture_set_inputs(&kInputs);
  overlay_autocapture_set_enabled(1);
  s_frame = 1000;
  s_ms = 5000;
  overlay_autocapture_tick();  // samples at 5,000 ms
  // The gate name shows that nothing held the sample back. Without a sample at 5,000 ms the ages
  // expected below would be meaningless, so the check is fatal.
  ASSERT_STREQ(overlay_autocapture_gate_name(), "none");
  struct Row {
    int enabled;
    uint64_t now;
    const char* want;  // [autocapture_enabled, wedged, ms_since_sample, gate]
  };
  // The limit itself does not count as wedged: 35,000 - 5,000 is exactly 30,000 ms and gives 0,
  // and one millisecond more gives 1. When autocapture is off the age keeps growing but wedged
  // stays 0, even at 8,995,000 ms.
  const Row rows[] = {
      {1, 5000, "[1, 0, 0, \"none\"]"},
      {1, 35000, "[1, 0, 30000, \"none\"]"},
      {1, 35001, "[1, 1, 30001, \"none\"]"},
      {0, 35001, "[0, 0, 30001, \"none\"]"},
      {0, 9000000, "[0, 0, 8995000, \"none\"]"},
  };
  // No tick runs inside this loop, so the last sample stays at 5,000 ms and the age depends on
  // s_ms alone.
  for (const Row& r : rows) {
    overlay_autocapture_set_enabled(r.enabled);
    s_ms = r.now;
    EXPECT_EQ(py(ask(R"({"id":11,"cmd":"autocompile_status"})"),
                 "[d['autocapture_enabled'], d['autocapture']['wedged'], d['autocapture']['ms_since_sample'], "
                 "d['autocapture']['gate']]"),
              r.want)
        << r.now;
  }
  // Takes the test's clock away again, so later tests do not run on its stopped time.
  overlay_autocapture_set_inputs(nullptr);
  overlay_test_capture_off();
}

TEST_F(OverlayFamily, AutocompileRunStartsTheCompileScriptThroughTheActiveProvider) {
  // Drops what an earlier run left behind; the status below must report exactly one run.
  autocompile_reset();
  // The fake compile script reads its plan where the capture store would be.
  const std::string plan = dir_.file("plan.json");
  // The temporary stream closes at the end of this statement, so the plan is completely written
  // before the script can read it.
  std::ofstream(plan) << "{\"out\":\"fake compile ran\\n\"}";
  const std::string cache = dir_.file("cache");
  fs::create_directories(cache);
  // The full path is used when it can be executed; otherwise the bare name leaves the search to
  // PATH.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  autocompile_set_cache_paths(cache.c_str(), plan.c_str());
  autocompile_configure({python, kestrom_source_path("tests/overlay/fake_compile_overlays.py"), "--captures", plan,
                         "--out-dir", cache},
                        dir_.path().c_str());
  // Turned off so that the status has a fixed first value of 0 and the run comes from the command
  // alone.
  overlay_autocapture_set_enabled(0);

  EXPECT_EQ(ask(R"({"id":12,"cmd":"autocompile_run"})"), "{\"id\":12,\"ok\":true,\"started\":1,\"backend\":\"gcc\"}\n\n");
  // The run shows in the status; its output arrives from the script.
  std::string shown;
  // Waits for the script's output, with a bound of 400 rounds of 25 ms, about ten seconds plus the
  // time of the requests. The bound only keeps a hung run from blocking the test.
  for (int i = 0; i < 400; i++) {
    shown = py(ask(R"({"id":13,"cmd":"autocompile_status"})"),
               "[d['autocapture_enabled'], d['autocapture']['wedged'], d['compile']['configured'], "
               "d['compile']['runs'], 'fake compile ran' in d['compile']['output_tail']]");
    // Only the last of the five values is a boolean, so "true]" appears just when the output has
    // arrived.
    if (shown.find("true]") != std::string::npos) break;
    usleep(25000);
  }
  EXPECT_EQ(shown, "[0, 0, 1, 1, true]");
  // A second request while that run is not finished starts nothing.
  if (autocompile_busy()) {
    // Asked only while the run is still busy: the output can arrive just before the script ends,
    // and once it has ended this request would start a second run.
    EXPECT_EQ(ask(R"({"id":14,"cmd":"autocompile_run"})"),
              "{\"id\":14,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n");
  }
  // Leaves no run and no configured command for the tests that follow.
  autocompile_reset();
}

}  // namespace
