#include "host/boot_state.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gpu_vram_dirty.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kScratchBytes = 1024;
constexpr uint32_t kVramBytes = 1024 * 512 * 2;
constexpr uint32_t kTimerBytes = 48;
constexpr uint32_t kCompressMin = 256;

// ---- little-endian fields ----------------------------------------------------

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

// ---- devices that own their sections -----------------------------------------

struct DeviceSection {
  uint32_t id;
  uint32_t (*bytes)(void);
  void (*write)(uint8_t* buf);
  int (*read)(const uint8_t* buf, uint32_t size);
};

uint32_t mdec_bytes32(void) { return static_cast<uint32_t>(mdec_snapshot_bytes()); }
void gpu_write_void(uint8_t* b) { gpu_snapshot_write(b); }
void sio_write_void(uint8_t* b) { sio_snapshot_write(b); }

const DeviceSection kDevices[] = {
    {7, gpu_snapshot_bytes, gpu_write_void, gpu_snapshot_read},
    {9, spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read},
    {11, cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_read},
    {12, dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_read},
    {13, sio_snapshot_bytes, sio_write_void, sio_snapshot_read},
    {15, mdec_bytes32, mdec_snapshot_write, mdec_snapshot_read},
};

const DeviceSection* device_for(uint32_t id) {
  for (const DeviceSection& d : kDevices)
    if (d.id == id) return &d;
  return nullptr;
}

// ---- video-memory mirror and boot capture ------------------------------------

std::vector<uint16_t> s_vram_mirror;
bool s_mirror_valid = false;
uint32_t s_last_dirty_rows = 512;
bool s_last_incremental = false;
std::string s_capture_path;
uint32_t s_capture_bios = 0;
uint32_t s_capture_entry = 0;

// ---- the writer -------------------------------------------------------------

struct Sink {
  FILE* file = nullptr;
  uint8_t* data = nullptr;
  size_t used = 0;
  size_t cap = 0;
  bool raw = false;

  bool put(const void* bytes, size_t n) {
    if (file) return n == 0 || std::fwrite(bytes, 1, n, file) == n;
    if (used + n < used) return false;
    if (used + n > cap) {
      size_t grown = cap ? cap : 256 * 1024;
      while (grown < used + n) {
        if (grown > SIZE_MAX / 2) return false;
        grown *= 2;
      }
      uint8_t* p = static_cast<uint8_t*>(std::realloc(data, grown));
      if (!p) return false;
      data = p;
      cap = grown;
    }
    if (n) std::memcpy(data + used, bytes, n);
    used += n;
    return true;
  }
};

bool emit(Sink& s, uint32_t id, const uint8_t* payload, size_t len) {
  uint8_t head[16];
  if (!s.raw && len >= kCompressMin && len <= 0xFFFFFFFFu) {
    const uLong bound = compressBound(static_cast<uLong>(len));
    std::vector<uint8_t> scratch;
    bool ok = true;
    try {
      scratch.resize(bound + 4);
    } catch (...) {
      ok = false;
    }
    uLongf out_len = bound;
    if (ok && compress2(scratch.data() + 4, &out_len, payload, static_cast<uLong>(len), 1) == Z_OK) {
      put32(scratch.data(), static_cast<uint32_t>(len));
      put32(head, id);
      put32(head + 4, 1);
      put64(head + 8, out_len + 4);
      return s.put(head, 16) && s.put(scratch.data(), out_len + 4);
    }
  }
  put32(head, id);
  put32(head + 4, 0);
  put64(head + 8, len);
  return s.put(head, 16) && s.put(payload, len);
}

