#include "debug/crash_trace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "platform/process.h"
#include "tests/debug/diag_test_util.h"
#include "tests/support/fixtures.h"

namespace {

constexpr const char* kReport = "psx_last_run_report.json";

// Guest memory the fakes expose: byte i of RAM is (i * 7 + 3) & 0xFF, byte i
// of the scratchpad is (i * 13 + 1) & 0xFF (JAL words are patched in).
uint8_t g_ram[2 * 1024 * 1024];
uint8_t g_scratch[1024];

uint8_t ram_pattern(uint32_t i) { return (uint8_t)((i * 7 + 3) & 0xFF); }
uint8_t scratch_pattern(uint32_t i) { return (uint8_t)((i * 13 + 1) & 0xFF); }

void fill_memory() {
  for (uint32_t i = 0; i < sizeof g_ram; ++i) g_ram[i] = ram_pattern(i);
  for (uint32_t i = 0; i < sizeof g_scratch; ++i) g_scratch[i] = scratch_pattern(i);
}

void put_word(uint8_t* mem, uint32_t off, uint32_t w) {
  mem[off] = (uint8_t)w;
  mem[off + 1] = (uint8_t)(w >> 8);
  mem[off + 2] = (uint8_t)(w >> 16);
  mem[off + 3] = (uint8_t)(w >> 24);
}

std::string hex_of(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string peek_json(const char* addr, size_t len, const std::string& hex) {
  return std::string("{\"addr\": \"") + addr + "\", \"len\": " + std::to_string(len) + ", \"hex\": \"" + hex + "\"}";
}

void append_line(const char* file, const char* text) {
  FILE* f = fopen(file, "a");
  if (!f) return;
  fprintf(f, "%s\n", text);
  fclose(f);
}

class CrashTrace : public ::testing::Test {
 protected:
  void SetUp() override { g_diag_hooks = DiagHooks{}; }
  void TearDown() override { g_diag_hooks = DiagHooks{}; }
  std::string report() const { return dir_.file(kReport); }
  std::string q(const std::string& expr) const { return py_json(report(), expr); }
  TempDir dir_;
};

const char* kTopLevelKeys =
    "[\"reason\", \"exit_origin\", \"autocompile_degraded\", \"autocompile_degraded_reason\", \"build\", "
    "\"timestamp\", \"frame\", \"dispatch_depth\", \"last_func_addr\", \"last_store_pc\", "
    "\"interp_unsupported\", \"cpu\", \"ram_peeks\", \"overlay_loader\", \"recursion_func\", \"recent_fn\", "
    "\"native_stack\", \"dispatch_tail\", \"unknown_dispatch_tail\", \"dirty_block_tail\"]";

TEST_F(CrashTrace, FatalHaltWritesOneReportAndExitsOne) {
  const int status = run_child(dir_.path().string(), [] {
    psx_crash_trace_install_handlers();
    psx_fatal_halt("GPU \"GP0\" C:\\bad\nsecond line\t!");
  });
  EXPECT_EQ(exit_code_of(status), 1);
  // The exit handler wrote no second report: the reason is still the fatal one.
  EXPECT_EQ(q("d['reason']"), "\"GPU \\\"GP0\\\" C:\\\\badsecond line!\"");
  EXPECT_EQ(q("list(d.keys())"), kTopLevelKeys);
  EXPECT_EQ(q("[d['exit_origin'], d['cpu'], d['frame'], d['autocompile_degraded'], "
              "d['autocompile_degraded_reason'], d['recursion_func'], d['recent_fn']]"),
            "[\"unknown\", null, 0, 0, \"\", \"0x00000000\", {\"total\": 0, \"count\": 0, \"addrs\": []}]");
  EXPECT_EQ(q("d['interp_unsupported']"),
            "{\"midblock_count\": 0, \"pc\": \"0x00000000\", \"insn\": \"0x00000000\", \"reason\": \"(none)\", "
            "\"block_entry\": \"0x00000000\", \"entry_ra\": \"0x00000000\", \"entry_sp\": \"0x00000000\", "
            "\"insns_into_block\": 0}");
  EXPECT_EQ(q("d['dispatch_tail']"), "{\"total\": 0, \"count\": 0, \"addrs\": []}");
  EXPECT_EQ(q("d['dirty_block_tail']"), "{\"total\": 0, \"count\": 0, \"entries\": []}");
  EXPECT_EQ(q("d['overlay_loader']['loads_allowed']"), "1");
  EXPECT_EQ(q("sorted(d['native_stack'].keys())"),
            "[\"frames\", \"histogram\", \"module_base\", \"runs_emitted\", \"text_hi_rva\", "
            "\"text_lo_rva\", \"total_frames\"]");
}

// A reason carrying bytes that are not UTF-8 (a file name, a guest string)
// still leaves a report that parses as JSON; well-formed UTF-8 stays as is.
TEST_F(CrashTrace, ReasonThatIsNotUtf8StaysValidJson) {
  const int status = run_child(dir_.path().string(), [] {
    psx_crash_trace_install_handlers();
    psx_fatal_halt("GTE \xFF\xFE stop \xE2\x80\x94 \xC3");
  });
  EXPECT_EQ(exit_code_of(status), 1);
  EXPECT_EQ(q("d['reason']"), "\"GTE \\u00ff\\u00fe stop \\u2014 \\u00c3\"");
}

// Without a listening debug server the process ends at once; the reason
// still reaches the console, not only the report file.
TEST_F(CrashTrace, FatalHaltWithoutServerSaysWhyOnStderr) {
  struct Case {
    const char* reason;
    const char* line;
  };
  const Case cases[] = {
      {"GTE: division unit stalled", "FATAL: GTE: division unit stalled \xE2\x80\x94 emulation halted.\n"},
      {nullptr, "FATAL: (fatal) \xE2\x80\x94 emulation halted.\n"},
  };
  for (const Case& c : cases) {
    const std::string err = dir_.file("stderr.txt");
    const char* reason = c.reason;
    const int status = run_child(dir_.path().string(), [reason] { psx_fatal_halt(reason); }, err);
    EXPECT_EQ(exit_code_of(status), 1);
    EXPECT_EQ(read_text(err), c.line);
  }
}

TEST_F(CrashTrace, BuildAndTimestampMembers) {
  // The same clock the stamp reads: time() follows a coarser clock that can
  // still show the previous second just after a second boundary.
  const auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  const time_t before = now();
  ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [] { psx_fatal_halt("x"); })), 1);
  const time_t after = now();
  EXPECT_EQ(q("__import__('re').fullmatch(r'([0-9a-f]{4,40}|unknown) \\([A-Z][a-z]{2} [ 0-9]\\d \\d{4} "
              "\\d\\d:\\d\\d:\\d\\d\\)', d['build']) is not None"),
            "true");
  const std::string stamp = q("d['timestamp']");
  bool in_range = false;
  for (time_t t = before; t <= after; ++t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char want[40];
    strftime(want, sizeof want, "\"%Y-%m-%dT%H:%M:%SZ\"", &tm);
    in_range |= stamp == want;
  }
  EXPECT_TRUE(in_range) << stamp;
}

