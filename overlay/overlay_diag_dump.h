#pragma once
// The loader's JSON dumps for the debug server: shadow-diff counters and
// divergence records, the captured divergence detail, the native call ring,
// the candidates (all, or those at one entry) and the lazy entries at one
// address. Each writes into the caller's buffer of the given size and
// returns the length written; text cut short by the buffer is still closed
// JSON.
#include <cstdint>

int overlay_loader_dump_shadow(char* buffer, int size);
int overlay_loader_dump_shadow_detail(char* buffer, int size);
int overlay_loader_dump_native_ring(char* buffer, int size);
int overlay_loader_dump_candidates(char* buffer, int size);
int overlay_loader_dump_candidates_at(uint32_t address, char* buffer, int size);
int overlay_loader_dump_lazy_at(uint32_t address, char* buffer, int size);
