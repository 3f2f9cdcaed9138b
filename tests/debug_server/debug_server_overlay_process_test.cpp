// The overlay-pipeline commands in the running program. A ROM of ours calls
// the overlay fixtures' loop function without end while the cache beside the
// program holds the hand-written shard for it: the native switch and the block
// list move the loader's counters, and the candidate listing shows the
// function's live bytes matching. A game of ours loads code by CD-ROM DMA
// across a page boundary: overlay_dump saves the modified pages, checked with
// Python's zlib and against read_ram.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/codegen_hash.h"
#include "config/config_loader.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/overlay/mips/overlay_loop_code.h"
#include "tests/overlay/overlay_loop_fixture.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameToml =
    "[game]\nname = \"Overlay Forever\"\nid = \"TEST00103\"\nexe = \"loop.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\n"
    "overlay_cache = true\noverlay_backend = \"gcc\"\n";

// A kestrom child on a debug port; every answer is kept so that all of them
// can be read with Python's json module at the end.
class OverlayProgram : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    port_ = debug_test_free_port();
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--debug-port", std::to_string(port_)});
    child_ = start_kestrom_child(program_, all, env, dir_.path());
    ASSERT_GE(child_.pid, 0) << child_.error;
    up_ = wait_for_child_output(child_, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000);
    ASSERT_TRUE(up_) << "the server did not start";
  }
  void TearDown() override {
    if (child_.pid < 0) return;
    if (up_) {
      EXPECT_EQ(debug_test_request(port_, "{\"cmd\":\"quit\",\"id\":99}\n"), "{\"id\":99,\"ok\":true}\n");
    }
    const PlatProcessResult r = finish_kestrom_child(child_, up_ ? 0 : SIGTERM);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Every answer of the run, one a line, parses.
    const std::string path = dir_.file("answers.jsonl");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const std::string& a : answers_) fputs(a.c_str(), f);
    fclose(f);
    EXPECT_EQ(run_python(dir_.file("answers.py"), kParseAll, {path}), std::to_string(answers_.size()) + " ");
  }
  std::string ask(const std::string& line) {
    const std::string answer = debug_test_request(port_, line + "\n", 40000);
    answers_.push_back(answer);
    return answer;
  }
  // json.dumps(expr) of the answer to line, with the parsed answer as d.
  std::string ask_py(const std::string& line, const std::string& expr) {
    const std::string path = dir_.file("answer.json");
    kestrom_write_file(path, ask(line));
    return py_json(path, expr);
  }
  // An unsigned number member of overlay_loader_status.
  uint64_t status(const std::string& key) {
    return std::stoull(ask_py(R"({"cmd":"overlay_loader_status","id":1})", "d['" + key + "']"));
  }
  // Polls the child until pred holds (true), at most 3,000 times 20 ms apart;
  // the bound only stops a hung child, no verdict depends on the time taken.
  static bool wait_until(const std::function<bool()>& pred) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (pred()) return true;
      usleep(20000);
    }
    return pred();
  }

  static constexpr const char* kParseAll = R"(import json, sys
good, bad = 0, ''
for line in open(sys.argv[1], encoding='utf-8'):
    try:
        json.loads(line)
        good += 1
    except Exception:
        bad = bad or line.strip()
print(good, bad)
)";

  TempDir dir_;
  fs::path program_ = install_kestrom_copy(dir_.path());
  KestromChild child_;
  int port_ = 0;
  bool up_ = false;
  std::vector<std::string> answers_;
};

