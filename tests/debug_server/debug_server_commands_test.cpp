// The debug commands through a real loopback client against a machine built
// by the core test harness: run control and settings, input injection,
// registers, memory, watchpoints and frame records. Expected answers are
// written out by hand from the command rules.
#include <gtest/gtest.h>

#include "devices/sio.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu_state.h"
#include "core/idle_skip.h"
#include "core/interrupt_check.h"
#include "core/machine_ports.h"
#include "core/memory.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug_server/server.h"
#include "host/debug_server_host.h"
#include "host/host_frame.h"
#include "host/present_shot.h"
#include "host/runtime_paths.h"
#include "tests/core/fresh_machine.h"
#include "tests/core/interp_harness.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/debug_server/in_process_server.h"

// Producers that other parts of the program supply once they are built.
__attribute__((weak)) int text_xlate_debug_json(const char* view, char* buf, int size);

namespace {

class DebugCommands : public InProcessServer {
 protected:
  void SetUp() override {
    m_.boot();
    ASSERT_TRUE(m_.load("dbg_guest"));
    sio_init();  // pads connected with nothing pressed: frame records read 0xFFFF
    s_frame_count = 0;
    ASSERT_NO_FATAL_FAILURE(start_server());
    // The running guest serves requests at its safe points, as start-up lists it.
    ASSERT_EQ(psx_safe_point_poll_register(debug_server_safe_point_poll, PSX_POLL_RANK_DEBUG_SERVER), 1);
  }
  void TearDown() override {
    InProcessServer::TearDown();
    psx_safe_point_poll_unregister(debug_server_safe_point_poll);
  }

