// The BIOS backend registry, activation, the description of a given image by
// the backend that has no translated unit, and the inert debug interpreter.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bios_hle.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "core/stub_interpreter.h"
#include "tests/support/fixtures.h"

namespace {

// A 512 KiB image with three non-zero words: word 0 = 0x3C080013, word
// 0x100 = 0x0000FFFF and the last word = 0x11223344 (word sum 0x4D2B3356).
std::vector<uint8_t> sample_image(uint8_t tweak = 0) {  // tweak: byte 0x1000
  // The zero fill lets the word sum be worked out by hand: 0x3C080013 + 0x0000FFFF = 0x3C090012,
  // and adding 0x11223344 gives 0x4D2B3356.
  std::vector<uint8_t> img(PSX_BIOS_IMAGE_SIZE, 0);
  // Stores a word lowest byte first, so 0x3C080013 becomes the bytes 13 00 08 3C.
  auto put = [&](size_t off, uint32_t w) {
    for (int i = 0; i < 4; i++) img[off + i] = uint8_t(w >> (8 * i));
  };
  put(0, 0x3C080013u);
  put(0x400, 0x0000FFFFu);
  put(img.size() - 4, 0x11223344u);
  // Offset 0x1000 is a multiple of four, so this is the low byte of its word and raises the word
  // sum by exactly tweak.
  img[0x1000] = tweak;
  return img;
}

// Gets a reference digest from the system tool, independent of the code under test. The tool
// prints 64 hex digits before the file name, so reading at most 64 bytes drops the name. If the
// tool can't run, the result is shorter than 64, which the caller must check.
std::string sha256sum_of(const std::string& path) {
  std::string cmd = "sha256sum '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  const size_t n = std::fread(buf, 1, 64, p);
  pclose(p);
  return std::string(buf, n);
}

uint32_t zlib_crc(const std::vector<uint8_t>& img) {
  return uint32_t(crc32(0L, img.data(), uInt(img.size())));
}

// Its id and CRC are easy to recognise, so the activation test can tell a copied descriptor from
// the shipped one.
const PsxBiosImage kOtherImage = {0, 0, 0, 0, 0, 524288, 0x1234, 0, "", "OTHER", 1};
void no_dispatch(CPUState*, uint32_t) {}
void no_dispatch_call(CPUState*, uint32_t, uint32_t) {}
const PsxBiosBackend kOther = {&kOtherImage, no_dispatch, no_dispatch_call, nullptr, 0, "", "OTHER"};
// A backend that exists but has no descriptor to copy: the second refusal case, besides a null
// backend.
const PsxBiosBackend kNoImage = {nullptr, no_dispatch, no_dispatch_call, nullptr, 0, "", "NONE"};

TEST(BiosRegistry, HoldsTheOneShippedBackend) {
  ASSERT_EQ(psx_bios_registry_count, 1u);
  const PsxBiosBackend* b = psx_bios_find("OPENBIOS");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, psx_bios_registry[0]);
  EXPECT_STREQ(b->image->image_id, "OPENBIOS");
  EXPECT_EQ(b->image->size, 524288u);
  EXPECT_EQ(b->image->bundled, 1u);
  EXPECT_EQ(b->image->shell_entry_phys, 0x30000u);
  EXPECT_EQ(b->image->deliver_event_ret, 0u);
  EXPECT_EQ(b->dispatch, &OpenBIOS_psx_dispatch);
  EXPECT_EQ(b->dispatch_call, &OpenBIOS_psx_dispatch_call);
  EXPECT_EQ(psx_bios_bundled(), b);
  EXPECT_EQ(psx_bios_has_selectable(), 1);
  // Null, an unknown id and an id in the wrong letter case give no match, so the lookup is exact.
  EXPECT_EQ(psx_bios_find(nullptr), nullptr);
  EXPECT_EQ(psx_bios_find("SCPH1001"), nullptr);
  EXPECT_EQ(psx_bios_find("openbios"), nullptr);
}

TEST(BiosRegistry, ActivationCopiesTheDescriptorAndRefusesNull) {
  // Something other than the shipped backend is made active first, so that the refused calls below
  // have a known state to preserve.
  ASSERT_EQ(psx_bios_activate(&kOther), 1);
  EXPECT_EQ(psx_bios_active, &kOther);
  EXPECT_STREQ(psx_bios_image.image_id, "OTHER");
  EXPECT_EQ(psx_bios_image.crc32, 0x1234u);

  EXPECT_EQ(psx_bios_activate(nullptr), 0);
  EXPECT_EQ(psx_bios_activate(&kNoImage), 0);
  EXPECT_EQ(psx_bios_active, &kOther);
  EXPECT_STREQ(psx_bios_image.image_id, "OTHER");

  // Going back to the registered backend also keeps later tests in this process from starting with
  // the test's own one active.
  const PsxBiosBackend* open = psx_bios_find("OPENBIOS");
  ASSERT_EQ(psx_bios_activate(open), 1);
  EXPECT_EQ(psx_bios_active, open);
  EXPECT_EQ(psx_bios_image.kbless_ram_lo, 0x500u);
  EXPECT_EQ(psx_bios_image.kbless_ram_hi, 0x4BA0u);
  EXPECT_EQ(psx_bios_image.kbless_rom_off, 0x1E4D4u);
  EXPECT_EQ(psx_bios_kernel_body_count, open->kernel_body_count);
}

