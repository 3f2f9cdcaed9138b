/*
 * Holds the switch; any nonzero argument is stored as 1.
 */
#include "debug/diag_records.h"

int g_diag_records = 1;

void diag_records_set(int on) { g_diag_records = on ? 1 : 0; }