  InterpMachine m_;
};

struct Exchange {
  std::string request;
  std::string answer;
};

void run_table(DebugCommands* t, std::initializer_list<Exchange> rows,
               const std::function<std::string(const std::string&)>& ask) {
  (void)t;
  for (const Exchange& r : rows) EXPECT_EQ(ask(r.request), r.answer) << r.request;
}

// ---------------------------------------------------------------- guest ----

TEST_F(DebugCommands, ReadsWhatTheRunningGuestWroteAndWritesWhatItThenSees) {
  // The guest stores its signature, then spins until the client releases it;
  // the server's safe-point poll serves the client while it spins.
  std::string signature;
  std::string writes[2];
  std::thread client([&] {
    const std::string want = "{\"id\":1,\"ok\":true,\"addr\":\"0x80018000\",\"len\":4,\"hex\":\"0df0dec0\"}\n";
    for (int i = 0; i < 3000 && signature != want; i++) {
      signature = ask("{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80018000\",\"len\":4}");
    }
    writes[0] = ask("{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"0x80018008\",\"val\":\"41\"}");
    writes[1] = ask("{\"cmd\":\"write_ram\",\"id\":3,\"addr\":2147581956,\"val\":1}");  // 0x80018004
  });
  m_.ctx.gpr[4] = 200000000;  // spin limit
  m_.run(m_.symbol("sign_and_wait"));
  client.join();
  EXPECT_EQ(signature, "{\"id\":1,\"ok\":true,\"addr\":\"0x80018000\",\"len\":4,\"hex\":\"0df0dec0\"}\n");
  EXPECT_EQ(writes[0], ok_answer(2));
  EXPECT_EQ(writes[1], ok_answer(3));
  EXPECT_EQ(m_.word(0x8001800C), 0x42u);  // the guest saw 0x41 and answered it plus one
}

TEST_F(DebugCommands, FourClientsOfAThousandRequestsWhileTheGuestRuns) {
  // The emulation thread runs the guest's loop again and again; requests are
  // served from its safe points and between the runs.
  m_.put_word(0x80020000, 0xCAFE0001u);
  std::atomic<uint64_t> runs{0};
  poller_ = std::make_unique<PollThread>([this, &runs] {
    m_.ctx.gpr[4] = 100000;
    m_.run(m_.symbol("spin"));
    runs++;
  });
  constexpr int kClients = 4, kRequests = 1000;
  std::atomic<int> right{0};
  std::vector<std::string> first_wrong(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; c++) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kRequests; i++) {
        const int id = c * 10000 + i;
        const bool words = i % 2 == 1;
        const std::string req = words ? "{\"cmd\":\"mem_words\",\"id\":" + std::to_string(id) +
                                            ",\"addr\":\"0x80020000\",\"count\":1}"
                                      : "{\"cmd\":\"frame\",\"id\":" + std::to_string(id) + "}";
        const std::string want =
            words ? "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"addr\":\"0x80020000\",\"words\":[\"0xCAFE0001\"]}\n"
                  : "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":0}\n";
        const std::string got = ask(req);
        if (got == want) {
          right++;
        } else if (first_wrong[c].empty()) {
          first_wrong[c] = req + " -> " + got;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  poller_.reset();
  EXPECT_EQ(right.load(), kClients * kRequests);
  for (const std::string& w : first_wrong) EXPECT_EQ(w, "");
  EXPECT_GT(runs.load(), 0u);
}

// --------------------------------------------------------------- memory ----

TEST_F(DebugCommands, MemoryReadsAndWrites) {
  start_polling();
  m_.put_words(0x80020000, {0x11223344u, 0xA0B0C0D0u, 0xDEADBEEFu});
  run_table(this,
            {
                {"{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80020000\",\"len\":6}",
                 "{\"id\":1,\"ok\":true,\"addr\":\"0x80020000\",\"len\":6,\"hex\":\"44332211d0c0\"}\n"},
                {"{\"cmd\":\"dump_ram\",\"id\":1,\"addr\":\"0x80020000\",\"len\":6}",
                 "{\"id\":1,\"ok\":true,\"addr\":\"0x80020000\",\"len\":6,\"hex\":\"44332211d0c0\"}\n"},
                // a length of 0 reads one byte; the KSEG1 mirror reads the same RAM
                {"{\"cmd\":\"read_ram\",\"addr\":\"A0020003\",\"len\":0}",
                 "{\"id\":0,\"ok\":true,\"addr\":\"0xA0020003\",\"len\":1,\"hex\":\"11\"}\n"},
                {"{\"cmd\":\"mem_words\",\"id\":4,\"addr\":\"0x80020004\",\"count\":2}",
                 "{\"id\":4,\"ok\":true,\"addr\":\"0x80020004\",\"words\":[\"0xA0B0C0D0\",\"0xDEADBEEF\"]}\n"},
                {"{\"cmd\":\"mem_words\",\"id\":4}", error_answer(4, "missing addr")},
                {"{\"cmd\":\"write_ram\",\"id\":5,\"addr\":\"0x80020001\",\"val\":\"0x1FF\"}", ok_answer(5)},
                {"{\"cmd\":\"read_ram\",\"id\":6,\"addr\":\"0x80020000\",\"len\":4}",
                 "{\"id\":6,\"ok\":true,\"addr\":\"0x80020000\",\"len\":4,\"hex\":\"44ff2211\"}\n"},
                {"{\"cmd\":\"write_ram\",\"id\":7,\"val\":1}", error_answer(7, "missing addr")},
                {"{\"cmd\":\"write_ram\",\"id\":7,\"addr\":\"0x80020000\"}", error_answer(7, "missing val")},
            },
            [this](const std::string& l) { return ask(l); });
  EXPECT_EQ(m_.word(0x80020000), 0x1122FF44u);  // only the low 8 bits of 0x1FF were stored
}

TEST_F(DebugCommands, LengthsAreClampedNotRefused) {
  start_polling();
  const std::string big = ask("{\"cmd\":\"read_ram\",\"addr\":\"0x80000000\",\"len\":3000000}");
  const std::string head = "{\"id\":0,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"";
  ASSERT_EQ(big.compare(0, head.size(), head), 0);
  EXPECT_EQ(big.size(), head.size() + 2 * 2097152u + 3);  // closing quote, brace, line feed
  const std::string words = ask("{\"cmd\":\"mem_words\",\"addr\":\"0x80000000\",\"count\":100000}");
  size_t n = 0;
  for (size_t p = words.find("\"0x", 30); p != std::string::npos; p = words.find("\"0x", p + 1)) n++;
  EXPECT_EQ(n, 256u);
}

// Video memory through the renderer and sound RAM, with their clamps and
// the edges of each memory.
TEST_F(DebugCommands, DeviceMemoryReads) {
  gpu_init();
  spu_init();
  const uint16_t pixels[4] = {0x1234, 0xABCD, 0x0001, 0x7FFF};
  gr_vram_transfer_in(1020, 5, 4, 1, pixels);
  gr_vram_transfer_in(7, 0, 1, 1, pixels + 1);
  for (uint32_t i = 0; i < 16; ++i) spu_get_ram_ptr()[0x7FFF0 + i] = (uint8_t)(0xF0 + i);
  spu_get_ram_ptr()[0x10] = 0x5A;
  start_polling();
  const std::string column = ask(R"({"cmd":"vram_peek","id":3,"x":7,"y":0,"w":0,"h":500})");
  run_table(this,
            {
                // Pixels past column 1,023 read as 0.
                {R"({"cmd":"vram_peek","id":1,"x":1020,"y":5,"w":8})",
                 "{\"id\":1,\"ok\":true,\"x\":1020,\"y\":5,\"w\":8,\"h\":1,"
                 "\"hex\":\"1234abcd00017fff0000000000000000\"}\n"},
                {R"({"cmd":"spu_ram","id":2,"addr":16,"len":2})",
                 "{\"id\":2,\"ok\":true,\"addr\":\"0x00010\",\"len\":2,\"hex\":\"5A00\"}\n"},
                // Up to the end of sound RAM only, and nothing beyond it.
                {R"({"cmd":"spu_ram","id":4,"addr":"0x7FFF0","len":64})",
                 "{\"id\":4,\"ok\":true,\"addr\":\"0x7FFF0\",\"len\":16,"
                 "\"hex\":\"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\"}\n"},
                {R"({"cmd":"spu_ram","id":5,"addr":"0x80000"})",
                 "{\"id\":5,\"ok\":true,\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"}\n"},
            },
            [this](const std::string& l) { return ask(l); });
  // A width of 0 reads one column, a height of 500 is cut to 128.
  const std::string head = "{\"id\":3,\"ok\":true,\"x\":7,\"y\":0,\"w\":1,\"h\":128,\"hex\":\"abcd";
  ASSERT_EQ(column.compare(0, head.size(), head), 0) << column.substr(0, 120);
  EXPECT_EQ(column.size(), head.size() - 4 + 4 * 128 + 3);
}

TEST_F(DebugCommands, RegistersOfTheRegisteredRecord) {
  start_polling();
  for (int i = 0; i < 32; i++) m_.ctx.gpr[i] = i == 0 ? 0 : 0x100u + (uint32_t)i;
  m_.ctx.hi = 0x12345678u;
  m_.ctx.lo = 0x9ABCDEF0u;
  m_.ctx.cop0[12] = 0x40000401u;
  m_.ctx.cop0[13] = 0x00000400u;
  m_.ctx.cop0[14] = 0x80012344u;
  m_.ctx.pc = 0x80010040u;
  i_stat = 0x5;
  i_mask = 0x7D;
  s_frame_count = 3;
  std::string gpr = "[\"0x00000000\"";
  for (int i = 1; i < 32; i++) {
    char w[16];
    snprintf(w, sizeof w, ",\"0x%08X\"", 0x100 + i);
    gpr += w;
  }
  gpr += "]";
  EXPECT_EQ(ask("{\"cmd\":\"get_registers\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"frame\":3,\"gpr\":" + gpr +
                ",\"hi\":\"0x12345678\",\"lo\":\"0x9ABCDEF0\",\"cop0_sr\":\"0x40000401\",\"cop0_cause\":"
                "\"0x00000400\",\"cop0_epc\":\"0x80012344\",\"i_stat\":\"0x00000005\",\"i_mask\":\"0x0000007D\","
                "\"pc\":\"0x80010040\"}\n");
  poller_.reset();
  debug_server_set_cpu(nullptr);
  start_polling();
  EXPECT_EQ(ask("{\"cmd\":\"get_registers\",\"id\":2}"), error_answer(2, "no cpu"));
  debug_server_set_cpu(&m_.ctx);
}

TEST_F(DebugCommands, Watchpoints) {
  start_polling();
  for (int i = 0; i < 8; i++) {
    char line[96], want[96];
    snprintf(line, sizeof line, "{\"cmd\":\"watch\",\"id\":%d,\"addr\":\"0x8003000%d\"}", i, i);
    snprintf(want, sizeof want, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x8003000%d\"}\n", i, i, i);
    EXPECT_EQ(ask(line), want);
  }
  run_table(this,
            {
                {"{\"cmd\":\"watch\",\"id\":9,\"addr\":\"0x80030009\"}", error_answer(9, "all watchpoint slots full (max 8)")},
                {"{\"cmd\":\"unwatch\",\"id\":1,\"addr\":\"0x80030003\"}", ok_answer(1)},
                {"{\"cmd\":\"unwatch\",\"id\":1,\"addr\":\"0x80030003\"}", error_answer(1, "watchpoint not found")},
                {"{\"cmd\":\"watch\",\"id\":1}", error_answer(1, "missing addr")},
                // the freed slot is taken again; an address watched twice frees its lower slot first
                {"{\"cmd\":\"watch\",\"id\":1,\"addr\":\"0x80030000\"}",
                 "{\"id\":1,\"ok\":true,\"slot\":3,\"addr\":\"0x80030000\"}\n"},
                {"{\"cmd\":\"unwatch\",\"id\":1,\"addr\":\"0x80030000\"}", ok_answer(1)},
                {"{\"cmd\":\"watch\",\"id\":1,\"addr\":\"0x80030007\"}",
                 "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80030007\"}\n"},
            },
            [this](const std::string& l) { return ask(l); });
  // Events go to a persistent client only, which this transport never opens.
  g_psx_ram[0x30001] = 0x77;
  EXPECT_EQ(debug_server_check_watchpoints(), 0u);
}

TEST_F(DebugCommands, OneShotPcRangeBreak) {
  start_polling();
  run_table(this,
            {
                {"{\"cmd\":\"dirty_break_range\",\"id\":1,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\"}",
                 error_answer(1, "invalid range")},
                {"{\"cmd\":\"dirty_break_range\",\"id\":1,\"hi\":\"0x80010000\"}", error_answer(1, "missing lo")},
                {"{\"cmd\":\"dirty_break_range\",\"id\":1,\"lo\":\"0x80010000\"}", error_answer(1, "missing hi")},
                {"{\"cmd\":\"dirty_break_range\",\"id\":2,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}",
                 "{\"id\":2,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}\n"},
            },
            [this](const std::string& l) { return ask(l); });
  CPUState cpu{};
  cpu.gpr[4] = 0xA0;
  cpu.gpr[5] = 0xA1;
  cpu.gpr[6] = 0xA2;
  cpu.gpr[7] = 0xA3;
  cpu.gpr[29] = 0x801FFF00u;
  cpu.gpr[31] = 0x80011234u;
  s_frame_count = 12;
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010100u, &cpu), 0);  // hi is outside
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010u, &cpu), 1);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010u, &cpu), 0);  // one shot
  EXPECT_EQ(ask("{\"cmd\":\"dirty_break_state\",\"id\":3}"),
            "{\"id\":3,\"ok\":true,\"active\":false,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"hits\":1,"
            "\"target\":\"0x80010010\",\"ra\":\"0x80011234\",\"a0\":\"0x000000A0\",\"a1\":\"0x000000A1\","
            "\"a2\":\"0x000000A2\",\"a3\":\"0x000000A3\",\"sp\":\"0x801FFF00\",\"frame\":12,\"paused\":false}\n");
}

