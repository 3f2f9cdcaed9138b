/*
 * Hands the path to memcard_format_file and turns any non-zero result into -1.
 */
#include "launcher/memcard_format.h"

#include "devices/memcard.h"

int corvane_memcard_format_file(const char* path) { return memcard_format_file(path) == 0 ? 0 : -1; }