TEST_F(CrashTrace, NullReasonAndSecondHaltWithListeningServer) {
  const std::string err = dir_.file("stderr.txt");
  const int status = run_child(
      dir_.path().string(),
      [] {
        static int status_calls = 0;
        g_diag_hooks.fatal_dump = [](const char* r) { append_line("dumps.txt", r); };
        g_diag_hooks.server_listening = [](int* port) {
          *port = 4370;
          return ++status_calls == 1 ? 1 : 0;  // stops listening after the first fatal stop
        };
        g_diag_hooks.server_poll = [] { psx_fatal_halt("second stop from a debug command"); };
        psx_crash_trace_install_handlers();
        psx_fatal_halt(nullptr);
      },
      err);
  EXPECT_EQ(exit_code_of(status), 1);
  EXPECT_EQ(q("d['reason']"), "\"(fatal)\"");
  EXPECT_EQ(read_text(dir_.file("dumps.txt")), "(fatal)\n");
  EXPECT_EQ(read_text(err),
            "FATAL: (fatal) \xE2\x80\x94 emulation halted; TCP debug server stays live on port 4370 for "
            "post-mortem ring queries.\n");
}

TEST_F(CrashTrace, ListeningServerKeepsBeingPolled) {
  const int status = run_child(dir_.path().string(), [] {
    g_diag_hooks.server_listening = [](int* port) {
      *port = 5000;
      return 1;
    };
    g_diag_hooks.server_poll = [] {
      static int polls = 0;
      if (++polls == 5) exit(7);  // a "quit" request ending the process
    };
    psx_fatal_halt("boom");
  });
  EXPECT_EQ(exit_code_of(status), 7);
  EXPECT_EQ(q("d['reason']"), "\"boom\"");
}

