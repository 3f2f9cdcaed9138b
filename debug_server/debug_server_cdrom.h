#pragma once
// The CD-ROM controller and DMA commands, and the disc loading-speed and CD
// timing commands. Not for use outside debug_server/.
#include <cstdint>

// Oldest sequence a ring of capacity entries still holds after total writes.
inline uint64_t debug_ring_oldest(uint64_t total, uint64_t capacity) {
  return total < capacity ? 0 : total - capacity;
}

// CD-ROM controller.
void handle_cdrom_state(int id, const char* req);
void handle_cdrom_sector_dump(int id, const char* req);
void handle_cdrom_sector_history(int id, const char* req);
void handle_cdrom_sector_history_clear(int id, const char* req);
void handle_cdrom_command_history(int id, const char* req);
void handle_cdrom_command_history_clear(int id, const char* req);
void handle_cdrom_trace_dump(int id, const char* req);
void handle_cdrom_trace_clear(int id, const char* req);

// DMA controller.
void handle_dma_state(int id, const char* req);
void handle_dma_trace_dump(int id, const char* req);
void handle_dma_trace_clear(int id, const char* req);
void handle_dma_cdrom_history(int id, const char* req);

// Disc loading speed and CD timing.
void handle_cdrom_timing(int id, const char* req);
void handle_cdrom_timing_dump(int id, const char* req);
void handle_cdrom_bursts(int id, const char* req);
void handle_cdrom_instant_rate(int id, const char* req);
void handle_turbo_loads(int id, const char* req);
void handle_turbo_audio_sink(int id, const char* req);
void handle_load_transitions(int id, const char* req);
void handle_cd_read_log(int id, const char* req);
void handle_cd_overwrite(int id, const char* req);
