#include "tests/core/memory_test_support.h"

#include <ostream>

#include "core/code_tracking.h"
#include "core/dispatch.h"
#include "core/kernel_bless.h"
#include "core/ls_shadow.h"
#include "core/psx_bios_backend.h"
#include "debug/fntrace.h"

std::ostream& operator<<(std::ostream& os, const FakeCall& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s(0x%08X, 0x%08X, mask 0x%08X)", c.fn.c_str(), c.addr, c.value, c.mask);
  return os << buf;
}

namespace fake_dev {
namespace {
std::vector<FakeCall> s_calls;

void note(const char* fn, uint32_t a = 0, uint32_t v = 0, uint32_t m = 0) { s_calls.push_back({fn, a, v, m}); }

const MemoryIoPorts kPorts = {
    [](uint32_t a) -> uint32_t { note("sio_read", a); return sio(a); },
    [](uint32_t a, uint32_t v) { note("sio_write", a, v); },
    [](uint32_t c) { note("sio_tick", c); },
    []() -> int { note("sio_hold7"); return hold_bit7; },
    [](uint32_t o, uint32_t n) { note("sio_handoff", o, n); },
    [](uint32_t a) -> uint32_t { note("dma_read", a); return kDmaValue; },
    [](uint32_t a, uint32_t v) { note("dma_write", a, v); },
    [](uint32_t a, uint32_t v, uint32_t m) { note("dma_write_masked", a, v, m); },
    [](uint32_t a) -> uint32_t { note("timers_read", a); return timers(a); },
    [](uint32_t a, uint32_t v) { note("timers_write", a, v); },
    [](uint32_t a) -> uint32_t { note("cdrom_read", a); return cdrom(a); },
    [](uint32_t a, uint32_t v) { note("cdrom_write", a, v); },
    []() -> uint32_t { note("gpuread"); return kGpuRead; },
    []() -> uint32_t { note("gpustat"); return kGpuStat; },
    [](uint32_t a) { note("gp0_source", a); },
    [](uint32_t v) { note("gp0", 0, v); },
    [](uint32_t v) { note("gp1", 0, v); },
    [](uint32_t a) -> uint32_t { note("mdec_read", a); return kMdecValue; },
    [](uint32_t a, uint32_t v) { note("mdec_write", a, v); },
    [](uint32_t a) -> uint32_t { note("spu_read", a); return spu(a); },
    [](uint32_t a, uint32_t v) { note("spu_write", a, v); },
};
}  // namespace

int hold_bit7 = 0;
std::vector<FakeCall>& calls() { return s_calls; }
const MemoryIoPorts* ports() { return &kPorts; }
}  // namespace fake_dev

std::vector<uint8_t> test_bios_image() {
  std::vector<uint8_t> img(PSX_BIOS_ROM_SIZE, 0);
  const uint8_t first[4] = {0x13, 0x00, 0x08, 0x3C};
  const uint8_t last[4] = {0x44, 0x33, 0x22, 0x11};
  std::copy(first, first + 4, img.begin());
  std::copy(last, last + 4, img.end() - 4);
  return img;
}

void BusTest::init_with(const std::vector<uint8_t>& image) {
  const std::string path = dir_.file("bios.bin");
  ASSERT_TRUE(kestrom_write_file(path, image));
  memory_init(path.c_str());
}

void BusTest::SetUp() {
  mod_memory_used = 0;
  mod_gpu_dma_memory_used = 0;
  cache_ctrl = 0;
  memory_set_sr_ptr(nullptr);
  g_ls_mode = 0;
  g_debug_last_store_pc = 0;
  g_text_image_lo = 0x10000;
  g_overlay_region_floor = 0x98000;
  dirty_ram_register_text_image(0, nullptr, 0);
  text_ref_image = nullptr;
  psx_bios_image = {};
  psx_bios_kernel_bodies = nullptr;
  psx_bios_kernel_body_count = 0;
  fntrace_set_game_range(0, 0);
  init_with(test_bios_image());
  fake_dev::calls().clear();
  fake_dev::hold_bit7 = 0;
  memory_set_io_ports(fake_dev::ports());
}

void BusTest::TearDown() {
  memory_set_io_ports(nullptr);
  memory_set_sr_ptr(nullptr);
  text_ref_image = nullptr;
  psx_bios_kernel_bodies = nullptr;
  psx_bios_kernel_body_count = 0;
}
