#pragma once
// Geometry coprocessor (COP2): command execution and register transfers on
// the 64 GTE words of the CPU record. Called by translated code and by the
// interpreter for every COP2 instruction.
#include <cstdint>

struct CPUState;

extern "C" {
// Runs one command (the low 25 bits of the COP2 instruction) and charges its
// latency; returns the cycle at which the GTE is ready again. An unknown
// function code is a fatal stop.
uint64_t gte_execute(CPUState* ctx, uint32_t command);
// MFC2 / SWC2 source, CFC2.
uint32_t gte_read_data(const CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(const CPUState* ctx, uint32_t reg);
// MTC2 / LWC2, CTC2.
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
// After a saved CPU record is loaded: restores the canonical form of every
// GTE word and starts a new precision generation.
void gte_canonicalize_cpu_state(CPUState* ctx);
}