// -------------------------------------------------------- frame records ----

TEST_F(DebugCommands, FrameRecordsBeforeAnyFrame) {
  start_polling();
  run_table(this,
            {
                {"{\"cmd\":\"history\",\"id\":1}", "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n"},
                {"{\"cmd\":\"get_frame\",\"id\":1,\"frame\":0}", error_answer(1, "frame not in buffer")},
                {"{\"cmd\":\"get_frame\",\"id\":1}", error_answer(1, "missing frame")},
                {"{\"cmd\":\"first_failure\",\"id\":1}",
                 "{\"id\":1,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
                {"{\"cmd\":\"frame_fingerprint\",\"id\":1}",
                 "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
            },
            [this](const std::string& l) { return ask(l); });
}

TEST_F(DebugCommands, FrameHistorySnapshotsAndRanges) {
  start_polling();
  EXPECT_EQ(ask("{\"cmd\":\"set_snapshot\",\"id\":1,\"slot\":1,\"addr\":\"0x80040000\"}"),
            "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x80040000\"}\n");
  EXPECT_EQ(ask("{\"cmd\":\"set_snapshot\",\"id\":1,\"slot\":2,\"addr\":0}"),
            "{\"id\":1,\"ok\":true,\"slot\":2,\"addr\":\"0x00000000\"}\n");
  EXPECT_EQ(ask("{\"cmd\":\"set_snapshot\",\"id\":1,\"slot\":4,\"addr\":\"0x80040000\"}"),
            error_answer(1, "invalid slot (0-3)"));
  EXPECT_EQ(ask("{\"cmd\":\"set_snapshot\",\"id\":1,\"slot\":0}"), error_answer(1, "missing addr"));
  EXPECT_EQ(ask("{\"cmd\":\"get_snapshots\",\"id\":1}"),
            "{\"id\":1,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},"
            "{\"slot\":1,\"addr\":\"0x80040000\",\"active\":1},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},"
            "{\"slot\":3,\"addr\":\"0x00000000\",\"active\":0}]}\n");
  poller_.reset();
  // Three frames, as the emulation thread records them; the guest changes its
  // snapshot region between them.
  m_.ctx.cop0[12] = 0x401u;
  i_stat = 0x1;
  for (int f = 0; f < 3; f++) {
    g_psx_ram[0x40000] = (uint8_t)(0x10 + f);
    g_psx_ram[0x4007F] = (uint8_t)(0x20 + f);
    debug_server_record_frame();
  }
  start_polling();
  run_table(this,
            {
                {"{\"cmd\":\"history\",\"id\":2}", "{\"id\":2,\"ok\":true,\"count\":3,\"oldest\":0,\"newest\":2}\n"},
                {"{\"cmd\":\"frame\",\"id\":2}", "{\"id\":2,\"ok\":true,\"frame\":3}\n"},
                {"{\"cmd\":\"read_frame_ram\",\"id\":3,\"frame\":1,\"addr\":\"0x80040000\",\"len\":1}",
                 "{\"id\":3,\"ok\":true,\"frame\":1,\"addr\":\"0x80040000\",\"len\":1,\"hex\":\"11\"}\n"},
                {"{\"cmd\":\"read_frame_ram\",\"id\":3,\"frame\":2,\"addr\":\"0x8004007E\",\"len\":2}",
                 "{\"id\":3,\"ok\":true,\"frame\":2,\"addr\":\"0x8004007E\",\"len\":2,\"hex\":\"0022\"}\n"},
                // one byte past the 128-byte region
                {"{\"cmd\":\"read_frame_ram\",\"id\":3,\"frame\":2,\"addr\":\"0x8004007F\",\"len\":2}",
                 error_answer(3, "address not in any snapshot region for this frame")},
                {"{\"cmd\":\"read_frame_ram\",\"id\":3,\"frame\":0,\"addr\":\"0\"}",
                 error_answer(3, "address not in any snapshot region for this frame")},
                {"{\"cmd\":\"read_frame_ram\",\"id\":3,\"frame\":3,\"addr\":\"0x80040000\"}",
                 error_answer(3, "frame not in buffer")},
                {"{\"cmd\":\"frame_range\",\"id\":4,\"start\":1,\"end\":3}",
                 "{\"id\":4,\"ok\":true,\"frames\":[{\"frame\":1,\"verify\":-1,\"sr\":\"0x00000401\",\"i_stat\":"
                 "\"0x00000001\",\"pad\":\"0xFFFF\"},{\"frame\":2,\"verify\":-1,\"sr\":\"0x00000401\",\"i_stat\":"
                 "\"0x00000001\",\"pad\":\"0xFFFF\"},{\"frame\":3,\"available\":false}]}\n"},
                {"{\"cmd\":\"frame_timeseries\",\"id\":4,\"start\":2,\"end\":3}",
                 "{\"id\":4,\"ok\":true,\"ts\":[{\"f\":2,\"v\":-1,\"sr\":\"0x00000401\",\"ist\":\"0x00000001\","
                 "\"imk\":\"0x00000000\",\"pad\":\"0xFFFF\",\"dc\":0},null]}\n"},
                {"{\"cmd\":\"frame_range\",\"id\":4,\"start\":3,\"end\":1}", "{\"id\":4,\"ok\":true,\"frames\":[]}\n"},
                {"{\"cmd\":\"frame_range\",\"id\":4,\"start\":10,\"end\":210}", error_answer(4, "max 200 frames per request")},
                {"{\"cmd\":\"frame_range\",\"id\":4,\"end\":20}", error_answer(4, "missing start/end")},
                {"{\"cmd\":\"first_failure\",\"id\":5}",
                 "{\"id\":5,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
            },
            [this](const std::string& l) { return ask(l); });
  const std::string frames200 = ask("{\"cmd\":\"frame_range\",\"start\":10,\"end\":209}");
  size_t n = 0;
  for (size_t p = frames200.find("\"available\":false"); p != std::string::npos;
       p = frames200.find("\"available\":false", p + 1)) {
    n++;
  }
  EXPECT_EQ(n, 200u);
  const std::string frame1 = ask("{\"cmd\":\"get_frame\",\"id\":6,\"frame\":1}");
  const std::string frame1_head =
      "{\"id\":6,\"ok\":true,\"frame\":1,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x00000401\","
      "\"cop0_cause\":\"0x00000000\",\"cop0_epc\":\"0x00000000\",\"i_stat\":\"0x00000001\"";
  EXPECT_EQ(frame1.compare(0, frame1_head.size(), frame1_head), 0)
      << frame1;
  EXPECT_NE(frame1.find("\"total_dispatches\":1,\"last_func\":\"(no tracking)\",\"gpr\":[\"0x00000000\","),
            std::string::npos)
      << frame1;
}

TEST_F(DebugCommands, FingerprintEntriesCarryTheSeedAndTheFrameAfter) {
  poller_.reset();
  for (int f = 0; f < 4; f++) debug_server_record_frame();
  start_polling();
  const std::string got = ask("{\"cmd\":\"frame_fingerprint\",\"id\":1,\"count\":2,\"frame_lo\":2}");
  const std::string seed = "\"0x14650fb0739d0383\"";
  const std::string head = "{\"id\":1,\"ok\":true,\"total\":4,\"available\":4,\"entries\":[{\"frame\":2,\"wr\":" + seed +
                           ",\"pc\":" + seed + ",\"wc\":0,\"mmio\":" + seed + ",\"mc\":0,\"sp\":" + seed + ",\"sc\":0,\"cyc\":";
  EXPECT_EQ(got.compare(0, head.size(), head), 0) << got;
  EXPECT_NE(got.find("{\"frame\":3,"), std::string::npos) << got;
  EXPECT_EQ(got.find("{\"frame\":4,"), std::string::npos) << got;  // count 2 stops after two
  EXPECT_EQ(got.substr(got.size() - 4), "]}\n\n") << got;
}

TEST_F(DebugCommands, RecorderArmsAndListsByKind) {
  start_polling();
  s_frame_count = 41;
  EXPECT_EQ(ask("{\"cmd\":\"record_frame\",\"id\":1,\"frame\":41}"),
            "{\"id\":1,\"ok\":true,\"armed_frame\":41,\"cur_frame\":41}\n");
  EXPECT_EQ(ask("{\"cmd\":\"record_frame_dump\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"frame\":41,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"record_reads_dump\",\"id\":2,\"offset\":-4}"),
            "{\"id\":2,\"ok\":true,\"frame\":41,\"total\":0,\"offset\":0,\"entries\":[]}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"record_frame\",\"id\":3,\"frame\":-9}"),
            "{\"id\":3,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":41}\n");
}

TEST(DebugRecorder, TheReadWatchRecordsGuestWordReadsOfTheArmedFrame) {
  // The window comes from PSX_READ_WATCH when the server starts; it is
  // compared with the RAM offset of each word read.
  TempDir dir;
  CPUState cpu{};
  fresh_machine(dir, {}, &cpu);
  setenv("PSX_READ_WATCH", "0x18000,0x18008", 1);
  const int port = debug_test_free_port();
  testing::internal::CaptureStdout();
  ASSERT_EQ(debug_server_start(port), 1);
  testing::internal::GetCapturedStdout();
  unsetenv("PSX_READ_WATCH");
  EXPECT_EQ(g_ram_read_watch_active, 1);
  auto poller = std::make_unique<PollThread>();
  s_frame_count = 6;
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"record_frame\",\"id\":1,\"frame\":6}\n"),
            "{\"id\":1,\"ok\":true,\"armed_frame\":6,\"cur_frame\":6}\n");
  poller.reset();
  g_psx_ram[0x18004] = 0x5A;
  (void)psx_read_word(0x80018004u);  // inside: recorded
  (void)psx_read_word(0x80018008u);  // the window's end: not recorded
  (void)psx_read_word(0xA0018000u);  // KSEG1 mirror of the window's start: recorded
  s_frame_count = 7;
  (void)psx_read_word(0x80018004u);  // another frame: not recorded
  poller = std::make_unique<PollThread>();
  const std::string got = debug_test_request(port, "{\"cmd\":\"record_frame_dump\",\"id\":2,\"kind\":4}\n");
  const std::string head =
      "{\"id\":2,\"ok\":true,\"frame\":6,\"total\":2,\"overflow\":0,\"offset\":0,\"entries\":["
      "{\"i\":0,\"kind\":\"ramr\",\"addr\":\"0x00018004\",\"val\":\"0x0000005A\",\"pc\":\"0x00000000\","
      "\"ra\":\"0x00000000\",\"cyc\":";
  EXPECT_EQ(got.compare(0, head.size(), head), 0) << got;
  EXPECT_NE(got.find("{\"i\":1,\"kind\":\"ramr\",\"addr\":\"0x00018000\""), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 4), "]}\n\n") << got;
  // No kind 2 records; and the MMIO-read listing has none either.
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"record_frame_dump\",\"id\":3,\"kind\":2}\n"),
            "{\"id\":3,\"ok\":true,\"frame\":6,\"total\":2,\"overflow\":0,\"offset\":0,\"entries\":[]}\n\n");
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"record_reads_dump\",\"id\":4}\n"),
            "{\"id\":4,\"ok\":true,\"frame\":6,\"total\":2,\"offset\":0,\"entries\":[]}\n\n");
  poller.reset();
  debug_server_shutdown();
  g_ram_read_watch_active = 0;
}

