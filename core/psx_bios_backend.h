#pragma once
// BIOS backends: what ties the generated BIOS unit to the image it was made
// from. Start-up activates one before anything runs.
#include <cstdint>

struct CPUState;

// Image descriptor; the field names are the keys the debug server reports.
struct PsxBiosImage {
  uint32_t kbless_ram_lo;      // start of the low-RAM kernel window
  uint32_t kbless_ram_hi;      // end of the window, exclusive
  uint32_t kbless_rom_off;     // ROM offset of the kernel's low-RAM code
  uint32_t shell_entry_phys;   // physical shell entry; 0 = boot skip unavailable
  uint32_t deliver_event_ret;  // 0 = call-level emulation unavailable
  uint32_t size;
  uint32_t crc32;
  uint32_t image_wordsum;
  const char* sha256;
  const char* image_id;
  uint32_t bundled;            // 1 when the image ships with the program
};

// A kernel function living in low RAM, entered at entry (rows sorted by entry).
struct PsxKernelBody {
  uint32_t entry;
  uint32_t start;
  uint32_t end;  // exclusive
};

struct PsxBiosBackend {
  const PsxBiosImage* image;
  void (*dispatch)(CPUState* ctx, uint32_t target);
  void (*dispatch_call)(CPUState* ctx, uint32_t target, uint32_t expected_return);
  const PsxKernelBody* kernel_bodies;
  uint32_t kernel_body_count;
  char sha256[65];
  const char* name;
};

// The active backend (null before activation), a copy of its descriptor and
// its kernel-body rows.
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

// Makes backend the active one (its descriptor copied, its kernel rows
// installed); 0 for a null backend or one without image, else 1.
int psx_bios_activate(const PsxBiosBackend* backend);