TEST_F(CrashTrace, NormalExitLeavesAtexitReportWithOrigin) {
  const int status = run_child(dir_.path().string(), [] {
    psx_crash_trace_install_handlers();
    psx_crash_trace_set_exit_origin("sdl_window_close");
    psx_crash_trace_set_exit_origin(nullptr);  // ignored
  });
  EXPECT_EQ(exit_code_of(status), 0);
  EXPECT_EQ(q("[d['reason'], d['exit_origin']]"), "[\"atexit\", \"sdl_window_close\"]");
}

TEST_F(CrashTrace, NoReportWithoutInstalledHandlers) {
  EXPECT_EQ(exit_code_of(run_child(dir_.path().string(), [] {})), 0);
  EXPECT_FALSE(std::filesystem::exists(report()));
}

TEST_F(CrashTrace, TerminationSignalsExitZeroThroughExitHandlers) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(report());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      if (chdir(dir_.path().c_str()) != 0) _exit(91);
      psx_crash_trace_install_handlers();
      atexit([] { append_line("exit_handlers.txt", "start-up handler ran"); });
      if (write(ready[1], "r", 1) != 1) _exit(92);
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(exit_code_of(status), 0);
    EXPECT_EQ(q("[d['reason'], d['exit_origin']]"), "[\"atexit\", \"unknown\"]");
    // Handlers registered after ours run before the report is written.
    EXPECT_EQ(read_text(dir_.file("exit_handlers.txt")), "start-up handler ran\n");
    std::filesystem::remove(dir_.file("exit_handlers.txt"));
  }
}

TEST_F(CrashTrace, AbortSignalReportsAndEndsBySignal) {
  const int status = run_child(dir_.path().string(), [] {
    g_diag_hooks.fatal_dump = [](const char* r) { append_line("dumps.txt", r); };
    psx_crash_trace_install_handlers();
    abort();
  });
  EXPECT_EQ(signal_of(status), SIGABRT);
  EXPECT_EQ(q("d['reason']"), "\"signal_6\"");
  EXPECT_EQ(read_text(dir_.file("dumps.txt")), "signal_6\n");
}

using Fault = void (*)();
// Addresses hidden from the optimiser so that the faults really happen.
volatile uintptr_t g_bad_data = 0x10;
volatile uintptr_t g_bad_code = 0x30;
void fault_write() { *(volatile int*)g_bad_data = 1; }
void fault_read() { (void)*(volatile int*)(g_bad_data + 0x10); }
void fault_execute() { ((void (*)())g_bad_code)(); }

TEST_F(CrashTrace, CrashSignalWritesExceptionReport) {
  struct Case {
    Fault fault;
    const char* access;
    const char* fault_addr;
  };
  const Case cases[] = {
      {fault_write, "write", "0x0000000000000010"},
      {fault_read, "read", "0x0000000000000020"},
      {fault_execute, "execute", "0x0000000000000030"},
  };
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    std::filesystem::remove(report());
    const Fault fault = c.fault;
    const int status = run_child(dir_.path().string(), [fault] {
      g_diag_hooks.fatal_dump = [](const char* r) { append_line("dumps.txt", r); };
      psx_crash_trace_install_handlers();
      fault();
    });
    EXPECT_EQ(signal_of(status), SIGSEGV);
    EXPECT_EQ(q("[d['reason'], d['seh']['code'], d['seh']['access'], d['seh']['fault_addr']]"),
              std::string("[\"seh\", \"0x0000000B\", \"") + c.access + "\", \"" + c.fault_addr + "\"]");
    EXPECT_EQ(q("list(d['seh'].keys())"),
              "[\"code\", \"address\", \"access\", \"fault_addr\", \"rip\", \"rsp\", \"stack_base\", "
              "\"stack_limit\", \"thread_id\", \"registers\", \"module\", \"module_base\", \"module_offset\", "
              "\"stack_scan\"]");
    EXPECT_EQ(q("[list(d.keys()).index('seh') == list(d.keys()).index('interp_unsupported') + 1, "
                "sorted(d['seh']['registers'].keys()), len(d['seh']['stack_scan']) <= 24, "
                "int(d['seh']['stack_limit'], 16) <= int(d['seh']['rsp'], 16) < int(d['seh']['stack_base'], 16), "
                "type(d['native_stack']).__name__]"),
              "[true, [\"r8\", \"r9\", \"rax\", \"rcx\", \"rdx\"], true, true, \"dict\"]");
    if (std::string(c.access) == "execute") {
      EXPECT_EQ(q("[d['seh']['rip'], d['seh']['module']]"), "[\"0x30\", \"\"]");
    } else {
      // The faulting instruction lies in this test program.
      EXPECT_EQ(q("d['seh']['module']"), "\"" + exe + "\"");
    }
    EXPECT_EQ(read_text(dir_.file("dumps.txt")), "seh\n");
    std::filesystem::remove(dir_.file("dumps.txt"));
  }
}