void vram_section(Sink& s, std::vector<uint16_t>& out) {
  const uint16_t* cpu_copy = gpu_get_vram();
  if (!s.raw || !gpu_vram_dirty_tracking() || !cpu_copy) {
    out.assign(1024 * 512, 0);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    if (s.raw && gpu_vram_dirty_tracking()) {
      s_vram_mirror = out;
      s_mirror_valid = true;
    }
    s_last_dirty_rows = 512;
    s_last_incremental = false;
    return;
  }
  const int n = gpu_vram_dirty_row_count();
  s_last_dirty_rows = static_cast<uint32_t>(n);
  if (!s_mirror_valid || n > 511 || s_vram_mirror.size() != 1024 * 512) {
    s_vram_mirror.assign(cpu_copy, cpu_copy + 1024 * 512);
    s_mirror_valid = true;
    s_last_incremental = false;
  } else {
    const uint64_t* mask = gpu_vram_dirty_mask();
    for (int r = 0; r < 512; ++r)
      if (mask[r / 64] >> (r % 64) & 1) std::memcpy(&s_vram_mirror[r * 1024], cpu_copy + r * 1024, 2048);
    s_last_incremental = true;
  }
  if (gpu_vram_dirty_verify_enabled()) {
    std::vector<uint16_t> check(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, check.data());
    if (check != s_vram_mirror) {
      std::fprintf(stderr, "kestrom: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full mirror\n",
                   s_last_dirty_rows, s_last_incremental ? 1 : 0);
      s_vram_mirror = check;
      s_last_dirty_rows = 512;
      s_last_incremental = false;
    }
  }
  gpu_vram_dirty_clear();
  out = s_vram_mirror;
}

bool write_image(Sink& s, const CPUState* cpu, uint32_t bios, uint32_t entry) {
  if (!cpu) return false;
  psx_devices_catch_up_skipped_syncs();
  uint8_t header[36];
  const uint32_t words[9] = {kBootStateMagic, kBootStateVersion, bios, entry, kBootStateCodegenHash,
                             kBootStateAbiTag, kBootStateCodegenVersion, kBootStateSections, 0};
  for (int i = 0; i < 9; ++i) put32(header + 4 * i, words[i]);
  if (!s.put(header, sizeof header)) return false;

  uint8_t cpu_bytes[PSX_CPU_SECTION_BYTES];
  psx_cpu_section_write(cpu, cpu_bytes);
  if (!emit(s, 1, cpu_bytes, sizeof cpu_bytes)) return false;
  const uint8_t* ram = memory_get_ram_ptr();
  const uint8_t* scratch = memory_get_scratchpad_ptr();
  if (!ram || !scratch || !emit(s, 2, ram, kRamBytes) || !emit(s, 3, scratch, kScratchBytes)) return false;
  uint8_t irq[PSX_IRQ_SECTION_BYTES];
  interrupts_section_write(irq);
  if (!emit(s, 4, irq, sizeof irq)) return false;

  uint16_t count[3], target[3];
  uint32_t mode[3], latch[3], frac[3];
  timers_get_snapshot(count, mode, target, latch, frac);
  uint8_t timers[kTimerBytes];
  for (int i = 0; i < 3; ++i) {
    put16(timers + 2 * i, count[i]);
    put32(timers + 6 + 4 * i, mode[i]);
    put16(timers + 18 + 2 * i, target[i]);
    put32(timers + 24 + 4 * i, latch[i]);
    put32(timers + 36 + 4 * i, frac[i]);
  }
  if (!emit(s, 5, timers, sizeof timers)) return false;

  // The pending cycle batch is committed first, so every section describes
  // one instant.
  psx_cyc_batch_flush();
  uint8_t cycles[8];
  put64(cycles, psx_cycle_count);
  if (!emit(s, 6, cycles, sizeof cycles)) return false;

  auto device = [&](const DeviceSection& d) {
    const uint32_t n = d.bytes();
    std::vector<uint8_t> buf(n ? n : 1, 0);
    d.write(buf.data());
    return emit(s, d.id, buf.data(), n);
  };
  if (!device(kDevices[0])) return false;  // GPU
  std::vector<uint16_t> vram;
  vram_section(s, vram);
  if (!emit(s, 8, reinterpret_cast<const uint8_t*>(vram.data()), kVramBytes)) return false;
  if (!device(kDevices[1])) return false;  // SPU registers
  const uint8_t* spu_ram = spu_get_ram_ptr();
  const uint32_t spu_ram_bytes = spu_get_ram_bytes();
  if ((!spu_ram && spu_ram_bytes) || !emit(s, 10, spu_ram, spu_ram_bytes)) return false;
  for (int i = 2; i < 6; ++i)
    if (!device(kDevices[i])) return false;  // CD-ROM, DMA, serial port, MDEC

  uint8_t icache[PSX_ICACHE_SECTION_BYTES];
  psx_icache_section_write(icache);
  if (!emit(s, 16, icache, sizeof icache)) return false;
  const uint32_t n = dirty_ram_get_bitmap_word_count();
  std::vector<uint8_t> bitmap(4 * n);
  for (uint32_t i = 0; i < n; ++i) put32(&bitmap[4 * i], dirty_ram_get_bitmap_word(i));
  return emit(s, 14, bitmap.data(), bitmap.size());
}

