#include "core/cpu_state.h"

#include <cstdio>
#include <cstring>

#include "core/interrupts.h"
#include "core/machine_ports.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "core/section_walker.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"

RelaxedWord<uint32_t> g_psx_last_fn_entry = 0u;
uint32_t g_debug_last_store_pc = 0;
int g_psx_precise_slice = 0;
int g_psx_cps_mode = 0;

static uint32_t diag_last_store_pc(void) { return g_debug_last_store_pc; }

void psx_cpu_state_init(CPUState* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
  psx_icache_reset();
  ctx->read32 = psx_read_word;
  ctx->write32 = psx_write_word;
  ctx->read16 = psx_read_half;
  ctx->write16 = psx_write_half;
  ctx->read8 = psx_read_byte;
  ctx->write8 = psx_write_byte;
  ctx->pc = PSX_RESET_VECTOR;
  ctx->cop0[PSX_COP0_SR] = PSX_SR_AT_RESET;
  ctx->cop0[PSX_COP0_PRID] = PSX_CPU_PRID;
  memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(ctx);
  g_diag_hooks.last_store_pc = diag_last_store_pc;
  std::printf("kestrom runtime: executing from PC=0x%08X\n", ctx->pc);
  std::fflush(stdout);
}

// The section's fields in order: gpr, pc, hi, lo, cop0, gte_data, gte_ctrl.
static void walk_section(SectionWalker* w, CPUState* ctx) {
  for (uint32_t& v : ctx->gpr) sw_u32(w, "gpr", &v);
  sw_u32(w, "pc", &ctx->pc);
  sw_u32(w, "hi", &ctx->hi);
  sw_u32(w, "lo", &ctx->lo);
  for (uint32_t& v : ctx->cop0) sw_u32(w, "cop0", &v);
  for (uint32_t& v : ctx->gte_data) sw_u32(w, "gte_data", &v);
  for (uint32_t& v : ctx->gte_ctrl) sw_u32(w, "gte_ctrl", &v);
}

// The record the latest accepted check decoded (only the section's fields).
static CPUState s_staged;

void psx_cpu_section_write(const CPUState* ctx, uint8_t out[PSX_CPU_SECTION_BYTES]) {
  SectionWalker w = section_writer(out, PSX_CPU_SECTION_BYTES);
  walk_section(&w, const_cast<CPUState*>(ctx));
}

static const char* s_refusal = "";

int psx_cpu_section_check(const uint8_t* data, size_t size) {
  s_refusal = "";
  if (!data || size != PSX_CPU_SECTION_BYTES) return 0;
  CPUState s{};
  SectionWalker w = section_reader(data, PSX_CPU_SECTION_BYTES);
  walk_section(&w, &s);
  // r0 is always 0, and execution can only resume at a word-aligned pc.
  if (!section_walk_complete(&w)) return 0;
  if (s.gpr[0] != 0) s_refusal = "r0 is not 0";
  if ((s.pc & 3) != 0) s_refusal = "pc is not word-aligned";
  if (*s_refusal) return 0;
  s_staged = s;
  return 1;
}

const char* psx_cpu_section_refusal(void) { return s_refusal; }

uint32_t psx_cpu_section_staged_pc(void) { return s_staged.pc; }

void psx_cpu_section_commit(CPUState* ctx) {
  std::memcpy(ctx->gpr, s_staged.gpr, sizeof ctx->gpr);
  ctx->pc = s_staged.pc;
  ctx->hi = s_staged.hi;
  ctx->lo = s_staged.lo;
  std::memcpy(ctx->cop0, s_staged.cop0, sizeof ctx->cop0);
  std::memcpy(ctx->gte_data, s_staged.gte_data, sizeof ctx->gte_data);
  std::memcpy(ctx->gte_ctrl, s_staged.gte_ctrl, sizeof ctx->gte_ctrl);
  g_psx_machine_ports.gte.canonicalize_cpu_state(ctx);
}

int psx_cpu_section_read(CPUState* ctx, const uint8_t* data, size_t size) {
  if (!psx_cpu_section_check(data, size)) return 0;
  psx_cpu_section_commit(ctx);
  return 1;
}