TEST(BiosRegistry, UntranslatedBackendDescribesTheImageItIsGiven) {
  TempDir dir;
  const std::vector<uint8_t> img = sample_image();
  const std::string path = dir.file("openbios.bin");
  ASSERT_TRUE(kestrom_write_file(path, img));
  // The image goes through a file because both the external digest tool and memory_init take a
  // path.
  const std::string want_sha = sha256sum_of(path);
  ASSERT_EQ(want_sha.size(), 64u);

  // Activation has to come before the description, or the checks on the active descriptor below
  // would not show that it is refreshed.
  ASSERT_EQ(psx_bios_activate(psx_bios_find("OPENBIOS")), 1);
  ASSERT_EQ(psx_bios_describe_image(img.data(), img.size()), 1);
  const PsxBiosBackend* b = psx_bios_find("OPENBIOS");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(psx_bios_bundled(), b);
  const PsxBiosImage& d = *b->image;
  EXPECT_EQ(d.size, 524288u);
  EXPECT_EQ(d.crc32, zlib_crc(img));
  EXPECT_EQ(d.image_wordsum, 0x4D2B3356u);
  EXPECT_EQ(std::string(d.sha256), want_sha);
  EXPECT_EQ(std::string(b->sha256), want_sha);
  EXPECT_STREQ(d.image_id, "OPENBIOS");
  EXPECT_EQ(d.bundled, 1u);
  EXPECT_EQ(d.shell_entry_phys, 0x30000u);
  EXPECT_EQ(b->kernel_body_count, 0u);
  EXPECT_EQ(b->dispatch, &OpenBIOS_psx_dispatch);

  // It was active, so the active descriptor follows.
  EXPECT_EQ(psx_bios_active, b);
  EXPECT_EQ(psx_bios_image.crc32, d.crc32);
  EXPECT_STREQ(psx_bios_image.sha256, want_sha.c_str());

  // The loaded ROM sums to the described word sum.
  memory_init(path.c_str());
  EXPECT_EQ(memory_get_bios_checksum(), d.image_wordsum);

  // Another image replaces the description in place.
  const std::vector<uint8_t> img2 = sample_image(0x80);
  ASSERT_EQ(psx_bios_describe_image(img2.data(), img2.size()), 1);
  EXPECT_EQ(psx_bios_find("OPENBIOS"), b);
  EXPECT_EQ(b->image->crc32, zlib_crc(img2));
  // Only the tweaked byte differs between the images: 0x4D2B3356 + 0x80 = 0x4D2B33D6.
  EXPECT_EQ(b->image->image_wordsum, 0x4D2B3356u + 0x80u);  // byte 0x1000 = 0x80
  EXPECT_NE(std::string(b->image->sha256), want_sha);
}

TEST(BiosRegistry, OnlyWholeImagesAreDescribed) {
  const std::vector<uint8_t> img = sample_image();
  ASSERT_EQ(psx_bios_describe_image(img.data(), img.size()), 1);
  // Copied by value because the descriptor is rewritten in place; a pointer would compare the new
  // contents with themselves.
  const PsxBiosImage before = *psx_bios_find("OPENBIOS")->image;
  std::vector<uint8_t> big(img);
  big.push_back(0);
  // One byte short (524287) and one byte long (524289) are both refused, so the size must match
  // exactly.
  EXPECT_EQ(psx_bios_describe_image(img.data(), img.size() - 1), 0);
  EXPECT_EQ(psx_bios_describe_image(big.data(), big.size()), 0);
  EXPECT_EQ(psx_bios_describe_image(nullptr, img.size()), 0);
  EXPECT_EQ(psx_bios_find("OPENBIOS")->image->crc32, before.crc32);
  EXPECT_EQ(psx_bios_find("OPENBIOS")->image->image_wordsum, before.image_wordsum);
}

TEST(BiosRegistry, TranslatedBackendKeepsItsCompiledInDescriptor) {
  static const char kHash[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // Static storage keeps the descriptor and backend valid for as long as the registry slot may
  // point at them.
  static const PsxBiosImage kTranslated = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 524288, 0xCAFEF00Du, 0x1111u,
                                           kHash, "OPENBIOS", 1};
  static const PsxBiosBackend kTranslatedBackend = {&kTranslated, no_dispatch, no_dispatch_call, nullptr, 0,
                                                    "", "OPENBIOS"};
  // The registry is shared by the whole process, so the slot is put back at the end. The checks in
  // between are EXPECT, not ASSERT, because an ASSERT would return early and skip that restore.
  const PsxBiosBackend* saved = psx_bios_registry[0];
  psx_bios_registry[0] = &kTranslatedBackend;
  const std::vector<uint8_t> img = sample_image();
  EXPECT_EQ(psx_bios_describe_image(img.data(), img.size()), 0);
  EXPECT_EQ(psx_bios_registry[0], &kTranslatedBackend);
  EXPECT_EQ(kTranslated.crc32, 0xCAFEF00Du);
  EXPECT_EQ(psx_bios_find("OPENBIOS"), &kTranslatedBackend);
  psx_bios_registry[0] = saved;
}

TEST(DebugInterpreter, EveryCallDoesNothing) {
  interp_init();
  interp_break_clear_all();
  // Tracing is switched on before the counts are read, so the zeros below show that nothing is
  // recorded even when asked for.
  interp_trace_enable();
  EXPECT_EQ(interp_step(), 0);
  EXPECT_EQ(interp_run(), 0);
  EXPECT_EQ(interp_hit_breakpoint(), 0);
  // Adding is the one call that answers -1 rather than zero.
  EXPECT_EQ(interp_break_add(), -1);
  EXPECT_EQ(interp_break_remove(), 0);
  EXPECT_EQ(interp_trace_count(), 0u);
  EXPECT_EQ(interp_trace_get(), 0u);
}

}  // namespace
