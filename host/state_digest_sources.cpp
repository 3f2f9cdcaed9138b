#include "host/state_digest_sources.h"

#include "core/code_tracking.h"
#include "core/interrupts.h"
#include "core/psx_icache.h"
#include "debug/diag_hooks.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"

void host_fill_state_digest_sources(void) {
  DiagHooks& h = g_diag_hooks;
  h.cdrom_section = {cdrom_snapshot_bytes, [](uint8_t* b) { return cdrom_snapshot_write(b), 1; }};
  h.gpu_section = {gpu_snapshot_bytes, gpu_snapshot_write};
  h.spu_section = {spu_snapshot_bytes, [](uint8_t* b) { return spu_snapshot_write(b), 1; }};
  h.mdec_section = {[] { return (uint32_t)mdec_snapshot_bytes(); },
                    [](uint8_t* b) { return mdec_snapshot_write(b), 1; }};
  h.dma_section = {dma_snapshot_bytes, [](uint8_t* b) { return dma_snapshot_write(b), 1; }};
  h.sio_section = {sio_snapshot_bytes, sio_snapshot_write};
  h.sio_section_ends = sio_snapshot_section_ends;
  h.vram = [] { return (const uint16_t*)gpu_get_vram(); };
  h.spu_ram = [](uint32_t* bytes) {
    *bytes = spu_get_ram_bytes();
    return (const uint8_t*)spu_get_ram_ptr();
  };
  h.timers_snapshot = timers_get_snapshot;
  h.cycles_since_vblank = interrupts_get_cycles_since_vblank;
  h.icache_tv = [] { return (const uint32_t*)g_psx_icache_tv; };
  h.dirty_bitmap_word_count = dirty_ram_get_bitmap_word_count;
  h.dirty_bitmap_word = dirty_ram_get_bitmap_word;
}
