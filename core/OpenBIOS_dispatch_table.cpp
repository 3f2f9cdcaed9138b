// The empty tables of the OpenBIOS unit, in a file of their own: a program
// that links tables of its own (a test's or a benchmark's hand-written ones)
// never pulls this file from the library.
#include "core/dispatch_tables.h"

extern const PsxDispatchEntry dispatch_table[] = {{0xFFFFFFFFu, nullptr}};
extern const uint32_t dispatch_table_count = 0;
