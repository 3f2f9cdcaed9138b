#include "debug/card_data_writes.h"

// Nothing arms the watch until the memory-card protocol feeds it.
int card_data_writes_check(uint32_t, uint32_t, uint8_t) { return 0; }
