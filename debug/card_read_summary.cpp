/*
 * Keeps a table of the first card reads in the order they came and drops later ones until a reset.
 * A read is recorded first and its destination address is filled in by a separate call afterwards.
 */
#include "debug/card_read_summary.h"

#include <cstring>

#include "debug/diag_hooks.h"

namespace {

CardReadSummaryEntry s_ring[CARD_READ_SUMMARY_CAP];
uint32_t s_count;
uint64_t s_seq;

}  // namespace

void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum, uint8_t data_idx,
                              const uint8_t data[16]) {
  // Only the first reads are kept: they are the ones that show where a
  // game's card loader starts going wrong.
  if (s_count >= CARD_READ_SUMMARY_CAP) return;
  CardReadSummaryEntry* e = &s_ring[s_count];
  memset(e, 0, sizeof *e);
  e->seq = s_seq++;
  e->cycle = diag_cycle_count();
  e->current_func = g_diag_hooks.current_func_addr ? g_diag_hooks.current_func_addr() : 0;
  e->last_store_pc = g_diag_hooks.last_store_pc ? g_diag_hooks.last_store_pc() : 0;
  e->sector = sector;
  e->slot = slot;
  e->cmd = cmd;
  e->checksum = checksum;
  e->data_idx = data_idx;
  // With null data the 16 bytes stay zero from the memset above.
  if (data) memcpy(e->data, data, sizeof e->data);
  s_count++;
}

// Writes to the newest entry, so it has to follow the record call of the same read; before the
// first record it does nothing.
void card_read_summary_set_dest(uint32_t dest) {
  if (s_count == 0) return;
  s_ring[s_count - 1].dest_ram = dest;
}

uint32_t card_read_summary_get(const CardReadSummaryEntry** out) {
  if (out) *out = s_ring;
  return s_count;
}

void card_read_summary_reset(void) {
  memset(s_ring, 0, sizeof s_ring);
  s_count = 0;
  s_seq = 0;
}
