// Geometry coprocessor entry points on the CPU record: commands run on an
// unpacked working copy that is written back in canonical form.
#include "devices/gte.h"

#include <cstdio>

#include "core/cpu_state.h"
#include "core/psx_latency.h"
#include "debug/crash_trace.h"
#include "devices/gte_hooks.h"
#include "devices/gte_state.h"
#include "devices/pgxp.h"
#include "gpu/gpu.h"

using namespace Kestrom::GTE;

namespace {

[[noreturn]] void gte_unknown_command(uint32_t command) {
  static char s_reason[96];
  std::snprintf(s_reason, sizeof s_reason, "GTE unknown command 0x%02X (word 0x%08X)",
                command & 0x3F, command);
  psx_fatal_halt(s_reason);
}

}  // namespace

extern "C" {

uint64_t gte_execute(CPUState* ctx, uint32_t command) {
  GTEState st;
  gte_unpack(ctx->gte_data, ctx->gte_ctrl, &st);
  st.FLAG &= 0x7FFFF000u;
  uint32_t fn = gte_cmd_function(command);
  if ((fn == 0x01 || fn == 0x30) && !gte_hooks_sandbox_open()) {
    psx_ws_note_gte_project(fn == 0x01 ? 1 : 3);
  }
  if (!gte_run_command(&st, command)) gte_unknown_command(command);
  gte_pack(&st, ctx->gte_data, ctx->gte_ctrl);
  return psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

uint32_t gte_read_data(const CPUState* ctx, uint32_t reg) {
  return gte_words_read_data(ctx->gte_data, reg);
}

uint32_t gte_read_ctrl(const CPUState* ctx, uint32_t reg) {
  return gte_words_read_ctrl(ctx->gte_ctrl, reg);
}

void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) {
  reg &= 0xFF;
  if (reg >= 32) return;
  gte_words_write_data(ctx->gte_data, ctx->gte_ctrl, reg, value);
  if (reg < 12 || reg > 15 || gte_hooks_sandbox_open()) return;
  if (reg <= 13) {
    pgxp_gte_reg_written(reg, value);
  } else {
    // SXY2 and SXYP move together; a FIFO push invalidates the precise
    // copies rather than shifting them.
    pgxp_gte_reg_written(14, value);
    pgxp_gte_reg_written(15, value);
  }
}

void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) {
  gte_words_write_ctrl(ctx->gte_data, ctx->gte_ctrl, reg, value);
}

void gte_canonicalize_cpu_state(CPUState* ctx) {
  gte_cpu_canonicalize_backing(ctx->gte_data, ctx->gte_ctrl);
  gte_precision_timeline_invalidate();
}

}  // extern "C"