TEST_F(CrashTrace, UnwritableReportLocationStillExitsOne) {
  std::filesystem::create_directory(report());  // the report's name is taken by a folder
  const int status = run_child(dir_.path().string(), [] {
    if (psx_crash_trace_dump("probe", nullptr) != -1) exit(3);
    psx_crash_trace_install_handlers();
    psx_fatal_halt("cannot write the report");
  });
  EXPECT_EQ(exit_code_of(status), 1);
  EXPECT_TRUE(std::filesystem::is_directory(report()));
  const int normal = run_child(dir_.path().string(), [] { psx_crash_trace_install_handlers(); });
  EXPECT_EQ(exit_code_of(normal), 0);
}

// A rich run: CPU record, guest memory, interpreter record, overlay loader,
// producers.
CPUState g_cpu;

void install_rich_hooks() {
  fill_memory();
  DiagHooks& h = g_diag_hooks;
  h.ram = [] { return (const uint8_t*)g_ram; };
  h.scratchpad = [] { return (const uint8_t*)g_scratch; };
  h.frame_count = [] { return (uint64_t)123456789012ull; };
  h.dispatch_depth = [] { return 3; };
  h.current_func_addr = [] { return 0x80045678u; };
  h.last_store_pc = [] { return 0x8004567Cu; };
  h.interp_unsupported = [](DiagInterpUnsupported* u) {
    *u = {9, 0x80100010, 0x4A000000, "control-transfer \"in\" delay slot", 0x80100000, 0x80012000,
          0x801FFE00, 4};
  };
  h.dirty_block_log = [](DiagDirtyBlockLog* d) { *d = {5, 4, 0x80100000, 0x80012000, 1, 2, 77}; };
  h.overlay_status = [](DiagOverlayStatus* s) {
    *s = {0x80165000, 1, 0, 1, 2, 3, 4, 0xCAFEBABE, 1, 5, 6, 7, 8, 9, 10};
  };
  h.autocompile_degraded_reason = [] { return (const char*)"compiler\tmissing"; };
  h.re954_json = [](char* b, int cap) { return snprintf(b, (size_t)cap, "  \"re954_sites\": [1, 2],\n"); };
  h.stack_profile_json = [](char* b, int cap) { return snprintf(b, (size_t)cap, "{\"depth\": 12}"); };
  h.xprobe_json = [](char*, int) { return 0; };  // nothing to say: member left out
  h.ce_profile_json = [](char* b, int cap) { return snprintf(b, (size_t)cap, "[3, 4]"); };
}

