#pragma once
// State digests: the emulated machine reduced to one CRC-32 per part, taken
// from memory or from the part's save-state section, so that a run and its
// re-simulation can be compared frame by frame and the differing parts named.
// A result of 0 may also mean "not digested"; netplay_digest_missing() tells
// the two apart. Not reentrant: the digests share scratch buffers.
#include <cstdint>

struct CPUState;

struct CoreDigestParts {
  uint32_t cpu;
  uint32_t clk;
  uint32_t tim;
  uint32_t ram;
  uint32_t dirty;
  uint32_t total;
};

struct SioDigestParts {
  uint32_t regs;
  uint32_t pads;
  uint32_t cards;
  uint32_t pacing;
  uint32_t rest;
};

// One bit per digested part, in the order in which two frames' parts are
// compared; NETPLAY_DIG_SIO is the whole serial-port digest.
enum : uint32_t {
  NETPLAY_DIG_CPU = 1u << 0,
  NETPLAY_DIG_CLK = 1u << 1,
  NETPLAY_DIG_TIM = 1u << 2,
  NETPLAY_DIG_RAM = 1u << 3,
  NETPLAY_DIG_DIRTY = 1u << 4,
  NETPLAY_DIG_AV = 1u << 5,
  NETPLAY_DIG_AUX = 1u << 6,
  NETPLAY_DIG_CD = 1u << 7,
  NETPLAY_DIG_SPAD = 1u << 8,
  NETPLAY_DIG_DMA = 1u << 9,
  NETPLAY_DIG_SIO_REGS = 1u << 10,
  NETPLAY_DIG_SIO_PADS = 1u << 11,
  NETPLAY_DIG_SIO_CARDS = 1u << 12,
  NETPLAY_DIG_SIO_PACING = 1u << 13,
  NETPLAY_DIG_SIO_REST = 1u << 14,
  NETPLAY_DIG_SIO = 1u << 15,
  NETPLAY_DIG_PART_COUNT = 16,
};
// The short name of part bit i ("cpu", "clk", ... "sioT", "sioRest", "sio").
const char* netplay_digest_part_name(uint32_t i);

// The parts that could not be digested (no state, a missing source or a
// scratch buffer that failed to grow) since the last clear.
uint32_t netplay_digest_missing(void);
void netplay_digest_missing_clear(void);

// Fills out (zeroed first; either pointer may be null): nothing more for a
// null CPU record.
void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_cdrom_digest(void);
// GPU section, then video memory.
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_regs_digest(void);
// The SPU section's CRC, then SPU RAM unless PSX_RB_SPU_DIG_REGS_ONLY is "1".
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
// The SPU digest, then the MDEC section's CRC.
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
// The serial-port section up to the end of its pacing part (the whole
// section when its part ends do not fit it).
uint32_t netplay_sio_digest(void);
// Fills the five parts (zeroed first) and returns `rest`; with a null out it
// returns the section size and does nothing else.
uint32_t netplay_sio_digest_parts(SioDigestParts* out);
// aux, CD-ROM, scratchpad, DMA and serial-port digests.
uint32_t netplay_baseline_ext_digest(void);
// Core total, then CD-ROM; 0 for a null record.
uint32_t netplay_master_digest(const CPUState* cpu);
