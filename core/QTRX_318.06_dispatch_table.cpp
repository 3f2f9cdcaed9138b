// The empty tables of the QTRX_318.06 unit, in a file of their own: a program
// that links tables of its own (a test's or a benchmark's hand-written ones)
// never pulls this file from the library.
#include "core/dispatch_tables.h"

extern const PsxGameDispatchEntry k_psx_game_dispatch[] = {{0, 0, 0, 0, nullptr}};
extern const uint32_t k_psx_game_dispatch_count = 0;
extern const PsxGameCodeRange k_psx_game_code_ranges[] = {{0, 0}};
extern const uint32_t k_psx_game_code_range_count = 0;