TEST_F(CrashTrace, ReportReadsCpuMemoryAndOtherSubsystems) {
  const int status = run_child(dir_.path().string(), [] {
    install_rich_hooks();
    memset(&g_cpu, 0, sizeof g_cpu);
    for (int i = 0; i < 32; ++i) g_cpu.gpr[i] = 0x11111111u * (uint32_t)(i % 16);
    g_cpu.gpr[PSX_REG_RA] = 0x80012346;  // low bits are cleared for the peeks
    g_cpu.gpr[16] = 0x1F800013;          // s0 in the scratchpad
    g_cpu.pc = 0x80012300;
    g_cpu.hi = 0xAAAA0001;
    g_cpu.lo = 0xBBBB0002;
    g_cpu.cop0[PSX_COP0_SR] = 0x00000401;
    g_cpu.cop0[PSX_COP0_CAUSE] = 0x00000400;
    g_cpu.cop0[PSX_COP0_EPC] = 0x80012340;
    put_word(g_ram, 0x1233C, (3u << 26) | ((0x80045000u >> 2) & 0x03FFFFFF));  // jal 0x80045000
    debug_server_set_cpu(&g_cpu);
    psx_fatal_halt("rich");
  });
  ASSERT_EQ(exit_code_of(status), 1);
  EXPECT_EQ(q("[d['frame'], d['dispatch_depth'], d['last_func_addr'], d['last_store_pc'], "
              "d['autocompile_degraded'], d['autocompile_degraded_reason']]"),
            "[123456789012, 3, \"0x80045678\", \"0x8004567C\", 1, \"compiler missing\"]");
  EXPECT_EQ(q("d['interp_unsupported']"),
            "{\"midblock_count\": 9, \"pc\": \"0x80100010\", \"insn\": \"0x4A000000\", \"reason\": "
            "\"control-transfer \\\"in\\\" delay slot\", \"block_entry\": \"0x80100000\", \"entry_ra\": "
            "\"0x80012000\", \"entry_sp\": \"0x801FFE00\", \"insns_into_block\": 4}");
  std::string gpr;
  for (int i = 0; i < 32; ++i) {
    char b[24];
    const uint32_t v = i == 31 ? 0x80012346u : i == 16 ? 0x1F800013u : 0x11111111u * (uint32_t)(i % 16);
    snprintf(b, sizeof b, "%s\"0x%08X\"", i ? ", " : "", v);
    gpr += b;
  }
  EXPECT_EQ(q("d['cpu']"), "{\"pc\": \"0x80012300\", \"hi\": \"0xAAAA0001\", \"lo\": \"0xBBBB0002\", \"sr\": "
                           "\"0x00000401\", \"cause\": \"0x00000400\", \"epc\": \"0x80012340\", \"iec\": 1, "
                           "\"im2\": 1, \"gpr\": [" + gpr + "]}");
  fill_memory();
  put_word(g_ram, 0x1233C, (3u << 26) | ((0x80045000u >> 2) & 0x03FFFFFF));
  EXPECT_EQ(q("d['ram_peeks']['ra']"), peek_json("0x80012324", 64, hex_of(g_ram + 0x12324, 64)));
  EXPECT_EQ(q("d['ram_peeks']['s0']"), peek_json("0x1F800000", 48, hex_of(g_scratch, 48)));
  EXPECT_EQ(q("d['ram_peeks']['jal_target']"), peek_json("0x80045000", 64, hex_of(g_ram + 0x45000, 64)));
  EXPECT_EQ(q("d['ram_peeks']['overlay_80165000']"), peek_json("0x80165000", 64, hex_of(g_ram + 0x165000, 64)));
  EXPECT_EQ(q("d['ram_peeks']['scratchpad']"), peek_json("0x1F800000", 1024, hex_of(g_scratch, 1024)));
  EXPECT_EQ(q("list(d['ram_peeks'].keys())"), "[\"ra\", \"s0\", \"jal_target\", \"overlay_80165000\", \"scratchpad\"]");
  EXPECT_EQ(q("d['overlay_loader']"),
            "{\"inprogress\": \"0x80165000\", \"load_freeze\": 1, \"resimulating\": 0, \"loads_allowed\": 0, "
            "\"active\": 1, \"valid_count\": 2, \"registered\": 3, \"regions_checked\": 4, \"last_crc\": "
            "\"0xCAFEBABE\", \"last_file_found\": 1, \"loads\": 5, \"invalidations\": 6, \"revalidations\": 7, "
            "\"stale_blocked\": 8, \"disp_native\": 9, \"disp_interp\": 10}");
  EXPECT_EQ(q("[d['re954_sites'], d['stack_profile'], d['ce_profile'], 'xprobe' in d]"),
            "[[1, 2], {\"depth\": 12}, [3, 4], false]");
  EXPECT_EQ(q("list(d.keys())[15:21]"),
            "[\"recent_fn\", \"re954_sites\", \"stack_profile\", \"ce_profile\", \"native_stack\", \"dispatch_tail\"]");
  EXPECT_EQ(q("d['dirty_block_tail']"),
            "{\"total\": 5, \"count\": 1, \"entries\": [{\"seq\": 4, \"target\": \"0x80100000\", \"ra\": "
            "\"0x80012000\", \"a0\": \"0x00000001\", \"a1\": \"0x00000002\", \"frame\": 77}]}");
}

