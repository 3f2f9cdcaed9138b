#pragma once
// Memory-card read summary: one entry for each of the first sector reads the
// card protocol completes.
#include <cstdint>

enum : uint32_t { CARD_READ_SUMMARY_CAP = 32 };

struct CardReadSummaryEntry {
  uint64_t seq;  // equals the entry's index
  uint64_t cycle;
  uint32_t current_func;
  uint32_t last_store_pc;
  uint16_t sector;
  uint8_t slot;
  uint8_t cmd;
  uint8_t checksum;
  uint8_t data_idx;
  uint32_t dest_ram;  // RAM address the data went to; 0 until set
  uint8_t data[16];   // the sector's first 16 data bytes
};

// A completed sector read: fills the next entry while fewer than 32 are held
// (data may be null: the bytes stay zero), else does nothing.
void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum, uint8_t data_idx,
                              const uint8_t data[16]);
// Sets dest_ram of the newest entry; nothing while none is held.
void card_read_summary_set_dest(uint32_t dest);
// The table (when out is non-null) and the number of entries held.
uint32_t card_read_summary_get(const CardReadSummaryEntry** out);
void card_read_summary_reset(void);