// ---------------------------------------------------------- run control ----

TEST_F(DebugCommands, SwitchesChangeOnlyOnZeroOrOne) {
  start_polling();
  g_idle_skip_enabled = 0;
  g_idle_skip_count = 7;
  g_idle_skip_cycles = 9000;
  g_idle_skip_last_pc = 0x80012340u;
  g_idle_skip_last_quantum = 40;
  const auto idle = [](int id, int enabled) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"enabled\":" + std::to_string(enabled) +
           ",\"skips\":7,\"cycles_skipped\":9000,\"last_pc\":\"0x80012340\",\"last_quantum\":40}\n";
  };
  run_table(this,
            {
                {"{\"cmd\":\"idle_skip\",\"id\":1,\"enable\":2}", idle(1, 0)},
                {"{\"cmd\":\"idle_skip\",\"id\":2,\"enable\":1}", idle(2, 1)},
                {"{\"cmd\":\"idle_skip\",\"id\":3}", idle(3, 1)},
                {"{\"cmd\":\"idle_skip\",\"id\":4,\"enable\":\"0\"}", idle(4, 0)},
                {"{\"cmd\":\"turbo\",\"id\":5}", error_answer(5, "missing enabled")},
                {"{\"cmd\":\"turbo\",\"id\":5,\"on\":3}", "{\"id\":5,\"ok\":true,\"enabled\":1}\n"},
                {"{\"cmd\":\"turbo_state\",\"id\":6}", "{\"id\":6,\"ok\":true,\"enabled\":1}\n"},
                {"{\"cmd\":\"turbo\",\"id\":7,\"enabled\":0,\"on\":1}", "{\"id\":7,\"ok\":true,\"enabled\":0}\n"},
                {"{\"cmd\":\"synth_recurse\",\"id\":8}", ""},
            },
            [this](const std::string& l) { return ask(l); });
  EXPECT_EQ(g_idle_skip_enabled, 0);
  EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

