/*
 * Computes CRC-32 values over the CPU record and over memory and serialised sections reached
 * through g_diag_hooks. Section digests pass through serialise into reused scratch buffers; a
 * source that cannot be read contributes 0 and sets its bit in s_missing, which accumulates until
 * it is cleared. The core total and the aux, baseline and master digests fold finished part CRCs
 * together in a fixed order, so changing that order changes the values. Clear the missing bits
 * before a set of digests and read them afterwards to judge that set alone.
 */
#include "debug/netplay_state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"
#include "disc/crc32.h"

namespace {

// A serialisation buffer that grows to the largest section seen and is kept
// for the life of the process, so a full set of digests allocates nothing
// after the first.
struct Scratch {
  uint8_t* p;
  // Bytes allocated, not bytes in use; serialise returns the current length separately.
  uint32_t cap;
};

// These sections can take turns in one buffer because each CRC is finished before the next section
// is written.
Scratch s_shared;  // SPU, MDEC, DMA
Scratch s_cdrom;
Scratch s_gpu;
Scratch s_sio;
Scratch s_sio_parts;

uint32_t s_missing;
int s_spu_switch_read;
int s_spu_regs_only;

// Entry i names the bit 1u << i of the NETPLAY_DIG_ values, so both lists must keep the same
// order.
const char* const kPartNames[NETPLAY_DIG_PART_COUNT] = {
    "cpu", "clk", "tim", "ram", "dirty", "av", "aux", "cd",
    "spad", "dma", "sioR", "sioP", "sioM", "sioT", "sioRest", "sio"};

uint32_t crc_u32(uint32_t crc, uint32_t v) {
  // Low byte first whatever the host's byte order: 0x12345678 is fed as 78 56 34 12.
  const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  return crc32_update(crc, b, 4);
}

uint32_t crc_u16(uint32_t crc, uint16_t v) {
  const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
  return crc32_update(crc, b, 2);
}

uint32_t crc_words(uint32_t crc, const uint32_t* w, int n) {
  for (int i = 0; i < n; i++) crc = crc_u32(crc, w[i]);
  return crc;
}

// The section written into buf; null (and *len 0) when there is no source,
// no state, the buffer cannot grow or the writer refuses.
const uint8_t* serialise(const DiagSection& sec, Scratch* buf, uint32_t* len) {
  *len = 0;
  if (!sec.bytes || !sec.write) return nullptr;
  const uint32_t n = sec.bytes();
  if (n == 0) return nullptr;
  if (n > buf->cap) {
    // On failure the old block is still owned by buf and cap is unchanged, so a smaller section
    // can still use it later.
    uint8_t* grown = (uint8_t*)realloc(buf->p, n);
    if (!grown) return nullptr;
    buf->p = grown;
    buf->cap = n;
  }
  if (!sec.write(buf->p)) return nullptr;
  *len = n;
  return buf->p;
}

// CRC-32 of one section; 0 with `part` noted missing when not serialised.
uint32_t section_digest(const DiagSection& sec, Scratch* buf, uint32_t part, int* ok = nullptr) {
  uint32_t len = 0;
  const uint8_t* p = serialise(sec, buf, &len);
  if (ok) *ok = p != nullptr;
  if (!p) {
    s_missing |= part;
    return 0;
  }
  return crc32_compute(p, len);
}

int spu_regs_only(void) {
  // The environment is read once; changing the variable afterwards has no effect in this process.
  if (!s_spu_switch_read) {
    s_spu_switch_read = 1;
    const char* v = getenv("PSX_RB_SPU_DIG_REGS_ONLY");
    s_spu_regs_only = v && strcmp(v, "1") == 0;
    if (s_spu_regs_only) {
      fprintf(stderr, "kestrom: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
      fflush(stderr);
    }
  }
  return s_spu_regs_only;
}

// The serial-port section with its five part ends; 0 when the ends do not
// describe the section (out of order, the whole size or the pacing end off).
int sio_split(const uint8_t** p, uint32_t* len, uint32_t ends[5], Scratch* buf) {
  *p = serialise(g_diag_hooks.sio_section, buf, len);
  // Even when the split is refused here or below, *p and *len keep the serialised section, which
  // lets netplay_sio_digest fall back to all of it.
  if (!*p || !g_diag_hooks.sio_section_ends) return 0;
  g_diag_hooks.sio_section_ends(ends);
  for (int i = 1; i < 5; i++)
    if (ends[i] < ends[i - 1]) return 0;
  // The five ends are running offsets, so the last must equal the section size: 8, 20, 50, 60, 90
  // fits a section of 90 bytes and no other size.
  return ends[4] == *len && ends[3] <= *len;
}

}  // namespace

const char* netplay_digest_part_name(uint32_t i) { return i < NETPLAY_DIG_PART_COUNT ? kPartNames[i] : "?"; }

uint32_t netplay_digest_missing(void) { return s_missing; }
void netplay_digest_missing_clear(void) { s_missing = 0; }

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out) {
  // Built locally and copied at the end, so a null out still updates the missing bits.
  CoreDigestParts d = {};
  if (!cpu) {
    s_missing |= NETPLAY_DIG_CPU | NETPLAY_DIG_CLK | NETPLAY_DIG_TIM | NETPLAY_DIG_RAM | NETPLAY_DIG_DIRTY;
    if (out) *out = d;
    return;
  }
  const DiagHooks& h = g_diag_hooks;

  uint32_t c = crc_words(0xFFFFFFFFu, cpu->gpr, 32);
  c = crc_u32(c, cpu->pc);
  c = crc_u32(c, cpu->hi);
  c = crc_u32(c, cpu->lo);
  // Of the cop0 registers only these three are digested; a difference in another one does not show
  // in the cpu part.
  c = crc_u32(c, cpu->cop0[PSX_COP0_SR]);
  c = crc_u32(c, cpu->cop0[PSX_COP0_CAUSE]);
  c = crc_u32(c, cpu->cop0[PSX_COP0_EPC]);
  c = crc_words(c, cpu->gte_data, 32);
  c = crc_words(c, cpu->gte_ctrl, 32);
  d.cpu = ~c;

  // All five sources are required, and the icache pointer must be non-null; otherwise the whole
  // clk part is marked missing instead of being digested in part.
  if (h.cycle_count && h.i_stat && h.i_mask && h.cycles_since_vblank && h.icache_tv && h.icache_tv()) {
    const uint64_t cyc = h.cycle_count();
    c = crc_u32(0xFFFFFFFFu, (uint32_t)cyc);
    c = crc_u32(c, (uint32_t)(cyc >> 32));
    c = crc_u32(c, h.i_stat());
    c = crc_u32(c, h.i_mask());
    c = crc_u32(c, h.cycles_since_vblank());
    d.clk = ~crc_words(c, h.icache_tv(), 1024);
  } else {
    s_missing |= NETPLAY_DIG_CLK;
  }

  if (h.timers_snapshot) {
    uint16_t count[3] = {}, target[3] = {};
    uint32_t mode[3] = {}, irq[3] = {}, frac[3] = {};
    h.timers_snapshot(count, mode, target, irq, frac);
    c = 0xFFFFFFFFu;
    for (uint16_t v : count) c = crc_u16(c, v);
    c = crc_words(c, mode, 3);
    for (uint16_t v : target) c = crc_u16(c, v);
    c = crc_words(c, irq, 3);
    d.tim = ~crc_words(c, frac, 3);
  } else {
    s_missing |= NETPLAY_DIG_TIM;
  }

  const uint8_t* ram = h.ram ? h.ram() : nullptr;
  if (ram)
    d.ram = crc32_compute(ram, kDiagRamBytes);
  else
    s_missing |= NETPLAY_DIG_RAM;

  if (h.dirty_bitmap_word_count && h.dirty_bitmap_word) {
    const uint32_t n = h.dirty_bitmap_word_count();
    c = 0xFFFFFFFFu;
    // The word count is not fed separately; it affects the CRC only through the number of words.
    for (uint32_t i = 0; i < n; i++) c = crc_u32(c, h.dirty_bitmap_word(i));
    d.dirty = ~c;
  } else {
    s_missing |= NETPLAY_DIG_DIRTY;
  }

  // A missing part enters the total as 0, so the total still looks valid; only the missing bits
  // reveal the gap.
  c = crc_u32(0xFFFFFFFFu, d.cpu);
  c = crc_u32(c, d.clk);
  c = crc_u32(c, d.tim);
  c = crc_u32(c, d.ram);
  d.total = ~crc_u32(c, d.dirty);
  if (out) *out = d;
}

