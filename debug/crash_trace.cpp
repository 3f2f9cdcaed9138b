#include "debug/crash_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/cpu_state.h"
#include "debug/crash_native.h"
#include "debug/crash_text.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "platform/clock.h"
#include "platform/process.h"

#ifndef KESTROM_BUILD_REV
#define KESTROM_BUILD_REV "unknown"
#endif

std::atomic<const char*> g_psx_fatal_reason{nullptr};
uint32_t g_psx_recent_fn[kRecentFnSize];
uint32_t g_psx_recent_fn_i = 0;
uint32_t g_psx_recursion_func = 0;

namespace {

constexpr const char* kReportFile = "psx_last_run_report.json";
constexpr uint64_t kReportBytes = 8388608;

int s_halted = 0;
std::atomic<const char*> s_exit_origin{"unknown"};
std::atomic<bool> s_dump_busy{false};
bool s_installed = false;
int s_soft_exit_pipe[2] = {-1, -1};
// A termination signal arrived; the first thread to claim the exit makes it.
std::atomic<bool> s_soft_exit_requested{false};
std::atomic<bool> s_soft_exit_claimed{false};
std::atomic<bool> s_soft_exit_returns{false};  // the main thread ends by returning
constexpr int kSoftExitGraceMs = 2000;

// Everything the report needs is static so that it can be written after heap
// corruption or from a signal handler.
char s_report[kReportBytes];
char s_piece[16384];
char s_re954[8192];
char s_stack_profile[24576];
char s_xprobe[1 << 20];
char s_ce_profile[49152];
char s_signal_reason[64];
alignas(16) char s_alt_stack[64 * 1024];

UnknownDispatchEntry s_unknown_ring[kUnknownRingSize];
uint64_t s_unknown_seq = 0;
UnknownTargetSlot s_unknown_unique[kUnknownUniqueSlots];
uint32_t s_unknown_unique_count = 0;
uint32_t s_dispatch_ring[kDispatchRingSize];

// ---------------------------------------------------------------------------
// Guest memory peeks

void peek(CrashReportBuf& out, CrashText& t, const char* sep, const char* name, uint32_t addr,
          uint32_t len) {
  const DiagGuestBytes b = diag_guest_bytes(addr, len);
  t.clear();
  t.str(sep).str("\"").str(name).str("\":{\"addr\":\"").hex08(addr).str("\",\"len\":");
  t.dec(b.len).str(",\"hex\":\"").bytes_hex(b.p, b.len).str("\"}");
  out.append(t);
}

// ---------------------------------------------------------------------------
// Report members

void write_header(CrashReportBuf& out, CrashText& t, const char* reason) {
  const DiagHooks& h = g_diag_hooks;
  t.clear();
  t.str("{\n  \"reason\": \"");
  const size_t before = t.size();
  t.escaped(reason, 383, CrashControlChars::kDrop);
  if (t.size() == before) t.str("(unknown)");
  t.str("\",\n");
  out.append(t);

  t.clear();
  t.str("  \"exit_origin\": \"").escaped(s_exit_origin.load(), 383, CrashControlChars::kDrop);
  t.str("\",\n");
  out.append(t);

  const char* degraded = h.autocompile_degraded_reason ? h.autocompile_degraded_reason() : nullptr;
  t.clear();
  t.str("  \"autocompile_degraded\": ").dec(degraded ? 1 : 0).str(",\n");
  t.str("  \"autocompile_degraded_reason\": \"");
  t.escaped(degraded, 639, CrashControlChars::kBlank).str("\",\n");
  out.append(t);

  t.clear();
  t.str("  \"build\": \"" KESTROM_BUILD_REV " (" __DATE__ " " __TIME__ ")\",\n");
  out.append(t);

  char when[21] = "";
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) == 0) crash_format_utc((int64_t)now.tv_sec, when);
  t.clear();
  t.str("  \"timestamp\": \"").str(when).str("\",\n");
  t.str("  \"frame\": ").dec(diag_frame_count()).str(",\n");
  t.str("  \"dispatch_depth\": ").sdec(h.dispatch_depth ? h.dispatch_depth() : 0).str(",\n");
  t.str("  \"last_func_addr\": \"").hex08(h.current_func_addr ? h.current_func_addr() : 0).str("\",\n");
  t.str("  \"last_store_pc\": \"").hex08(h.last_store_pc ? h.last_store_pc() : 0).str("\",\n");
  out.append(t);

  DiagInterpUnsupported u = {};
  if (h.interp_unsupported) h.interp_unsupported(&u);
  t.clear();
  t.str("  \"interp_unsupported\": {\n");
  t.str("    \"midblock_count\": ").dec(u.midblock_count).str(",\n");
  t.str("    \"pc\": \"").hex08(u.pc).str("\",\n");
  t.str("    \"insn\": \"").hex08(u.insn).str("\",\n");
  t.str("    \"reason\": \"").escaped(u.reason ? u.reason : "(none)", 383, CrashControlChars::kDrop);
  t.str("\",\n");
  t.str("    \"block_entry\": \"").hex08(u.block_entry).str("\",\n");
  t.str("    \"entry_ra\": \"").hex08(u.entry_ra).str("\",\n");
  t.str("    \"entry_sp\": \"").hex08(u.entry_sp).str("\",\n");
  t.str("    \"insns_into_block\": ").dec(u.insns_into_block).str("\n  },\n");
  out.append(t);
}