TEST_F(DebugCommands, VsyncQueryAndDataShardSwitches) {
  start_polling();
  const struct {
    std::string request;
    std::string head;
  } rows[] = {
      {"{\"cmd\":\"vsync_query_hle\",\"id\":1,\"enable\":1,\"horizon\":0,\"extra\":1}",
       "{\"id\":1,\"ok\":true,\"enabled\":1,\"horizon_enabled\":0,\"extra_horizon_enabled\":1,"},
      {"{\"cmd\":\"vsync_query_hle\",\"id\":2,\"enable\":5,\"horizon\":-1}",
       "{\"id\":2,\"ok\":true,\"enabled\":1,\"horizon_enabled\":0,\"extra_horizon_enabled\":1,"},
      {"{\"cmd\":\"vsync_query_hle\",\"id\":3,\"enable\":0,\"extra\":0}",
       "{\"id\":3,\"ok\":true,\"enabled\":0,\"horizon_enabled\":0,\"extra_horizon_enabled\":0,"},
      {"{\"cmd\":\"data_shards\",\"id\":4,\"enable\":1}", "{\"id\":4,\"ok\":true,\"enabled\":1,"},
      {"{\"cmd\":\"data_shards\",\"id\":5,\"enable\":7}", "{\"id\":5,\"ok\":true,\"enabled\":1,"},
      {"{\"cmd\":\"data_shards\",\"id\":6,\"enable\":0}", "{\"id\":6,\"ok\":true,\"enabled\":0,"},
  };
  for (const auto& r : rows) {
    const std::string got = ask(r.request);
    EXPECT_EQ(got.rfind(r.head, 0), 0u) << r.request << " -> " << got;
    EXPECT_EQ(got.substr(got.size() - 2), "}\n") << got;
  }
}