// Where a peek reads for a given return address: (ra, expected start, length,
// RAM offset or -1 for no bytes).
TEST_F(CrashTrace, ReturnAddressPeekClipsAndFallsBack) {
  struct Case {
    uint32_t ra;
    const char* addr;
    size_t len;
    long offset;
  };
  const Case cases[] = {
      {0x801FFFF0, "0x801FFFD0", 48, 0x1FFFD0},  // clipped at the end of RAM
      {0x00000010, "0x00000010", 64, 0x10},      // below 32: from ra itself
      {0xA0000100, "0xA00000E0", 64, 0xE0},      // KSEG1 mirror
      {0x00600100, "0x006000E0", 64, 0xE0},      // 2 MiB mirror
      {0xFFFE0130, "0xFFFE0110", 0, -1},         // neither RAM nor scratchpad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    const uint32_t ra = c.ra;
    ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [ra] {
                install_rich_hooks();
                memset(&g_cpu, 0, sizeof g_cpu);
                g_cpu.gpr[PSX_REG_RA] = ra;
                debug_server_set_cpu(&g_cpu);
                psx_fatal_halt("peek");
              })),
              1);
    fill_memory();
    const std::string hex = c.offset < 0 ? "" : hex_of(g_ram + c.offset, c.len);
    EXPECT_EQ(q("d['ram_peeks']['ra']"), peek_json(c.addr, c.len, hex));
    // None of these return addresses follows a jump: the empty form.
    EXPECT_EQ(q("d['ram_peeks']['jal_target']"), peek_json("0x00000000", 0, ""));
  }
}

TEST_F(CrashTrace, PeeksWithoutCpuOrMemory) {
  ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [] {
              install_rich_hooks();
              g_cpu.gpr[16] = 0x1F8003F4;  // not registered: ignored
              psx_fatal_halt("no cpu");
            })),
            1);
  fill_memory();
  EXPECT_EQ(q("[d['cpu'], d['ram_peeks']['ra'], d['ram_peeks']['s0'], d['ram_peeks']['jal_target']]"),
            "[null, " + peek_json("0x00000000", 64, hex_of(g_ram, 64)) + ", " +
                peek_json("0x00000000", 48, hex_of(g_ram, 48)) + ", " + peek_json("0x00000000", 0, "") + "]");
  ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [] {
              memset(&g_cpu, 0, sizeof g_cpu);
              g_cpu.gpr[16] = 0x1F8003F4;
              debug_server_set_cpu(&g_cpu);
              psx_fatal_halt("no memory");
            })),
            1);
  EXPECT_EQ(q("[d['ram_peeks']['s0']['len'], d['ram_peeks']['ra']['len'], d['ram_peeks']['scratchpad']]"),
            "[0, 0, " + peek_json("0x1F800000", 0, "") + "]");
  ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [] {
              install_rich_hooks();
              memset(&g_cpu, 0, sizeof g_cpu);
              g_cpu.gpr[16] = 0x1F8003F4;  // 0x1F8003E4: 28 bytes left in the scratchpad
              debug_server_set_cpu(&g_cpu);
              psx_fatal_halt("scratch end");
            })),
            1);
  fill_memory();
  EXPECT_EQ(q("d['ram_peeks']['s0']"), peek_json("0x1F8003E4", 28, hex_of(g_scratch + 0x3E4, 28)));
}

TEST_F(CrashTrace, JalTargetFromScratchpadCallSite) {
  ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [] {
              install_rich_hooks();
              // A J (opcode 2) at scratchpad 0x1F800100; the target keeps the
              // top four bits of the site's address.
              put_word(g_scratch, 0x100, (2u << 26) | ((0x00012340u >> 2) & 0x03FFFFFF));
              memset(&g_cpu, 0, sizeof g_cpu);
              g_cpu.gpr[PSX_REG_RA] = 0x1F800108;
              debug_server_set_cpu(&g_cpu);
              psx_fatal_halt("jal");
            })),
            1);
  fill_memory();
  EXPECT_EQ(q("d['ram_peeks']['jal_target']"), peek_json("0x10012340", 0, ""));
}

