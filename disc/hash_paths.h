#pragma once
// The CRC-32 and SHA-256 helpers use CPU instructions (carry-less multiply,
// SHA extensions) where the processor has them. Tests force the portable
// table and C paths so both are checked on any machine.
void crc32_force_portable(bool portable);
void psx_sha256_force_portable(bool portable);
