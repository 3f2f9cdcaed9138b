/*
 * Passes the bytes to crc32_compute, which is never called for an empty range.
 */
#include "launcher/crc32.h"

#include "disc/crc32.h"

uint32_t corvane_crc32_compute(const void* data, size_t size) { return size ? crc32_compute(data, size) : 0; }