TEST_F(CrashTrace, UnknownDispatchRingKeepsNewest) {
  const uint64_t base = crash_trace_unknown_seq_get();
  for (uint32_t i = 0; i < 70000; ++i)
    psx_unknown_dispatch_record(0x80000000 | (i * 4), (i * 4) & 0x1FFFFF, 0x80010000 + i, i, ~i);
  EXPECT_EQ(crash_trace_unknown_seq_get(), base + 70000);
  UnknownDispatchEntry e;
  const uint64_t newest = base + 69999;
  ASSERT_EQ(crash_trace_unknown_get(&e, (uint32_t)newest), &e);
  EXPECT_EQ(e.seq, newest);
  EXPECT_EQ(e.addr, 0x80000000u | (69999u * 4));
  EXPECT_EQ(e.ra, 0x80010000u + 69999);
  EXPECT_EQ(e.a1, ~69999u);
  // The slot that held sequence base + 4,463 now holds the newest entry.
  crash_trace_unknown_get(&e, (uint32_t)(base + 4463));
  EXPECT_EQ(e.seq, newest);
  EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
  EXPECT_EQ(crash_trace_dispatch_ring_get(12345), 0u);
}

TEST_F(CrashTrace, ReportShowsUnknownDispatchTail) {
  const int status = run_child(dir_.path().string(), [] {
    g_diag_hooks.frame_count = [] { return (uint64_t)0x500000009ull; };
    for (uint32_t i = 0; i < 70000; ++i)
      psx_unknown_dispatch_record(0x80000000 | i, i & 0x1FFFFF, 0x80010000 + i, i, 2 * i);
    psx_fatal_halt("tail");
  });
  ASSERT_EQ(exit_code_of(status), 1);
  const uint64_t base = crash_trace_unknown_seq_get();  // what the child started from
  EXPECT_EQ(q("[d['unknown_dispatch_tail']['total'], d['unknown_dispatch_tail']['count'], "
              "[e['seq'] for e in d['unknown_dispatch_tail']['entries']] == list(range(" +
              std::to_string(base + 69950) + ", " + std::to_string(base + 70000) + "))]"),
            "[" + std::to_string(base + 70000) + ", 50, true]");
  EXPECT_EQ(q("d['unknown_dispatch_tail']['entries'][-1]"),
            "{\"seq\": " + std::to_string(base + 69999) +
                ", \"addr\": \"0x8001116F\", \"phys\": \"0x0001116F\", \"ra\": \"0x8002116F\", \"a0\": "
                "\"0x0001116F\", \"a1\": \"0x000222DE\", \"frame\": 9}");
}

TEST_F(CrashTrace, UnknownTargetTableCountsDistinctTargets) {
  crash_trace_unknown_unique_clear();
  // Two targets with the same home slot (0x100 >> 2 = 64, 0x1100 >> 2 = 1088 = 64 mod 1024).
  psx_unknown_dispatch_record(0x80000100, 0x100, 0, 0, 0);
  psx_unknown_dispatch_record(0x80001100, 0x1100, 0, 0, 0);
  psx_unknown_dispatch_record(0x80000100, 0x100, 0, 0, 0);
  EXPECT_EQ(crash_trace_unknown_unique_count(), 2u);
  EXPECT_EQ(crash_trace_unknown_unique_slot(64)->target, 0x100u);
  EXPECT_EQ(crash_trace_unknown_unique_slot(64)->hits, 2u);
  EXPECT_EQ(crash_trace_unknown_unique_slot(65)->target, 0x1100u);
  EXPECT_EQ(crash_trace_unknown_unique_slot(65)->hits, 1u);
  EXPECT_EQ(crash_trace_unknown_unique_slot(1024), nullptr);

  crash_trace_unknown_unique_clear();
  for (uint32_t i = 0; i < 1025; ++i) psx_unknown_dispatch_record(0, 0x10000 + 4 * i, 0, 0, 0);
  EXPECT_EQ(crash_trace_unknown_unique_count(), 1024u);
  const uint32_t last = 0x10000 + 4 * 1024;
  for (uint32_t s = 0; s < kUnknownUniqueSlots; ++s) {
    EXPECT_NE(crash_trace_unknown_unique_slot(s)->target, last);
    EXPECT_EQ(crash_trace_unknown_unique_slot(s)->hits, 1u);
  }
  EXPECT_EQ(crash_trace_unknown_unique_count_target(last), 0);
  EXPECT_EQ(crash_trace_unknown_unique_count_target(0x10000), 1);
  crash_trace_unknown_unique_clear();
  EXPECT_EQ(crash_trace_unknown_unique_count(), 0u);
}