TEST_F(DebugCommands, LockstepWindowNeedsBothBounds) {
  start_polling();
  const std::string set = ask("{\"cmd\":\"lockstep\",\"id\":1,\"lo\":256,\"hi\":512}");
  EXPECT_NE(set.find("\"window\":[256,512]"), std::string::npos) << set;
  const std::string head = "{\"id\":1,\"ok\":true,\"lockstep\":{\"found\":";
  EXPECT_EQ(set.compare(0, head.size(), head), 0) << set;
  const std::string half = ask("{\"cmd\":\"lockstep\",\"id\":2,\"lo\":5}");
  EXPECT_NE(half.find("\"window\":[256,512]"), std::string::npos) << half;
  ask("{\"cmd\":\"lockstep\",\"lo\":0,\"hi\":0}");
}

TEST_F(DebugCommands, SaveStateRequestsAndRemovedCommands) {
  start_polling();
  run_table(this,
            {
                {"{\"cmd\":\"savestate\",\"id\":1}", error_answer(1, "missing slot")},
                {"{\"cmd\":\"savestate\",\"id\":1,\"slot\":1}", error_answer(1, "missing op")},
                {"{\"cmd\":\"savestate\",\"id\":1,\"slot\":1,\"op\":\"saved\"}", error_answer(1, "op must be save|load")},
                {"{\"cmd\":\"pause\",\"id\":2}",
                 error_answer(2, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                        "instead of synthesizing a snapshot")},
                {"{\"cmd\":\"continue\",\"id\":2}", error_answer(2, "continue is removed (pause is removed; nothing to resume)")},
                {"{\"cmd\":\"step\",\"id\":2}",
                 error_answer(2, "step is removed; query a ring buffer over the window of interest instead of advancing N "
                        "frames synchronously")},
                {"{\"cmd\":\"run_to_frame\",\"id\":2}",
                 error_answer(2, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring "
                        "buffer instead")},
            },
            [this](const std::string& l) { return ask(l); });
}