int save_buffer(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_len, bool raw,
                size_t initial) {
  if (!out || !out_len) return 0;
  *out = nullptr;
  *out_len = 0;
  Sink s;
  s.raw = raw;
  s.data = static_cast<uint8_t*>(std::malloc(initial));
  s.cap = s.data ? initial : 0;
  if (!write_image(s, cpu, bios, entry)) {
    std::free(s.data);
    return 0;
  }
  *out = s.data;
  *out_len = s.used;
  return 1;
}

// ---- the reader -------------------------------------------------------------

struct Record {
  uint32_t id;
  const uint8_t* data;
  size_t len;
  std::vector<uint8_t> inflated;
};

struct Timing {
  double inflate = 0, ram = 0, vram = 0, spuram = 0, other = 0;
};

double now_ms() { return static_cast<double>(plat_monotonic_ns()) / 1e6; }

// Walks and inflates every record and checks each fixed size, applying nothing.
bool decode_records(const uint8_t* image, size_t len, std::vector<Record>* records, Timing* t) {
  const uint32_t version = get32(image + 4);
  const uint32_t count = get32(image + 28);
  size_t pos = 36;
  uint32_t present = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (len - pos < 16) return false;
    Record r;
    r.id = get32(image + pos);
    const uint32_t flag = get32(image + pos + 4);
    const uint64_t length = get64(image + pos + 8);
    pos += 16;
    if (length > kBootStateMaxBytes || length > len - pos) return false;
    if (version > 3 && flag == 1) {
      if (length < 4) return false;
      const uint32_t raw = get32(image + pos);
      if (raw < 1 || raw > kBootStateMaxBytes) return false;
      const double t0 = now_ms();
      r.inflated.resize(raw);
      uLongf out_len = raw;
      if (uncompress(r.inflated.data(), &out_len, image + pos + 4, static_cast<uLong>(length - 4)) != Z_OK ||
          out_len != raw)
        return false;
      t->inflate += now_ms() - t0;
      r.data = r.inflated.data();
      r.len = raw;
    } else if (flag == 0) {
      r.data = image + pos;
      r.len = static_cast<size_t>(length);
    } else {
      return false;
    }
    pos += static_cast<size_t>(length);
    const uint32_t id = r.id;
    const size_t n = r.len;
    bool size_ok = true;
    switch (id) {
      case 1: size_ok = n == PSX_CPU_SECTION_BYTES; break;
      case 2: size_ok = n == kRamBytes; break;
      case 3: size_ok = n == kScratchBytes; break;
      case 4: size_ok = n == PSX_IRQ_SECTION_BYTES || n == PSX_IRQ_SECTION_BYTES_OLD; break;
      case 5: size_ok = n == kTimerBytes; break;
      case 6: size_ok = n == 8; break;
      case 8: size_ok = n == kVramBytes; break;
      case 10: size_ok = n == spu_get_ram_bytes(); break;
      case 14: size_ok = n % 4 == 0; break;
      case 16: size_ok = n == PSX_ICACHE_SECTION_BYTES; break;
      default:
        if (const DeviceSection* d = device_for(id)) size_ok = n == d->bytes();
        break;
    }
    if (!size_ok) return false;
    if (id <= 31) present |= 1u << id;
    records->push_back(std::move(r));
  }
  const uint32_t required = 0xFFFEu;  // ids 1..15
  return (present & required) == required;
}

