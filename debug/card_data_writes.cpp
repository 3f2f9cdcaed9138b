/*
 * Waits for one guest store whose low byte equals an armed value and records it. Arming saves the
 * value with its card context and turns on the store feed; the check fills the next ring slot and
 * disarms, so one arming yields at most one record. Records stay across armings until a reset.
 */
#include "debug/card_data_writes.h"

#include <cstring>

#include "debug/debug_server.h"
#include "debug/diag_hooks.h"

namespace {

// The watch clears its store-feed bit once it has fired, so a game that reads
// its card does not keep paying for the feeds.
int s_armed;
uint8_t s_armed_value;
uint16_t s_armed_state;
uint8_t s_armed_idx;
uint8_t s_armed_slot;
CardDataWriteEntry s_ring[CARD_DATA_WRITES_CAP];
uint64_t s_seq;
uint32_t s_head;

void disarm() {
  s_armed = 0;
  ram_store_feed_arm(kStoreFeedCardWatch, 0);
}

}  // namespace

void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot) {
  s_armed = 1;
  s_armed_value = value;
  s_armed_state = state;
  s_armed_idx = idx;
  s_armed_slot = slot;
  ram_store_feed_arm(kStoreFeedCardWatch, 1);
}

int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width) {
  if (!s_armed) return 0;
  // Only the low byte is compared, whatever the width: with 0x41 armed, a word store of 0x12345641
  // matches and 0x00004100 does not.
  if ((value & 0xFFu) != s_armed_value) return 0;
  CardDataWriteEntry* e = &s_ring[s_head];
  e->seq = s_seq++;
  e->cycle = diag_cycle_count();
  e->addr = addr;
  // Both hooks are optional; an unset one leaves 0 in its field.
  e->store_pc = g_diag_hooks.last_store_pc ? g_diag_hooks.last_store_pc() : 0;
  e->func = g_diag_hooks.current_func_addr ? g_diag_hooks.current_func_addr() : 0;
  e->value = value;
  e->state = s_armed_state;
  e->idx = s_armed_idx;
  e->width = width;
  e->slot = s_armed_slot;
  s_head = (s_head + 1) % CARD_DATA_WRITES_CAP;
  disarm();
  return 1;
}

uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* total, uint32_t* head) {
  if (ring) *ring = s_ring;
  if (total) *total = s_seq;
  if (head) *head = s_head;
  return s_seq < CARD_DATA_WRITES_CAP ? (uint32_t)s_seq : CARD_DATA_WRITES_CAP;
}

void card_data_writes_reset(void) {
  memset(s_ring, 0, sizeof s_ring);
  s_seq = 0;
  s_head = 0;
  disarm();
}