void write_cpu(CrashReportBuf& out, CrashText& t, const CPUState* cpu) {
  t.clear();
  if (!cpu) {
    t.str("  \"cpu\": null,\n");
    out.append(t);
    return;
  }
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  t.str("  \"cpu\": {\n");
  t.str("    \"pc\": \"").hex08(cpu->pc).str("\",\n");
  t.str("    \"hi\": \"").hex08(cpu->hi).str("\",\n");
  t.str("    \"lo\": \"").hex08(cpu->lo).str("\",\n");
  t.str("    \"sr\": \"").hex08(sr).str("\",\n");
  t.str("    \"cause\": \"").hex08(cpu->cop0[PSX_COP0_CAUSE]).str("\",\n");
  t.str("    \"epc\": \"").hex08(cpu->cop0[PSX_COP0_EPC]).str("\",\n");
  t.str("    \"iec\": ").dec(sr & 1).str(",\n");
  t.str("    \"im2\": ").dec((sr >> 10) & 1).str(",\n");
  t.str("    \"gpr\": [");
  for (int i = 0; i < 32; ++i) t.str(i ? ", \"" : "\"").hex08(cpu->gpr[i]).str("\"");
  t.str("]\n  },\n");
  out.append(t);
}

void write_ram_peeks(CrashReportBuf& out, CrashText& t, const CPUState* cpu) {
  const uint32_t ra = cpu ? (cpu->gpr[PSX_REG_RA] & ~3u) : 0;
  const uint32_t s0 = cpu ? (cpu->gpr[16] & ~3u) : 0;
  t.clear();
  t.str("  \"ram_peeks\": {");
  out.append(t);
  peek(out, t, "", "ra", ra >= 32 ? ra - 32 : ra, 64);
  peek(out, t, ",", "s0", s0 >= 16 ? s0 - 16 : s0, 48);

  bool jal = false;
  if (cpu && ra >= 8) {
    const uint32_t site = ra - 8;
    const uint32_t word = diag_guest_word(site);
    const uint32_t op = word >> 26;
    if (op == 2 || op == 3) {
      const uint32_t target = ((word * 4) & 0x0FFFFFFC) | (site & 0xF0000000);
      peek(out, t, ",", "jal_target", target, 64);
      jal = true;
    }
  }
  if (!jal) {
    t.clear();
    t.str(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    out.append(t);
  }
  peek(out, t, ",", "overlay_80165000", 0x80165000, 64);

  const uint8_t* sp = g_diag_hooks.scratchpad ? g_diag_hooks.scratchpad() : nullptr;
  const uint32_t n = sp ? kDiagScratchBytes : 0;
  t.clear();
  t.str(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":").dec(n).str(",\"hex\":\"");
  t.bytes_hex(sp, n).str("\"}");
  out.append(t);
  t.clear();
  t.str("},\n");
  out.append(t);
}

void write_overlay_loader(CrashReportBuf& out, CrashText& t) {
  DiagOverlayStatus s = {};
  if (g_diag_hooks.overlay_status) g_diag_hooks.overlay_status(&s);
  t.clear();
  t.str("  \"overlay_loader\": {\n");
  t.str("    \"inprogress\": \"").hex08(s.inprogress).str("\",\n");
  t.str("    \"load_freeze\": ").sdec(s.load_freeze).str(",\n");
  t.str("    \"resimulating\": ").sdec(s.resimulating).str(",\n");
  t.str("    \"loads_allowed\": ").sdec(!s.load_freeze && !s.resimulating ? 1 : 0).str(",\n");
  t.str("    \"active\": ").sdec(s.active).str(",\n");
  t.str("    \"valid_count\": ").sdec(s.valid_count).str(",\n");
  t.str("    \"registered\": ").sdec(s.registered).str(",\n");
  t.str("    \"regions_checked\": ").sdec(s.regions_checked).str(",\n");
  t.str("    \"last_crc\": \"").hex08(s.last_crc).str("\",\n");
  t.str("    \"last_file_found\": ").sdec(s.last_file_found).str(",\n");
  t.str("    \"loads\": ").dec(s.loads).str(",\n");
  t.str("    \"invalidations\": ").dec(s.invalidations).str(",\n");
  t.str("    \"revalidations\": ").dec(s.revalidations).str(",\n");
  t.str("    \"stale_blocked\": ").dec(s.stale_blocked).str(",\n");
  t.str("    \"disp_native\": ").dec(s.disp_native).str(",\n");
  t.str("    \"disp_interp\": ").dec(s.disp_interp).str("\n  },\n");
  out.append(t);
}

void write_recent_fn(CrashReportBuf& out, CrashText& t) {
  const uint32_t total = g_psx_recent_fn_i;
  const uint32_t count = total < kRecentFnSize ? total : kRecentFnSize;
  t.clear();
  t.str("  \"recursion_func\": \"").hex08(g_psx_recursion_func).str("\",\n");
  t.str("  \"recent_fn\": {\n    \"total\": ").dec(total).str(",\n    \"count\": ").dec(count);
  t.str(",\n    \"addrs\": [");
  for (uint32_t i = 0; i < count; ++i)
    t.str(i ? ", \"" : "\"").hex08(g_psx_recent_fn[(total - count + i) % kRecentFnSize]).str("\"");
  t.str("]\n  },\n");
  out.append(t);
}

// A producer's JSON inserted whole, or left out when it would not fit.
void write_produced(CrashReportBuf& out, const char* name, DiagJsonProducer producer, char* buf,
                    int cap) {
  if (!producer) return;
  const int len = producer(buf, cap);
  if (len <= 0 || len >= cap) return;
  if (!name) {
    out.append_raw(buf, (size_t)len);
    return;
  }
  const size_t name_len = strlen(name);
  if (out.pos + 5 + name_len + (size_t)len + 2 + 1 > out.cap) return;
  out.append_raw("  \"", 3);
  out.append_raw(name, name_len);
  out.append_raw("\": ", 3);
  out.append_raw(buf, (size_t)len);
  out.append_raw(",\n", 2);
}

void write_tails(CrashReportBuf& out, CrashText& t) {
  const uint64_t dispatch_total = crash_trace_dispatch_seq_get();
  const uint64_t dispatch_count = dispatch_total < 256 ? dispatch_total : 256;
  t.clear();
  t.str("  \"dispatch_tail\": {\"total\": ").dec(dispatch_total).str(", \"count\": ");
  t.dec(dispatch_count).str(", \"addrs\": [");
  out.append(t);
  for (uint64_t i = 0; i < dispatch_count; ++i) {
    t.clear();
    t.str(i ? ", \"" : "\"").hex08(crash_trace_dispatch_ring_get((uint32_t)(dispatch_total - dispatch_count + i)));
    t.str("\"");
    out.append(t);
  }
  t.clear();
  t.str("]},\n");
  out.append(t);

  const uint64_t unknown_total = __atomic_load_n(&s_unknown_seq, __ATOMIC_RELAXED);
  const uint64_t unknown_count = unknown_total < 50 ? unknown_total : 50;
  t.clear();
  t.str("  \"unknown_dispatch_tail\": {\"total\": ").dec(unknown_total).str(", \"count\": ");
  t.dec(unknown_count).str(", \"entries\": [");
  out.append(t);
  for (uint64_t i = 0; i < unknown_count; ++i) {
    const UnknownDispatchEntry& e = s_unknown_ring[(unknown_total - unknown_count + i) % kUnknownRingSize];
    t.clear();
    t.str(i ? "," : "").str("{\"seq\":").dec(e.seq).str(",\"addr\":\"").hex08(e.addr);
    t.str("\",\"phys\":\"").hex08(e.phys).str("\",\"ra\":\"").hex08(e.ra).str("\",\"a0\":\"");
    t.hex08(e.a0).str("\",\"a1\":\"").hex08(e.a1).str("\",\"frame\":").dec(e.frame).str("}");
    out.append(t);
  }
  t.clear();
  t.str("]},\n");
  out.append(t);

  DiagDirtyBlockLog d = {};
  if (g_diag_hooks.dirty_block_log) g_diag_hooks.dirty_block_log(&d);
  t.clear();
  t.str("  \"dirty_block_tail\": {\"total\": ").dec(d.total).str(", \"count\": ");
  t.dec(d.total ? 1 : 0).str(", \"entries\": [");
  if (d.total) {
    t.str("{\"seq\":").dec(d.seq).str(",\"target\":\"").hex08(d.target).str("\",\"ra\":\"");
    t.hex08(d.ra).str("\",\"a0\":\"").hex08(d.a0).str("\",\"a1\":\"").hex08(d.a1);
    t.str("\",\"frame\":").dec(d.frame).str("}");
  }
  t.str("]}\n}\n");
  out.append(t);
}

int write_report_file(const char* data, uint64_t len) {
  const int fd = open(kReportFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  uint64_t done = 0;
  while (done < len) {
    const ssize_t n = write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += (uint64_t)n;
  }
  const int rc = close(fd);
  return (ok && rc == 0) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Handlers

void format_signal_reason(int sig) {
  CrashText t(s_signal_reason, sizeof s_signal_reason);
  t.str("signal_").sdec(sig);
}

void restore_default_and_raise(int sig) {
  // Children lead process groups of their own, which the program's death
  // would leave running.
  plat_process_kill_groups();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  raise(sig);
}

void psx_signal_handler(int sig) {
  const int saved_errno = errno;
  format_signal_reason(sig);
  psx_crash_trace_dump(s_signal_reason, nullptr);
  const char* expected = nullptr;
  g_psx_fatal_reason.compare_exchange_strong(expected, s_signal_reason);
  if (g_diag_hooks.fatal_dump) g_diag_hooks.fatal_dump(s_signal_reason);
  errno = saved_errno;
  restore_default_and_raise(sig);
}

// Stand-in for the unhandled-exception filter: report, then let the signal's
// default action end the process.
void psx_seh_handler(int sig, siginfo_t* info, void* context) {
  const PsxExceptionRecord rec = {sig, info, context};
  psx_crash_trace_dump("seh", &rec);
  const char* expected = nullptr;
  g_psx_fatal_reason.compare_exchange_strong(expected, "seh");
  if (g_diag_hooks.fatal_dump) g_diag_hooks.fatal_dump("seh");
  restore_default_and_raise(sig);
}

// Ctrl-C and termination end the process through exit(0), which is not
// allowed inside a signal handler: the handler only wakes a watcher thread
// that makes the call, as a console control handler would run on its own thread.
void soft_exit_handler(int) {
  const int saved_errno = errno;
  // A terminal's Ctrl-C reaches only our own process group: children in
  // groups of their own are ended here, before the exit is even scheduled.
  plat_process_kill_groups();
  if (s_soft_exit_pipe[1] >= 0) {
    const char byte = 1;
    ssize_t r = write(s_soft_exit_pipe[1], &byte, 1);
    (void)r;
  } else {
    if (!g_psx_fatal_reason.load()) psx_crash_trace_dump("atexit", nullptr);
    _exit(0);
  }
  errno = saved_errno;
}

// Waits for a termination signal, hands the exit to the main thread's next
// frame and makes it itself only when the main thread reaches none in time.
void soft_exit_watcher(int fd) {
  for (;;) {
    char byte;
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  s_soft_exit_requested.store(true);
  for (int waited = 0; waited < kSoftExitGraceMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (s_soft_exit_claimed.load()) return;
  }
  if (!s_soft_exit_claimed.exchange(true)) exit(0);
}

void psx_atexit_handler() {
  if (!g_psx_fatal_reason.load()) psx_crash_trace_dump("atexit", nullptr);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void psx_soft_exit_poll(void) {
  if (!s_soft_exit_requested.load(std::memory_order_relaxed)) return;
  if (s_soft_exit_claimed.exchange(true)) return;
  std::fflush(stdout);
  exit(0);
}

bool psx_soft_exit_claim(void) {
  if (!s_soft_exit_requested.load(std::memory_order_relaxed)) return false;
  if (s_soft_exit_claimed.exchange(true)) return false;
  s_soft_exit_returns.store(true);
  return true;
}

void psx_soft_exit_settle(void) {
  if (!s_soft_exit_requested.load() || s_soft_exit_returns.load()) return;
  psx_soft_exit_poll();
  for (;;) pause();  // the watcher thread's exit ends the process
}

namespace {

void start_soft_exit_watcher() {
  if (pipe2(s_soft_exit_pipe, O_CLOEXEC) != 0) {
    s_soft_exit_pipe[0] = s_soft_exit_pipe[1] = -1;
    return;
  }
  try {
    std::thread(soft_exit_watcher, s_soft_exit_pipe[0]).detach();
  } catch (...) {
    close(s_soft_exit_pipe[0]);
    close(s_soft_exit_pipe[1]);
    s_soft_exit_pipe[0] = s_soft_exit_pipe[1] = -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

int psx_crash_trace_dump(const char* reason, const PsxExceptionRecord* exception) {
  // One dump at a time: a second one (another thread, or a fault inside this
  // dump) is skipped and leaves whatever the first has written.
  if (s_dump_busy.exchange(true)) return -1;
  crash_maps_snapshot();
  const CPUState* cpu = debug_cpu_ptr;
  CrashReportBuf out = {s_report, kReportBytes, 0};
  CrashText t(s_piece, sizeof s_piece);

  write_header(out, t, reason);
  if (exception) {
    t.clear();
    t.str("  \"seh\": {\n");
    out.append(t);
    crash_write_seh_members(out, t, *exception);
    t.clear();
    t.str("  },\n");
    out.append(t);
  }
  write_cpu(out, t, cpu);
  write_ram_peeks(out, t, cpu);
  write_overlay_loader(out, t);
  write_recent_fn(out, t);
  write_produced(out, nullptr, g_diag_hooks.re954_json, s_re954, (int)sizeof s_re954);
  write_produced(out, "stack_profile", g_diag_hooks.stack_profile_json, s_stack_profile,
                 (int)sizeof s_stack_profile);
  write_produced(out, "xprobe", g_diag_hooks.xprobe_json, s_xprobe, (int)sizeof s_xprobe);
  write_produced(out, "ce_profile", g_diag_hooks.ce_profile_json, s_ce_profile,
                 (int)sizeof s_ce_profile);

  // First pass: a complete document with a null native stack, on disk before
  // the stack walk runs.
  const uint64_t tail_pos = out.pos;
  static const char kFirstTail[] = "  \"native_stack\": null\n}\n";
  if (out.pos + sizeof kFirstTail <= out.cap) {
    memcpy(out.buf + out.pos, kFirstTail, sizeof kFirstTail);
    write_report_file(out.buf, out.pos + sizeof kFirstTail - 1);
  } else {
    write_report_file(out.buf, out.pos);
  }

  out.pos = tail_pos;
  crash_write_native_stack(out, t, exception);
  write_tails(out, t);
  const int result = write_report_file(out.buf, out.pos);
  s_dump_busy.store(false);
  return result;
}

void psx_fatal_halt(const char* reason) {
  // Whether the user has been told on the console why emulation stopped.
  static bool s_told = false;
  if (!s_halted) {
    s_halted = 1;
    const char* text = reason ? reason : "(fatal)";
    g_psx_fatal_reason.store(text);
    psx_crash_trace_dump(text, nullptr);
    if (g_diag_hooks.fatal_dump) g_diag_hooks.fatal_dump(text);
  }
  int port = 0;
  if (!g_diag_hooks.server_listening || !g_diag_hooks.server_listening(&port)) {
    // The report file alone would leave a console user with a bare exit code.
    if (!s_told) {
      fprintf(stderr, "FATAL: %s \xE2\x80\x94 emulation halted.\n", g_psx_fatal_reason.load());
      fflush(stderr);
    }
    exit(1);
  }
  s_told = true;
  fprintf(stderr,
          "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for "
          "post-mortem ring queries.\n",
          g_psx_fatal_reason.load(), port);
  fflush(stderr);
  for (;;) {
    if (g_diag_hooks.server_poll) g_diag_hooks.server_poll();
    plat_sleep_ns(1000000);
  }
}

void psx_crash_trace_set_exit_origin(const char* tag) {
  if (tag) s_exit_origin.store(tag);
}

int psx_crash_trace_install_handlers(void) {
  if (s_installed) return 0;
  s_installed = true;
  crash_native_prepare();
  start_soft_exit_watcher();
  install(SIGINT, soft_exit_handler, SA_RESTART);
  install(SIGTERM, soft_exit_handler, SA_RESTART);
  install(SIGABRT, psx_signal_handler, 0);

  // Crash signals run on their own stack so that a stack overflow is reported too.
  stack_t alt;
  memset(&alt, 0, sizeof alt);
  alt.ss_sp = s_alt_stack;
  alt.ss_size = sizeof s_alt_stack;
  const bool have_alt = sigaltstack(&alt, nullptr) == 0;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = psx_seh_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | (have_alt ? SA_ONSTACK : 0);
    sigaction(sig, &sa, nullptr);
  }
  return atexit(psx_atexit_handler);
}

// ---------------------------------------------------------------------------
// Unknown-dispatch ring

int crash_trace_unknown_unique_count_target(uint32_t phys) {
  uint32_t slot = (phys >> 2) % kUnknownUniqueSlots;
  for (uint32_t probe = 0; probe < kUnknownUniqueSlots; ++probe) {
    UnknownTargetSlot& s = s_unknown_unique[slot];
    if (s.target == phys) {
      ++s.hits;
      return 1;
    }
    if (s.target == 0) {
      s.target = phys;
      s.hits = 1;
      ++s_unknown_unique_count;
      return 1;
    }
    slot = (slot + 1) % kUnknownUniqueSlots;
  }
  return 0;
}

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0,
                                 uint32_t a1) {
  const uint64_t seq = s_unknown_seq;
  UnknownDispatchEntry& e = s_unknown_ring[seq % kUnknownRingSize];
  e.seq = seq;
  e.addr = addr;
  e.phys = phys;
  e.ra = ra;
  e.a0 = a0;
  e.a1 = a1;
  e.frame = (uint32_t)diag_frame_count();
  __atomic_store_n(&s_unknown_seq, seq + 1, __ATOMIC_RELEASE);
  crash_trace_unknown_unique_count_target(phys);
}

UnknownDispatchEntry* crash_trace_unknown_get(UnknownDispatchEntry* out, uint32_t index) {
  *out = s_unknown_ring[index % kUnknownRingSize];
  return out;
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }

uint32_t crash_trace_unknown_unique_count(void) { return s_unknown_unique_count; }

UnknownTargetSlot* crash_trace_unknown_unique_slot(uint32_t slot) {
  return slot < kUnknownUniqueSlots ? &s_unknown_unique[slot] : nullptr;
}

void crash_trace_unknown_unique_clear(void) {
  memset(s_unknown_unique, 0, sizeof s_unknown_unique);
  s_unknown_unique_count = 0;
}

uint32_t crash_trace_dispatch_ring_get(uint32_t index) {
  return s_dispatch_ring[index % kDispatchRingSize];
}

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
