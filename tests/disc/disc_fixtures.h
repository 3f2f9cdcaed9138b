#pragma once
// Disc images for the disc tests, built from the rules of the CD-ROM sector
// format: sync pattern, BCD address header, mode byte, Mode 2 subheader and
// EDC (the ECC parity is left zero; the readers do not check it). Cooked
// ISO 9660 images come from genisoimage.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace discfix {

constexpr size_t kRaw = 2352;
constexpr size_t kUser = 2048;

// CD-ROM EDC, bit by bit: reflected polynomial 0xD8018001 (0x8001801B),
// initial value 0, no final inversion.
uint32_t edc_bitwise(const uint8_t* data, size_t n);
// Subchannel Q CRC-16, bit by bit: polynomial 0x1021, initial value 0,
// most significant bit first, no inversion.
uint16_t crc16_bitwise(const uint8_t* data, size_t n);
// Two-digit BCD.
uint8_t bcd(unsigned v);

// One raw data sector at `lba` (header address lba + 150).
std::vector<uint8_t> mode1_sector(uint32_t lba, const uint8_t* user);        // 2,048 bytes
std::vector<uint8_t> mode2_form1_sector(uint32_t lba, const uint8_t* user);  // 2,048 bytes
std::vector<uint8_t> mode2_form2_sector(uint32_t lba, const uint8_t* user);  // 2,324 bytes
// A cooked image made into raw sectors of the given mode (1 or 2, form 1).
std::vector<uint8_t> cooked_to_raw(const std::vector<uint8_t>& cooked, int mode);
// Pseudo-random CD-DA: 588 stereo 16-bit frames per sector.
std::vector<uint8_t> cdda(uint32_t sectors, uint32_t seed);
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

// Runs genisoimage over `files` (relative path, content) and returns the
// cooked image; the folder `work` is used for the tree and the output.
std::vector<uint8_t> genisoimage(const std::string& work, const std::string& volume_id,
                                 const std::vector<std::pair<std::string, std::string>>& files);

// Position of `needle` in `hay`, or -1.
long find_bytes(const std::vector<uint8_t>& hay, const std::string& needle);

}  // namespace discfix
