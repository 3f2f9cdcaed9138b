/*
 * Records the registers around dispatched calls in a fixed ring and writes the held ones out as
 * JSON. One running sequence number drives it: masked it picks the slot, unmasked it tells which
 * records are still held. A caller takes a snapshot before the call, and the log step pairs it
 * with the CPU state afterwards. Logging does not look at the switch itself, so that test belongs
 * to the caller.
 */
#include "overlay/overlay_fingerprint.h"

#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/env_switch.h"
#include "core/psx_cycles.h"
#include "disc/crc32.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

int s_fp_on = -1;
// Large and written only while fingerprinting is on: never cleared as a whole.
FingerprintRecord s_fp[kFingerprintSlots];
// Both the number of the next record and the count so far; masking it into a slot needs a ring
// size that is a power of two.
uint64_t s_fp_seq = 0;

// r1..r31, HI and LO as the CRC covers them.
uint32_t regs_crc(const uint32_t* gpr, uint32_t hi, uint32_t lo) {
  // r0 is left out because it is constantly zero on MIPS: 31 registers plus HI and LO make 33
  // words.
  uint32_t words[33];
  std::memcpy(words, gpr + 1, 31 * sizeof(uint32_t));
  words[31] = hi;
  words[32] = lo;
  return crc32_compute(words, sizeof words);
}

void copy_regs(uint32_t* out, const uint32_t* gpr, uint32_t hi, uint32_t lo) {
  std::memcpy(out, gpr, 32 * sizeof(uint32_t));
  out[32] = hi;
  out[33] = lo;
}

bool put_regs(std::FILE* f, const uint32_t* regs) {
  for (int i = 0; i < 34; i++)
    if (std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", regs[i]) < 0) return false;
  return true;
}

bool put_record(std::FILE* f, const FingerprintRecord& r, bool first) {
  return std::fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                         "\"native\":%d,\"in_regs\":[",
                      first ? "" : ",\n", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr, r.in_crc,
                      r.out_crc, (int)r.native) >= 0 &&
         put_regs(f, r.regs_in) && std::fputs("],\"out_regs\":[", f) >= 0 && put_regs(f, r.regs_out) &&
         std::fputs("]}", f) >= 0;
}

}  // namespace

int overlay_fp_enabled(void) { return psx_env_set_not_0(s_fp_on, "PSX_OVERLAY_FP_LOG") ? 1 : 0; }

void overlay_regs_snap(OverlayRegSnap* snapshot, const CPUState* ctx) {
  std::memcpy(snapshot->gpr, ctx->gpr, sizeof snapshot->gpr);
  snapshot->hi = ctx->hi;
  snapshot->lo = ctx->lo;
}

uint32_t overlay_regs_crc(const CPUState* ctx) { return regs_crc(ctx->gpr, ctx->hi, ctx->lo); }

uint32_t overlay_fp_log(uint32_t addr, const OverlayRegSnap* snapshot, const CPUState* ctx, int native) {
  FingerprintRecord& r = s_fp[s_fp_seq & (kFingerprintSlots - 1)];
  r.seq = s_fp_seq++;
  r.cycle = psx_get_cycle_count();
  r.addr = addr & kPhysMask;
  r.in_crc = regs_crc(snapshot->gpr, snapshot->hi, snapshot->lo);
  r.out_crc = overlay_regs_crc(ctx);
  r.native = native != 0;
  copy_regs(r.regs_in, snapshot->gpr, snapshot->hi, snapshot->lo);
  copy_regs(r.regs_out, ctx->gpr, ctx->hi, ctx->lo);
  return r.out_crc;
}

uint64_t overlay_fp_count(void) { return s_fp_seq; }

const FingerprintRecord* overlay_fp_record(uint64_t seq) {
  // With 65,537 records written, record 0 is 65,537 back and refused, since record 65,536 took its
  // slot; record 1 is exactly 65,536 back and still held.
  if (seq >= s_fp_seq || s_fp_seq - seq > kFingerprintSlots) return nullptr;
  return &s_fp[seq & (kFingerprintSlots - 1)];
}

int overlay_loader_write_fp_file(const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return -1;
  const uint64_t slots = kFingerprintSlots;
  const uint64_t n = s_fp_seq < slots ? s_fp_seq : slots;
  bool ok = std::fputc('[', f) != EOF;
  for (uint64_t seq = s_fp_seq - n; ok && seq < s_fp_seq; seq++)
    ok = put_record(f, s_fp[seq & (kFingerprintSlots - 1)], seq == s_fp_seq - n);
  ok = ok && std::fputs("]\n", f) >= 0;
  // fclose stands first so that the file is closed even after a failed write; it also flushes
  // buffered output, so a write error may show only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(path);
    return -1;
  }
  return (int)n;
}