// Applies one decoded record. false when a device refuses its section.
bool apply_record(const Record& r, CPUState* cpu, Timing* t) {
  const double t0 = now_ms();
  bool ok = true;
  double* bucket = &t->other;
  switch (r.id) {
    case 1:
      ok = psx_cpu_section_read(cpu, r.data, r.len) != 0;
      break;
    case 2:
      std::memcpy(memory_get_ram_ptr(), r.data, kRamBytes);
      psx_kernel_bless_note_range(0, kRamBytes);
      bucket = &t->ram;
      break;
    case 3:
      std::memcpy(memory_get_scratchpad_ptr(), r.data, kScratchBytes);
      break;
    case 4:
      ok = interrupts_section_read(r.data, r.len) != 0;
      break;
    case 5: {
      uint16_t count[3], target[3];
      uint32_t mode[3], latch[3], frac[3];
      for (int i = 0; i < 3; ++i) {
        count[i] = get16(r.data + 2 * i);
        mode[i] = get32(r.data + 6 + 4 * i);
        target[i] = get16(r.data + 18 + 2 * i);
        latch[i] = get32(r.data + 24 + 4 * i);
        frac[i] = get32(r.data + 36 + 4 * i);
      }
      ok = timers_set_snapshot(count, mode, target, latch, frac) != 0;
      break;
    }
    case 6:
      psx_cycle_count = get64(r.data);
      break;
    case 8: {
      std::vector<uint16_t> vram(1024 * 512);
      std::memcpy(vram.data(), r.data, kVramBytes);
      gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
      if (gpu_vram_dirty_tracking()) {
        s_vram_mirror = std::move(vram);
        s_mirror_valid = true;
        gpu_vram_dirty_clear();
      } else {
        s_mirror_valid = false;
      }
      bucket = &t->vram;
      break;
    }
    case 10:
      ok = spu_ram_section_read(r.data, static_cast<uint32_t>(r.len)) != 0;
      bucket = &t->spuram;
      break;
    case 14: {
      std::vector<uint32_t> words(r.len / 4);
      for (size_t i = 0; i < words.size(); ++i) words[i] = get32(r.data + 4 * i);
      dirty_ram_set_bitmap_words(words.data(), static_cast<uint32_t>(words.size()));
      break;
    }
    case 16:
      ok = psx_icache_section_read(r.data, r.len) != 0;
      break;
    default:
      if (const DeviceSection* d = device_for(r.id)) ok = d->read(r.data, static_cast<uint32_t>(r.len)) != 0;
      break;
  }
  *bucket += now_ms() - t0;
  return ok;
}

void add_reason(char* reason, size_t cap, const char* text) {
  if (!reason || cap == 0) return;
  size_t used = std::strlen(reason);
  if (used > 0) {
    if (used + 1 >= cap) return;
    reason[used++] = ',';
    reason[used] = '\0';
  }
  std::snprintf(reason + used, cap - used, "%s", text);
}

}  // namespace

int boot_state_save(const CPUState* cpu, uint32_t bios, uint32_t entry, const char* path) {
  if (!path || !*path) return 0;
  uint8_t* data = nullptr;
  size_t len = 0;
  if (!save_buffer(cpu, bios, entry, &data, &len, false, 2u << 20)) return 0;
  std::string error;
  const bool ok = KestromV4::replace_file(path, std::string_view(reinterpret_cast<const char*>(data), len), &error);
  std::free(data);
  return ok ? 1 : 0;
}

int boot_state_save_buffer(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_len) {
  return save_buffer(cpu, bios, entry, out, out_len, false, 2u << 20);
}

int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_len) {
  return save_buffer(cpu, bios, entry, out, out_len, true, 5u << 20);
}

