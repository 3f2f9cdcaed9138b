/* The leading fields of the runtime's CPU record as generated C code sees
 * them (the field order is part of the generated-code contract); the tests
 * check the offsets against the runtime's own record. */
#pragma once
#include <stdint.h>

typedef struct ShardCpu {
  uint32_t gpr[32];
  uint32_t pc;
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];
  uint32_t (*read32)(uint32_t addr);
  void (*write32)(uint32_t addr, uint32_t value);
} ShardCpu;
