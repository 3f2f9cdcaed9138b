#include "core/psx_bios_backend.h"

#include <cstring>

#include "core/bios_hle.h"
#include "core/dispatch.h"
#include "disc/crc32.h"
#include "disc/psx_sha256.h"

const PsxBiosBackend* psx_bios_registry[] = {&OpenBIOS_psx_bios_backend};
const uint32_t psx_bios_registry_count = sizeof psx_bios_registry / sizeof psx_bios_registry[0];

// Nothing is active until start-up activates a backend: an empty descriptor
// and no kernel rows.
const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
const PsxKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;

// The backend without a translated unit as it describes the image it was
// given; it takes that backend's place in the registry.
static PsxBiosImage s_given_image;
static PsxBiosBackend s_given_backend;

static bool has_image(const PsxBiosBackend* b) { return b != nullptr && b->image != nullptr; }

const PsxBiosBackend* psx_bios_find(const char* image_id) {
  if (image_id == nullptr) return nullptr;
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (has_image(b) && b->image->image_id && std::strcmp(b->image->image_id, image_id) == 0) return b;
  }
  return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (has_image(b) && b->image->bundled) return b;
  }
  return nullptr;
}

// The backend without a translated unit runs any image the user picks, so a
// BIOS can always be chosen.
int psx_bios_has_selectable(void) { return 1; }

int psx_bios_activate(const PsxBiosBackend* backend) {
  if (!has_image(backend)) return 0;
  psx_bios_active = backend;
  psx_bios_image = *backend->image;
  psx_bios_kernel_bodies = backend->kernel_bodies;
  psx_bios_kernel_body_count = backend->kernel_body_count;
  psx_bios_hle_configure(0, 0);
  return 1;
}

// No content hash: built without a translated BIOS unit.
static bool describes_given_image(const PsxBiosBackend* b) {
  if (b == &s_given_backend) return true;
  return has_image(b) && (b->image->sha256 == nullptr || b->image->sha256[0] == '\0');
}

int psx_bios_runs_given_images(const PsxBiosBackend* backend) { return describes_given_image(backend) ? 1 : 0; }

// The 32-bit sum of the image's little-endian words, as the bus sums the
// loaded ROM.
static uint32_t word_sum(const uint8_t* p, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    sum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
  }
  return sum;
}

static void sha256_hex(const void* data, size_t size, char out[65]) {
  static const char kHex[] = "0123456789abcdef";
  uint8_t digest[32];
  psx_sha256_compute(data, size, digest);
  for (int i = 0; i < 32; i++) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[64] = '\0';
}

int psx_bios_describe_image(const void* data, size_t size) {
  if (data == nullptr || size != PSX_BIOS_IMAGE_SIZE) return 0;
  uint32_t slot = psx_bios_registry_count;
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    if (describes_given_image(psx_bios_registry[i])) {
      slot = i;
      break;
    }
  }
  if (slot == psx_bios_registry_count) return 0;

  const PsxBiosBackend* base = psx_bios_registry[slot];
  if (base != &s_given_backend) {
    s_given_backend = *base;
    s_given_image = *base->image;
  }
  sha256_hex(data, size, s_given_backend.sha256);
  s_given_image.size = PSX_BIOS_IMAGE_SIZE;
  s_given_image.crc32 = crc32_compute(data, size);
  s_given_image.image_wordsum = word_sum(static_cast<const uint8_t*>(data), size);
  s_given_image.sha256 = s_given_backend.sha256;
  s_given_backend.image = &s_given_image;
  s_given_backend.kernel_bodies = nullptr;
  s_given_backend.kernel_body_count = 0;
  psx_bios_registry[slot] = &s_given_backend;

  if (psx_bios_active == base || psx_bios_active == &s_given_backend) {
    psx_bios_active = &s_given_backend;
    psx_bios_image = s_given_image;
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
  }
  return 1;
}
