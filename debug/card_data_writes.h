#pragma once
// Memory-card data-write watch: a one-shot trap on the next guest store of a
// byte just read from a card.
#include <cstdint>

enum : uint32_t { CARD_DATA_WRITES_CAP = 4096 };

struct CardDataWriteEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t addr;      // as the bus reports it (RAM offset)
  uint32_t store_pc;  // g_debug_last_store_pc
  uint32_t func;      // g_debug_current_func_addr
  uint32_t value;
  uint16_t state;  // card protocol state when armed
  uint8_t idx;     // card data index when armed
  uint8_t width;   // 1, 2 or 4
  uint8_t slot;    // card slot when armed
};

// Every raw RAM store (width 4, 2 or 1): 1 when it matched the armed byte and
// was recorded (the watch then disarms), else 0.
int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width);

// Arms the watch for a byte the guest just read from a card while the card
// protocol sends sector data (state 10-12, data index, slot), replacing any
// armed byte.
void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot);

// The ring (entry n in slot n mod 4,096), the number of entries ever written
// and the next slot; any pointer may be null. Returns min(total, 4,096).
uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* total, uint32_t* head);
// Clears the ring, the sequence and the head, and disarms.
void card_data_writes_reset(void);
