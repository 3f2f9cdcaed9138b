#pragma once
// Drives the CD-ROM controller the way the guest and the device scheduler
// do: register writes and reads, the clock moved in steps no longer than the
// controller's next event (so every event lands on its own cycle), and small
// raw disc images with known contents.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace cdtest {

// Clock to 0, I_STAT and I_MASK to 0.
void reset_clock();
uint64_t clock();
// Moves the clock by n cycles, servicing the controller at every event.
void run(uint64_t n);
// Runs until the interrupt flag is non-zero; returns the cycles it took
// (limit + 1 when it never came).
uint64_t run_until_irq(uint64_t limit);

void reg_write(uint32_t reg, uint32_t index, uint8_t value);
uint8_t reg_read(uint32_t reg, uint32_t index);
// Pushes the parameters and writes the command byte.
void command(uint8_t cmd, const std::vector<uint8_t>& params = {});
// The interrupt type in the flag register (0 = none).
int irq();
// Reads response bytes while the status register says some remain.
std::vector<uint8_t> response();
// Acknowledges every interrupt bit.
void ack();
// Command, its first interrupt and response, acknowledged.
std::vector<uint8_t> exchange(uint8_t cmd, const std::vector<uint8_t>& params = {}, int* irq_out = nullptr);
bool cdrom_irq_raised();  // I_STAT bit 2
// Setloc's three BCD parameters for an LBA (disc time LBA + 150).
std::vector<uint8_t> setloc_params(int32_t lba);
// Setloc to lba, Setmode, ReadN, each acknowledged; returns ReadN's first
// response and stores its interrupt type through irq_out.
std::vector<uint8_t> start_read(int32_t lba, uint8_t mode, int* irq_out = nullptr);
// Reads the current sector's remaining bytes through the data register.
std::vector<uint8_t> drain_data();

// The user bytes of the generated data images: byte i of sector lba.
uint8_t user_byte(uint32_t lba, uint32_t i);
// A raw (2,352-byte sector) image of `sectors` Mode 2 Form 1 sectors.
std::string write_raw_image(const TempDir& dir, uint32_t sectors, const std::string& name = "disc.bin");
// The same contents as a cooked (2,048-byte sector) image.
std::string write_cooked_image(const TempDir& dir, uint32_t sectors, const std::string& name = "disc.iso");

}  // namespace cdtest

namespace cdtest {

// What the controller handed to the SPU's CD input (the harness installs a
// capture in the controller's device ports at start-up), and the disc-patch
// stand-in:
// while patch_lba >= 0, user byte 0 of that sector reads as 0xEE.
struct AudioCapture {
  std::vector<int16_t> frames;  // interleaved left, right
  std::vector<int> pushes;      // frame count of each push
  int resets = 0;
};
extern AudioCapture g_audio;
extern int64_t g_patch_lba;
// What the controller's "CD-ROM DMA running" question answers. A machine
// built with machine_assemble (the guest test's) has the real devices again.
extern bool g_dma_active;

}  // namespace cdtest