TEST_F(DebugCommands, FeaturesOfOtherSubsystemsAnswerWhetherOrNotTheyAreBuilt) {
  start_polling();
  const std::string warm = ask("{\"cmd\":\"warm_cd_route\",\"id\":1}");
  EXPECT_EQ(warm.rfind("{\"id\":1,\"ok\":true,", 0), 0u) << warm;
  EXPECT_EQ(warm.substr(warm.size() - 3), "}\n\n") << warm;  // one JSON line, then an empty line
  const std::string xlate = ask("{\"cmd\":\"xlate\",\"id\":2}");
  if (text_xlate_debug_json) {
    EXPECT_EQ(xlate.rfind("{\"id\":2,\"ok\":true,\"xlate\":", 0), 0u) << xlate;
  } else {
    EXPECT_EQ(xlate, error_answer(2, "text translation layer is not part of this build"));
  }
  const std::string save = ask("{\"cmd\":\"savestate\",\"id\":3,\"slot\":99,\"op\":\"save\"}");
  // Slot 99 is beyond the twelve slots (and nothing is configured): refused.
  EXPECT_EQ(save, error_answer(3, "savestate request refused (LLE run cannot load states; check slot / configuration / "
                         "netplay host)"));
  // Nothing was ever requested.
  EXPECT_EQ(ask("{\"cmd\":\"savestate_status\",\"id\":4}"),
            "{\"id\":4,\"ok\":true,\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\","
            "\"last_slot\":-1}\n");
  // Producers that are always present.
  const std::string go = ask("{\"cmd\":\"game_options\",\"id\":5}");
  EXPECT_EQ(go.rfind("{\"id\":5,\"ok\":true,\"go\":{", 0), 0u) << go;
  const std::string ds = ask("{\"cmd\":\"data_shards\",\"id\":6}");
  EXPECT_EQ(ds.rfind("{\"id\":6,\"ok\":true,\"enabled\":", 0), 0u) << ds;
  const std::string kb = ask("{\"cmd\":\"kernel_bless\",\"id\":7}");
  EXPECT_EQ(kb.rfind("{\"id\":7,\"ok\":true,\"entries\":", 0), 0u) << kb;
}