// The native stack walk finds return addresses in this program's .text, whose
// bounds readelf gives independently.
TEST_F(CrashTrace, NativeStackFramesLieInTheProgramText) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string out_path = dir_.file("readelf.txt");
  const std::string cmd = "readelf -SW '" + exe + "' | awk '{for(i=1;i<NF;i++) if($i==\".text\") print $(i+2), $(i+4)}' > '" + out_path +
                          "'; readelf -lW '" + exe + "' | awk '$1==\"LOAD\"{print $3; exit}' >> '" + out_path + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  unsigned long long addr = 0, size = 0, first_load = 0;
  FILE* f = fopen(out_path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fscanf(f, "%llx %llx %llx", &addr, &size, &first_load), 3);
  fclose(f);
  const unsigned long long lo = addr - (first_load & ~0xFFFull), hi = lo + size;

  ASSERT_EQ(exit_code_of(run_child(dir_.path().string(), [] { psx_fatal_halt("walk"); })), 1);
  char want[128];
  snprintf(want, sizeof want, "[\"0x%llX\", \"0x%llX\"]", lo, hi);
  EXPECT_EQ(q("[d['native_stack']['text_lo_rva'], d['native_stack']['text_hi_rva']]"), want);
  const std::string checks = "[ns['total_frames'] >= 2, "
                             "all(" + std::to_string(lo) + " + 7 <= int(f['rva'], 16) < " + std::to_string(hi) +
                             " for f in ns['frames']), "
                             "sum(f['n'] for f in ns['frames']) == ns['total_frames'], "
                             "ns['runs_emitted'] == len(ns['frames']), "
                             "sum(h['n'] for h in ns['histogram']) == ns['total_frames'], "
                             "len(ns['histogram']) <= 24]";
  EXPECT_EQ(py_json(report(), "(lambda ns: " + checks + ")(d['native_stack'])"),
            "[true, true, true, true, true, true]");
}

// Children lead process groups of their own, which the program's death
// would leave running: a crash, an abort and a termination request end each
// child with everything it started.
TEST_F(CrashTrace, FatalAndTerminationSignalsEndChildGroups) {
  using Ending = void (*)();
  struct Case {
    const char* name;
    Ending end;
  };
  const Case cases[] = {
      {"crash", fault_write},
      {"abort", [] { abort(); }},
      {"termination", [] {
         raise(SIGTERM);
         for (;;) pause();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pids = dir_.file("pids.txt");
    std::filesystem::remove(pids);
    const Ending end = c.end;
    run_child(dir_.path().string(), [end] {
      psx_crash_trace_install_handlers();
      PlatChild child;
      if (!plat_process_start({"sh", "-c", "sleep 60 & echo $!; exec sleep 60"}, {}, &child, nullptr)) _exit(20);
      std::string background;
      char ch;
      while (plat_child_read(&child, &ch, 1) == 1 && ch != '\n') background += ch;
      append_line("pids.txt", (std::to_string(child.pid) + " " + background).c_str());
      end();
    });
    int leader = 0, background = 0;
    ASSERT_EQ(sscanf(read_text(pids).c_str(), "%d %d", &leader, &background), 2);
    // Ended: gone, or a zombie waiting for whoever adopted it.
    auto ended = [](int pid) {
      for (int i = 0; i < 300; ++i) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (stat == "<missing>" || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0)) return true;
        usleep(10000);
      }
      return false;
    };
    EXPECT_TRUE(ended(leader));
    EXPECT_TRUE(ended(background));
  }
}

}  // namespace