uint32_t netplay_core_digest(const CPUState* cpu) {
  // Unlike netplay_core_digest_parts, a null record returns here without setting any missing bit.
  if (!cpu) return 0;
  CoreDigestParts d;
  netplay_core_digest_parts(cpu, &d);
  return d.total;
}

uint32_t netplay_cdrom_digest(void) {
  return section_digest(g_diag_hooks.cdrom_section, &s_cdrom, NETPLAY_DIG_CD);
}

uint32_t netplay_av_digest(void) {
  const DiagHooks& h = g_diag_hooks;
  uint32_t len = 0;
  const uint8_t* sec = nullptr;
  // A section of size 0 counts as absent and video memory alone is digested, but one that reports
  // a size and then fails to serialise makes the whole digest 0.
  if (h.gpu_section.bytes && h.gpu_section.bytes() != 0) {
    sec = serialise(h.gpu_section, &s_gpu, &len);
    if (!sec) {
      s_missing |= NETPLAY_DIG_AV;
      return 0;
    }
  }
  const uint16_t* vram = h.vram ? h.vram() : nullptr;
  if (!sec && !vram) {
    s_missing |= NETPLAY_DIG_AV;
    return 0;
  }
  uint32_t c = 0xFFFFFFFFu;
  if (sec) c = crc32_update(c, sec, len);
  // 1 MiB of 16-bit pixels, fed straight from memory, so unlike crc_u16 this depends on the host's
  // byte order.
  if (vram) c = crc32_update(c, vram, 1024u * 1024u);
  return ~c;
}