TEST_F(DebugCommands, SaveStatesAreRefusedWhileTheHostIsNotConnected) {
  debug_server_set_host_ports(nullptr);
  start_polling();
  EXPECT_EQ(ask("{\"cmd\":\"savestate\",\"id\":1,\"slot\":1,\"op\":\"save\"}"),
            error_answer(1, "savestate request refused (LLE run cannot load states; check slot / configuration / "
                   "netplay host)"));
  EXPECT_EQ(ask("{\"cmd\":\"savestate_status\",\"id\":2}"), error_answer(2, "savestate status unavailable"));
  g_psx_netplay_active = 1;
  EXPECT_EQ(ask("{\"cmd\":\"savestate\",\"id\":3,\"slot\":1,\"op\":\"load\"}"),
            error_answer(3, "savestate refused (netplay guest; host-only)"));
  g_psx_netplay_active = 0;
}

// The present screenshot: queued for the presenter, which takes it at its
// next present; the sequence then passes the one the request answered.
TEST_F(DebugCommands, PresentShotIsQueuedForTheNextPresent) {
  start_polling();
  g_headless = 1;
  EXPECT_EQ(ask("{\"cmd\":\"present_shot\",\"id\":1}"),
            error_answer(1, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)"));
  g_headless = 0;
  const uint32_t seq = present_shot_seq();
  EXPECT_EQ(ask("{\"cmd\":\"present_shot\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":" + std::to_string(seq) +
                "}\n");
  EXPECT_EQ(ask("{\"cmd\":\"present_shot\",\"id\":3,\"path\":\"shots/a.png\"}"),
            "{\"id\":3,\"ok\":true,\"path\":\"shots/a.png\",\"staged\":true,\"seq\":" + std::to_string(seq) + "}\n");
  char path[512];
  ASSERT_EQ(present_shot_take(path, sizeof path), 1);
  EXPECT_STREQ(path, "shots/a.png") << "the newer request replaced the first";
  present_shot_done(1);
  EXPECT_EQ(ask("{\"cmd\":\"present_shot_seq\",\"id\":4}"),
            "{\"id\":4,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");
}

TEST_F(DebugCommands, PingCountsUnknownDispatches) {
  start_polling();
  const uint64_t total = crash_trace_unknown_seq_get();
  const uint32_t unique = crash_trace_unknown_unique_count();
  psx_unknown_dispatch_record(0x80123400u, 0x00123400u, 0, 0, 0);
  psx_unknown_dispatch_record(0x80123400u, 0x00123400u, 0, 0, 0);
  psx_unknown_dispatch_record(0x80123500u, 0x00123500u, 0, 0, 0);
  s_frame_count = 5;
  EXPECT_EQ(ask("ping"), "{\"id\":0,\"ok\":true,\"frame\":5,\"dispatch_miss_total\":" + std::to_string(total + 3) +
                             ",\"dispatch_miss_unique\":" + std::to_string(unique + 2) + "}\n");
}

TEST(DebugQuit, AnswersThenEndsTheProcessWithTheTcpQuitReport) {
  TempDir dir;
  const int port = debug_test_free_port();
  std::string answer;
  // The client is started and idle (asleep) before the fork: a child forked
  // while another thread holds an allocator or thread-registry lock (as a
  // sanitizer runtime's can be while a thread starts) inherits it held, and
  // its own server thread then never runs.
  std::atomic<bool> client_ready{false};
  std::thread client([&] {
    client_ready = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 500 && (answer.empty() || answer == "<connect failed>"); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      answer = debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n");
    }
  });
  while (!client_ready) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int status = run_child(dir.path().string(), [port] {
    psx_crash_trace_install_handlers();
    if (!debug_server_start(port)) _exit(20);
    // The emulation thread: polls until quit ends the process (bounded).
    for (int i = 0; i < 100000; i++) {
      debug_server_poll();
      usleep(100);
    }
    _exit(21);
  });
  client.join();
  EXPECT_EQ(exit_code_of(status), 0);
  EXPECT_EQ(answer, "{\"id\":9,\"ok\":true}\n");
  EXPECT_EQ(py_json(dir.file("psx_last_run_report.json"), "[d['reason'], d['exit_origin']]"),
            "[\"atexit\", \"tcp_quit\"]");
  EXPECT_EQ(debug_test_request(port, "frame\n"), "<connect failed>");
}

}  // namespace