int boot_state_check_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, char* reason,
                            size_t cap) {
  if (reason && cap) reason[0] = '\0';
  if (!image || len < 36) {
    add_reason(reason, cap, "missing_or_truncated");
    return 0;
  }
  if (len > kBootStateMaxBytes) {
    add_reason(reason, cap, "too_large");
    return 0;
  }
  bool ok = true;
  char one[96];
  auto test = [&](bool pass, const char* fmt, auto... args) {
    if (pass) return;
    ok = false;
    std::snprintf(one, sizeof one, fmt, args...);
    add_reason(reason, cap, one);
  };
  const uint32_t magic = get32(image), version = get32(image + 4);
  test(magic == kBootStateMagic, "magic=%08X(want %08X)", magic, kBootStateMagic);
  test(version >= kBootStateVersion && version <= kBootStateVersion, "version=%u(want %u..%u)", version,
       kBootStateVersion, kBootStateVersion);
  test(get32(image + 8) == bios, "bios=%08X(want %08X)", get32(image + 8), bios);
  test(get32(image + 12) == entry, "entry=%08X(want %08X)", get32(image + 12), entry);
  test(get32(image + 16) == kBootStateCodegenHash, "codegen_hash=%08X(want %08X)", get32(image + 16),
       kBootStateCodegenHash);
  test(get32(image + 20) == kBootStateAbiTag, "abi_tag=%d(want %d)", static_cast<int>(get32(image + 20)),
       static_cast<int>(kBootStateAbiTag));
  test(get32(image + 24) == kBootStateCodegenVersion, "codegen_ver=%u(want %u)", get32(image + 24),
       kBootStateCodegenVersion);
  return ok ? 1 : 0;
}

int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu) {
  const double start = now_ms();
  char reason[256];
  if (!boot_state_check_buffer(image, len, bios, entry, reason, sizeof reason)) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
    return 0;
  }
  if (!cpu) return 0;
  Timing t;
  std::vector<Record> records;
  if (!decode_records(image, len, &records, &t)) return 0;

  // A device may still refuse its section's contents: keep the machine as it
  // was so such a refusal can be undone.
  uint8_t* backup = nullptr;
  size_t backup_len = 0;
  if (!boot_state_save_buffer_raw(cpu, bios, entry, &backup, &backup_len)) return 0;
  bool ok = true;
  for (const Record& r : records) {
    if (!apply_record(r, cpu, &t)) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    std::vector<Record> previous;
    Timing unused;
    if (decode_records(backup, backup_len, &previous, &unused))
      for (const Record& r : previous) apply_record(r, cpu, &unused);
    std::free(backup);
    return 0;
  }
  std::free(backup);
  overlay_watch_invalidate_after_ram_restore();
  std::fprintf(stderr,
               "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
               "apply_other=%.1f total=%.1f ms (file=%zu)\n",
               t.inflate, t.ram, t.vram, t.spuram, t.other, now_ms() - start, len);
  return 1;
}

int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path ? path : "(null)");
    return 0;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 36 || static_cast<unsigned long>(size) > kBootStateMaxBytes) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", size, path);
    std::fclose(f);
    return 0;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  const bool read = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  if (!read) return 0;
  return boot_state_load_buffer(data.data(), data.size(), bios, entry, cpu);
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_incremental ? 1 : 0; }

void boot_state_vram_mirror_reset(void) {
  s_mirror_valid = false;
  s_last_dirty_rows = 512;
  s_last_incremental = false;
}

void boot_state_set_capture(const char* path, uint32_t bios, uint32_t entry) {
  s_capture_path = path ? std::string(path).substr(0, 511) : std::string();
  s_capture_bios = bios;
  s_capture_entry = entry;
}

void boot_state_trigger_capture(const CPUState* cpu) {
  if (s_capture_path.empty()) return;
  const std::string path = s_capture_path;
  s_capture_path.clear();
  boot_state_save(cpu, s_capture_bios, s_capture_entry, path.c_str());
}