uint32_t netplay_spu_regs_digest(void) {
  return section_digest(g_diag_hooks.spu_section, &s_shared, NETPLAY_DIG_AUX);
}

uint32_t netplay_spu_digest(void) {
  const int regs_only = spu_regs_only();
  // The section's CRC is folded in as one word. If the section is missing, 0 is folded in and the
  // digest goes on, so check the aux bit and not the result for zero.
  uint32_t c = crc_u32(0xFFFFFFFFu, netplay_spu_regs_digest());
  uint32_t bytes = 0;
  const uint8_t* ram = g_diag_hooks.spu_ram ? g_diag_hooks.spu_ram(&bytes) : nullptr;
  if (!regs_only && ram) c = crc32_update(c, ram, bytes);
  return ~c;
}

uint32_t netplay_mdec_digest(void) {
  return section_digest(g_diag_hooks.mdec_section, &s_shared, NETPLAY_DIG_AUX);
}

uint32_t netplay_aux_digest(void) {
  const uint32_t spu = netplay_spu_digest();
  // SPU and MDEC failures set the same aux bit, so the bit alone does not say which of them was
  // missing.
  return ~crc_u32(crc_u32(0xFFFFFFFFu, spu), netplay_mdec_digest());
}

uint32_t netplay_spad_digest(void) {
  const uint8_t* p = g_diag_hooks.scratchpad ? g_diag_hooks.scratchpad() : nullptr;
  if (!p) {
    s_missing |= NETPLAY_DIG_SPAD;
    return 0;
  }
  return crc32_compute(p, kDiagScratchBytes);
}

uint32_t netplay_dma_digest(void) {
  return section_digest(g_diag_hooks.dma_section, &s_shared, NETPLAY_DIG_DMA);
}

uint32_t netplay_sio_digest(void) {
  const uint8_t* p = nullptr;
  uint32_t len = 0, ends[5] = {};
  const int split = sio_split(&p, &len, ends, &s_sio);
  if (!p) {
    s_missing |= NETPLAY_DIG_SIO;
    return 0;
  }
  // Bytes after the pacing end are left out when the split holds, so a difference there shows only
  // in the `rest` part of netplay_sio_digest_parts.
  return crc32_compute(p, split ? ends[3] : len);
}

uint32_t netplay_sio_digest_parts(SioDigestParts* out) {
  if (!out) return g_diag_hooks.sio_section.bytes ? g_diag_hooks.sio_section.bytes() : 0;
  const uint8_t* p = nullptr;
  uint32_t len = 0, ends[5] = {};
  const int split = sio_split(&p, &len, ends, &s_sio_parts);
  *out = SioDigestParts{};
  if (!split) {
    s_missing |= NETPLAY_DIG_SIO_REGS | NETPLAY_DIG_SIO_PADS | NETPLAY_DIG_SIO_CARDS | NETPLAY_DIG_SIO_PACING |
                 NETPLAY_DIG_SIO_REST;
    return 0;
  }
  out->regs = crc32_compute(p, ends[0]);
  // Each part runs from the previous end to its own: with ends 8, 20, 50, 60, 90 the pads are the
  // 12 bytes from offset 8.
  out->pads = crc32_compute(p + ends[0], ends[1] - ends[0]);
  out->cards = crc32_compute(p + ends[1], ends[2] - ends[1]);
  out->pacing = crc32_compute(p + ends[2], ends[3] - ends[2]);
  out->rest = crc32_compute(p + ends[3], ends[4] - ends[3]);
  return out->rest;
}

uint32_t netplay_baseline_ext_digest(void) {
  // Each call also records its own missing bits, and the order of the folds fixes the result.
  uint32_t c = crc_u32(0xFFFFFFFFu, netplay_aux_digest());
  c = crc_u32(c, netplay_cdrom_digest());
  c = crc_u32(c, netplay_spad_digest());
  c = crc_u32(c, netplay_dma_digest());
  return ~crc_u32(c, netplay_sio_digest());
}

uint32_t netplay_master_digest(const CPUState* cpu) {
  if (!cpu) return 0;
  const uint32_t total = netplay_core_digest(cpu);
  // Covers the core and CD-ROM only; a difference confined to sound, video, scratchpad, DMA or the
  // serial port leaves this value unchanged.
  return ~crc_u32(crc_u32(0xFFFFFFFFu, total), netplay_cdrom_digest());
}
