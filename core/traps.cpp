#include "core/traps.h"

#include <cstdio>
#include <cstdlib>

#include "debug/crash_trace.h"

void trap_crash(const char* text) {
  if (FILE* f = std::fopen("psx_crash.txt", "w")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
  psx_fatal_halt(text);
}

// PSX_FAIL_FAST_UNKNOWN_DISPATCH: on unless it starts with '0'.
static int fail_fast_unknown_dispatch(void) {
  static int s_fail_fast = -1;
  if (s_fail_fast < 0) {
    const char* v = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    s_fail_fast = (v != nullptr && v[0] == '0') ? 0 : 1;
  }
  return s_fail_fast;
}

// Stub following, the sentinel and the misaligned-target report come with the
// traps module proper; this form records the miss and stops (or survives).
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t key) {
  if (target != 0) {
    psx_unknown_dispatch_record(target, key, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    if (fail_fast_unknown_dispatch()) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                    "a1=0x%08X",
                    target, key, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
      psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
      trap_crash(text);
    }
  }
  ctx->pc = 0;
}

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
  char text[64];
  std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
  trap_crash(text);
}

void psx_arith_overflow(CPUState* ctx) {
  char text[64];
  std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", ctx->pc);
  trap_crash(text);
}

void psx_unaligned_access(CPUState* ctx, uint32_t addr, uint32_t pc) {
  char text[128];
  std::snprintf(text, sizeof text, "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X", addr, pc, ctx->gpr[31]);
  trap_crash(text);
}

// The wild-jump ledger comes with the traps module proper.
void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