TEST_F(OverlayProgram, NativeSwitchBlockListAndCandidatesSteerTheShardOfTheLoopFunction) {
  // The cache beside the program: the loop shard and its manifest, in the
  // folder of this game's code-generation tag.
  const std::string toml = dir_.file("game.toml");
  kestrom_write_file(toml, std::string(kGameToml));
  char tag[64];
  std::snprintf(tag, sizeof tag, "cg10_a4319b6f_gc%08x_f0",
                (unsigned)KestromV4::overlay_codegen_config_hash(KestromV4::load_game_config(toml)));
  const fs::path folder = dir_.path() / "cache" / "TEST00103" / "gcc" / "linux-x64" / tag;
  fs::create_directories(folder);
  fs::copy_file(OVERLAY_TEST_SHARD_LOOP, folder / "00100000_00000001.so");
  kestrom_write_file((folder / "00100000_00000001.ranges").string(), overlay_loop_manifest());
  const std::string disc = dir_.file("loop.bin");
  ASSERT_TRUE(cdimg::write_mode2_image(disc, 16, [](uint32_t, uint8_t* user) { std::fill(user, user + 2048, 0); }));
  start({"--game", "game.toml", "--bios", kestrom_fixture_path("overlay_forever", "rom"), "--disc", disc}, {});

  ASSERT_TRUE(wait_until([&] { return status("dispatch_native") >= 3; }));
  EXPECT_EQ(ask_py(R"({"cmd":"overlay_candidates","id":2,"pc":"0x80100000"})",
                   "[[c['addr'], c['state'], c['match'], c['crc'] == c['live']] for c in d['candidates']]"),
            "[[\"0x00100000\", 0, 1, true]]");

  // Off: the calls go on in the interpreter and the native count stands still.
  EXPECT_EQ(ask(R"({"cmd":"overlay_native_off","id":3})"), "{\"id\":3,\"ok\":true,\"native_exec\":0}\n\n");
  const uint64_t native_off = status("dispatch_native");
  const uint64_t interp_off = status("dispatch_interp_fallback");
  ASSERT_TRUE(wait_until([&] { return status("dispatch_interp_fallback") >= interp_off + 20; }));
  EXPECT_EQ(status("dispatch_native"), native_off);

  // On again: native calls resume.
  EXPECT_EQ(ask(R"({"cmd":"overlay_native_on","id":4})"), "{\"id\":4,\"ok\":true,\"native_exec\":1}\n\n");
  ASSERT_TRUE(wait_until([&] { return status("dispatch_native") >= native_off + 20; }));

  // Blocking exactly that entry holds it back, counted as block hits.
  EXPECT_EQ(ask_py(R"({"cmd":"overlay_native_block","id":5,"clear":1,"addr":"0x80100000"})",
                   "[d['count'], d['hits'], d['blocked']]"),
            "[1, 0, [\"0x00100000\"]]");
  const uint64_t native_blocked = status("dispatch_native");
  ASSERT_TRUE(wait_until([&] {
    return std::stoull(ask_py(R"({"cmd":"overlay_native_block","id":6})", "d['hits']")) >= 20;
  }));
  EXPECT_EQ(status("dispatch_native"), native_blocked);
  EXPECT_EQ(ask_py(R"({"cmd":"overlay_native_block","id":7,"clear":1})", "[d['count'], d['blocked']]"), "[0, []]");
  ASSERT_TRUE(wait_until([&] { return status("dispatch_native") >= native_blocked + 20; }));

  // The rest of the family answers in the running program too.
  EXPECT_EQ(ask_py(R"({"cmd":"overlay_loader_status","id":8})",
                   "[d['active'], d['registered'], d['game_id'], d['cache_dir'].endswith('/cache')]"),
            "[1, 1, \"TEST00103\", true]");
  EXPECT_EQ(ask_py(R"({"cmd":"overlay_native_ring","id":9})",
                   "[d['ring']['native_exec'], d['ring']['recent'][0]['addr']]"),
            "[1, \"0x00100000\"]");
  EXPECT_EQ(ask_py(R"({"cmd":"overlay_cps_probe","id":10,"addr":"0x80100000"})", "d['probe_pc']"),
            "\"0x00100000\"");
  for (const char* cmd : {"overlay_shadow_dump", "overlay_shadow_detail", "autocompile_status", "overlay_capture_dump"})
    EXPECT_NE(ask(std::string("{\"cmd\":\"") + cmd + "\",\"id\":11}").find("\"ok\":true"), std::string::npos) << cmd;
}

// The capture game's blob, built to land at 0x80100C00: its one sector spans
// the end of page 0x100 and the start of page 0x101.
const uint32_t kBlob[] = {0x3C021234, 0x34425678, 0x03E00008, 0x00000000};  // v0 = 0x12345678; return

TEST_F(OverlayProgram, DumpSavesThePagesTheGameLoadedByDmaAsOneFileNamedByItsCrc) {
  Elf32Image guest;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("capture_guest_straddle", "elf"), &guest, &error)) << error;
  std::string blob(2048, '\0');
  std::memcpy(blob.data(), kBlob, sizeof kBlob);
  for (size_t i = sizeof kBlob; i < blob.size(); ++i) blob[i] = char(i * 13 + 5);
  std::vector<uint8_t> exe;
  ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("capture_guest_straddle", "exe"), &exe));
  const std::vector<uint8_t> volume = cdimg::iso9660_image(
      dir_.path().string(), "DUMP",
      {{"SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"},
       {"PSX.EXE", std::string(exe.begin(), exe.end())},
       {"BLOB.BIN", blob}});
  const std::string disc = dir_.file("dump.bin");
  ASSERT_TRUE(kestrom_write_file(disc, cdimg::cooked_to_raw(volume, 2)));
  start({"--bios", kestrom_fixture_path("disc_boot", "rom"), "--disc", disc}, {});

  const auto word = [&](const char* symbol) {
    const std::vector<uint8_t> b = debug_test_read_ram(port_, guest.symbol(symbol), 4);
    return b.size() == 4 ? b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24 : 0u;
  };
  ASSERT_TRUE(wait_until([&] { return word("guest_done") == 1; }))
      << "stage " << word("guest_stage") << " error " << std::hex << word("guest_error");
  EXPECT_EQ(word("blob_result"), 0x12345678u);

  // One region: the two pages the sector touched, as one 8,192-byte file.
  const std::string answer = ask(R"({"cmd":"overlay_dump","id":20,"dir":"dumps"})");
  const std::string path = dir_.file("dump_answer.json");
  kestrom_write_file(path, answer);
  EXPECT_EQ(py_json(path, "[[g['addr'], g['size'], g['crc32'] == '0x' + g['file'][:8], g['file'] == '%08X.bin' % "
                          "__import__('zlib').crc32(open('" +
                              dir_.file("dumps") + "/' + g['file'], 'rb').read())] for g in d['regions']]"),
            "[[\"0x00100000\", 8192, true, true]]")
      << answer;
  const std::string name = py_json(path, "d['regions'][0]['file']");
  ASSERT_EQ(name.size(), 14u) << answer;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kestrom_read_file(dir_.file("dumps/" + name.substr(1, 12)), &bytes));
  EXPECT_TRUE(bytes == debug_test_read_ram(port_, 0x80100000u, 8192));
  // The blob's sector is in it where the game put it.
  ASSERT_EQ(bytes.size(), 8192u);
  EXPECT_EQ(std::string(bytes.begin() + 0xC00, bytes.begin() + 0xC00 + 2048), blob);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path() / "dumps")) files++;
  EXPECT_EQ(files, 1u);
}

}  // namespace
