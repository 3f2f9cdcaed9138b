#pragma once
// Memory-card data-write watch: a one-shot trap on the next guest store of a
// byte just read from a card.
#include <cstdint>

// Every raw RAM store (width 4, 2 or 1): 1 when it matched the armed byte and
// was recorded (the watch then disarms), else 0.
int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width);
