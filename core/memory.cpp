// The guest memory bus: public accessors, address decode, the RAM store
// sequence, BIOS loading and the mod pools. I/O routing is in memory_io.cpp.
#include "core/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/data_shards.h"
#include "core/dma_context.h"
#include "core/env_switch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/kernel_bless.h"
#include "core/ls_shadow.h"
#include "core/memory_internal.h"
#include "debug/card_data_writes.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"

alignas(64) uint8_t ram[PSX_RAM_SIZE];
alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
alignas(64) uint8_t bios_rom[PSX_BIOS_ROM_SIZE];
alignas(64) uint8_t mod_memory[PSX_MOD_POOL_SIZE];
uint32_t mod_memory_used = 0;
alignas(64) uint8_t mod_gpu_dma_memory[PSX_MOD_POOL_SIZE];
uint32_t mod_gpu_dma_memory_used = 0;
uint8_t* g_psx_ram = nullptr;

uint32_t mem_ctrl[16];
uint32_t ram_size_reg = 0;
uint32_t cache_ctrl = 0;
uint32_t i_stat = 0;
uint32_t i_mask = 0;

uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_guest_store_count = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
uint64_t g_vblank_ack_count = 0;

D44WriteRecord g_d44_ring[PSX_D44_RING_SIZE];
uint64_t g_d44_seq = 0;

static uint32_t* sr_ptr = nullptr;
static uint32_t s_bios_checksum = 0;
static int s_ls_op_active = 0;
static int s_evcb_protect = -1;  // PSX_VOSK_CARD_EVCB_PROTECT, read once

namespace {

enum : uint32_t {
  kPhysMask = 0x1FFFFFFF,
  kRamWindowEnd = 0x800000,  // RAM and its three mirrors
  kLow24Mask = 0xFFFFFF,
  kGpuDmaPoolLow24 = 0xF00000,
  kUnmappedEnd = 0x1EFFFFFF,
  kExp1Base = 0x1F000000,
  kExp1Last = 0x7FFFFF,  // offset of the last byte of expansion region 1
  kScratchBase = 0x1F800000,
  kScratchLast = 0x1F8003FF,
  kBiosBase = 0x1FC00000,
  kBiosLast = 0x1FC7FFFF,
  kKseg2Base = 0xC0000000,
};

// BIOS and game store sites whose stores to the low boot words are dropped
// once the game runs: they would clobber words the game keeps there.
constexpr uint32_t kLowBootScratchEnd = 16;
constexpr uint32_t kBootScratchClearPc = 0xBFC10A00;
constexpr uint32_t kWord0StorePcs[] = {0x80012434, 0x800125AC, 0xBFC04E90, 0xBFC04EF0, 0xBFC05164,
                                       0xBFC0D634, 0xBFC3EEB4, 0xBFC405E4, 0xBFC40788, 0xBFC41C50};

// The BIOS store that re-arms an event control block's mode word.
constexpr uint32_t kEvcbRearmPc = 0xBFC117E4;
constexpr uint32_t kEvcbNoIntrMode = 0x2000;
constexpr uint32_t kEvcbCardClass = 0xF0000011;
constexpr uint32_t kEvcbDelivered = 0x4000;

inline int in_exception() { return psx_get_in_exception() != 0; }

// The whole access of W bytes at off lies in the used part of a pool.
template <unsigned W>
inline bool pool_holds(uint32_t used, uint32_t off) {
  return off < used && used - off > W - 1;
}

inline uint32_t ram_word(uint32_t off) { return psx_load_wrapped<4>(ram, off, PSX_RAM_MASK); }

// ---- RAM store sequence -------------------------------------------------

bool drop_low_boot_store(uint32_t offset) {
  uint32_t pc = g_debug_last_store_pc;
  if (offset < kLowBootScratchEnd && pc == kBootScratchClearPc) [[unlikely]] return fntrace_is_game_started() != 0;
  if (offset != 0) [[likely]] return false;
  for (uint32_t site : kWord0StorePcs) {
    if (pc == site) return fntrace_is_game_started() != 0;
  }
  return false;
}

// Keeps a delivered memory-card event in its delivered state: the BIOS would
// re-arm it with this store.
bool drop_evcb_rearm(uint32_t offset, uint32_t value) {
  if (g_debug_last_store_pc != kEvcbRearmPc || value != kEvcbNoIntrMode) [[likely]] return false;
  if (!psx_env_begins_with_1(s_evcb_protect, "PSX_VOSK_CARD_EVCB_PROTECT") || !fntrace_is_game_started()) {
    return false;
  }
  if (offset <= 3 || offset + 8 > PSX_RAM_MASK) return false;
  if (ram_word(offset - 4) != kEvcbCardClass || ram_word(offset) != kEvcbDelivered) return false;
  uint32_t spec = ram_word(offset + 4);
  bool card_spec = spec == 0x4 || spec == 0x8000 || spec == 0x100 || spec == 0x200 || spec == 0x2000;
  return card_spec && ram_word(offset + 8) == kEvcbNoIntrMode;
}

void d44_record(uint32_t offset, uint32_t value) {
  D44WriteRecord& r = g_d44_ring[g_d44_seq % PSX_D44_RING_SIZE];
  r.seq = g_d44_seq;
  r.new_value = value;
  r.old_value = ram_word(offset);
  r.store_pc = g_debug_last_store_pc;
  r.dma_depth = g_dma_exec_depth;
  r.dma_ch = int32_t(g_dma_cur_ch);
  r.dma_madr = g_dma_cur_madr;
  r.dma_bcr = g_dma_cur_bcr;
  r.frame = uint32_t(diag_frame_count());
  g_d44_seq++;
}

// The stored value differs from the reference text in at least one byte.
template <unsigned W>
bool differs_from_text(uint32_t offset, uint32_t value) {
  const uint8_t* ref = text_ref_image + (offset - text_ref_lo);
  for (unsigned i = 0; i < W; i++) {
    if (ref[i] != uint8_t(value >> (8 * i))) return true;
  }
  return false;
}

// A store into a page with executed-PC bits forgets them.
inline void forget_executed_page(uint32_t page) {
  if (!psx_page_bit_test(g_dirty_ram_exec_page_bitmap, page)) [[likely]] return;
  psx_page_bit_clear(g_dirty_ram_exec_page_bitmap, page);
  clear_page_pc_words(&g_dirty_ram_exec_pc_bitmap[page * PSX_PAGE_PC_WORDS]);
  g_dirty_ram_exec_known_end = 0;
  clear_page_pc_words(&g_dirty_ram_dispatch_pc_bitmap[page * PSX_PAGE_PC_WORDS]);
}

// Word stores that need one call each: the kernel area (dropped boot
// stores, dirty marks, kernel bless) and overlay-watched pages (a
// generation step and a hook call per store).
bool page_needs_word_stores(uint32_t offset) {
  return offset < PSX_KERNEL_AREA_END || psx_page_bit_test(overlay_watch_bitmap, offset >> PSX_RAM_PAGE_SHIFT);
}

// The store at offset needs nothing from ram_store_marked but the store
// itself: no feed armed, outside the kernel area, on a page with no watch,
// no executed-PC bits and no text reference, and not a word store the bus
// may drop or record.
template <unsigned W>
inline bool ram_store_is_plain(uint32_t offset) {
  if (W == 4 && (offset == PSX_D44_WATCH_OFFSET || g_debug_last_store_pc == kEvcbRearmPc)) return false;
  return !ram_store_feed_wanted(offset) && !page_needs_word_stores(offset) &&
         !psx_page_bit_test(g_dirty_ram_exec_page_bitmap, offset >> PSX_RAM_PAGE_SHIFT) &&
         (text_ref_image == nullptr || offset < text_ref_lo || offset + W > text_ref_hi);
}

template <unsigned W>
__attribute__((noinline)) void ram_store_marked(uint32_t offset, uint32_t value) {
  if constexpr (W == 4) {
    if (drop_low_boot_store(offset) || drop_evcb_rearm(offset, value)) [[unlikely]] return;
    if (offset == PSX_D44_WATCH_OFFSET) [[unlikely]] d44_record(offset, value);
  }

  if (__builtin_expect(g_ram_store_feeds_armed != 0, 0) && ram_store_feed_wanted(offset)) {
    const uint32_t old = psx_load_wrapped<W>(ram, offset, PSX_RAM_MASK);
    debug_server_trace_write_check(offset, old, value, W);
    uint32_t writer = g_debug_last_store_pc;
    if (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) writer = g_dma_initiator_pc;
    parity_trace_note_write(offset, W, writer);
    card_data_writes_check(offset, value, W);
  }

  const uint32_t page = offset >> PSX_RAM_PAGE_SHIFT;
  if (offset < PSX_KERNEL_AREA_END) {
    if (!psx_page_bit_test(dirty_ram_bitmap, page)) {
      psx_page_bit_set(dirty_ram_bitmap, page);
      g_dirty_ram_code_gen++;
    }
    kbless_note_write(offset);
  }
  if (text_ref_image != nullptr && offset >= text_ref_lo && offset + W <= text_ref_hi &&
      differs_from_text<W>(offset, value)) {
    psx_page_bit_set(text_modified_bitmap, page);
  }
  forget_executed_page(page);
  if (psx_page_bit_test(overlay_watch_bitmap, page)) [[unlikely]] {
    overlay_page_gen[page]++;
    if (g_exec_hooks.overlay_code_write != nullptr) g_exec_hooks.overlay_code_write(offset, W);
  }
  psx_store_wrapped<W>(ram, offset, PSX_RAM_MASK, value);
}

// Most stores are plain: checked first, they need no stack frame.
template <unsigned W>
inline void ram_store(uint32_t addr, uint32_t value) {
  const uint32_t offset = addr & PSX_RAM_MASK;
  if (!ram_store_is_plain<W>(offset)) [[unlikely]] {
    ram_store_marked<W>(offset, value);
    return;
  }
  psx_store_wrapped<W>(ram, offset, PSX_RAM_MASK, value);
}

// n words at the word-aligned addr, all in one RAM page that
// page_needs_word_stores turns down: what n ram_store<4> calls with
// g_dma_cur_madr at each word would do, the page's marks made once.
void ram_store_page_run(uint32_t addr, const uint32_t* words, uint32_t n) {
  const uint32_t offset = addr & PSX_RAM_MASK;
  const uint32_t end = offset + 4 * n;
  const uint32_t page = offset >> PSX_RAM_PAGE_SHIFT;
  if (offset <= PSX_D44_WATCH_OFFSET && PSX_D44_WATCH_OFFSET < end) {
    const uint32_t i = (PSX_D44_WATCH_OFFSET - offset) / 4;
    g_dma_cur_madr = addr + 4 * i;
    d44_record(PSX_D44_WATCH_OFFSET, words[i]);
  }
  // The words wholly inside the text reference, compared in one run.
  if (text_ref_image != nullptr && !psx_page_bit_test(text_modified_bitmap, page)) {
    const uint32_t first = text_ref_lo > offset ? (text_ref_lo - offset + 3) / 4 : 0;
    const uint32_t last = text_ref_hi >= end ? n : text_ref_hi >= offset + 4 ? (text_ref_hi - offset) / 4 : 0;
    if (first < last &&
        std::memcmp(text_ref_image + (offset + 4 * first - text_ref_lo), words + first, 4 * (last - first)) != 0) {
      psx_page_bit_set(text_modified_bitmap, page);
    }
  }
  forget_executed_page(page);
  // memmove: a copy known to fit in a page the compiler expands into a
  // string instruction, far slower than the library's copy for a sector.
  std::memmove(ram + offset, words, 4 * n);
}

// ---- raw paths (addresses below KSEG2) ------------------------------------

template <unsigned W>
uint32_t io_read(uint32_t phys) {
  if constexpr (W == 4) return mmio_read32(phys);
  else if constexpr (W == 2) return memory_io_read16(phys);
  else return memory_io_read8(phys);
}

template <unsigned W>
void io_write(uint32_t phys, uint32_t value) {
  if constexpr (W == 4) memory_io_write32(phys, value);
  else if constexpr (W == 2) memory_io_write16(phys, value);
  else memory_io_write8(phys, value);
}

template <unsigned W>
__attribute__((noinline)) uint32_t raw_read_other(uint32_t phys) {
  const uint32_t low24 = phys & kLow24Mask;
  if (low24 >= kGpuDmaPoolLow24 && pool_holds<W>(mod_gpu_dma_memory_used, low24 - kGpuDmaPoolLow24)) {
    return psx_load_wrapped<W>(mod_gpu_dma_memory, low24 - kGpuDmaPoolLow24, PSX_MOD_POOL_SIZE - 1);
  }
  if (phys <= kUnmappedEnd) return 0;
  const uint32_t off = phys - kExp1Base;
  if (pool_holds<W>(mod_memory_used, off)) return psx_load_wrapped<W>(mod_memory, off, PSX_MOD_POOL_SIZE - 1);
  if (off <= kExp1Last) return 0xFFFFFFFFu;
  if (phys >= kScratchBase && phys <= kScratchLast) {
    return psx_load_wrapped<W>(scratchpad, phys - kScratchBase, PSX_SCRATCHPAD_SIZE - 1);
  }
  if (phys >= PSX_IO_BASE && phys <= PSX_IO_LAST) return io_read<W>(phys);
  if (phys >= kBiosBase && phys <= kBiosLast) {
    return psx_load_wrapped<W>(bios_rom, phys - kBiosBase, PSX_BIOS_ROM_SIZE - 1);
  }
  return 0;
}

template <unsigned W>
__attribute__((noinline)) void raw_write_other(uint32_t phys, uint32_t value) {
  const uint32_t low24 = phys & kLow24Mask;
  if (low24 >= kGpuDmaPoolLow24 && pool_holds<W>(mod_gpu_dma_memory_used, low24 - kGpuDmaPoolLow24)) {
    psx_store_wrapped<W>(mod_gpu_dma_memory, low24 - kGpuDmaPoolLow24, PSX_MOD_POOL_SIZE - 1, value);
    return;
  }
  if (phys <= kUnmappedEnd) return;
  const uint32_t off = phys - kExp1Base;
  if (pool_holds<W>(mod_memory_used, off)) {
    psx_store_wrapped<W>(mod_memory, off, PSX_MOD_POOL_SIZE - 1, value);
    return;
  }
  if (off <= kExp1Last) return;
  if (phys >= kScratchBase && phys <= kScratchLast) {
    const uint32_t s = phys - kScratchBase;
    const uint32_t old = psx_load_wrapped<W>(scratchpad, s, PSX_SCRATCHPAD_SIZE - 1);
    debug_server_trace_write_check(phys, old, value, W);
    psx_store_wrapped<W>(scratchpad, s, PSX_SCRATCHPAD_SIZE - 1, value);
    return;
  }
  if (phys >= PSX_IO_BASE && phys <= PSX_IO_LAST) io_write<W>(phys, value);
  // BIOS ROM and everything else: dropped.
}

// Out of line and returning the value, so the plain read keeps no frame.
__attribute__((noinline)) uint32_t ram_read_watched(uint32_t off, uint32_t v) {
  debug_server_trace_ram_read_watch(off, v);
  return v;
}

template <unsigned W>
inline uint32_t raw_read(uint32_t addr) {
  const uint32_t phys = addr & kPhysMask;
  if (phys < kRamWindowEnd) [[likely]] {
    const uint32_t off = addr & PSX_RAM_MASK;
    const uint32_t v = psx_load_wrapped<W>(ram, off, PSX_RAM_MASK);
    if (W == 4 && g_ram_read_watch_active) [[unlikely]] return ram_read_watched(off, v);
    return v;
  }
  return raw_read_other<W>(phys);
}

template <unsigned W>
inline void raw_write(uint32_t addr, uint32_t value) {
  if ((addr & kPhysMask) < kRamWindowEnd) {
    ram_store<W>(addr, value);
    return;
  }
  raw_write_other<W>(addr & kPhysMask, value);
}

}  // namespace

// The decode without the accessor hooks, for addresses below 0xC0000000.
static uint32_t psx_read_word_raw(uint32_t addr) { return raw_read<4>(addr); }
static uint32_t psx_read_half_raw(uint32_t addr) { return raw_read<2>(addr); }
static uint32_t psx_read_byte_raw(uint32_t addr) { return raw_read<1>(addr); }
static void psx_write_word_raw(uint32_t addr, uint32_t value) { raw_write<4>(addr, value); }
static void psx_write_half_raw(uint32_t addr, uint32_t value) { raw_write<2>(addr, uint16_t(value)); }
static void psx_write_byte_raw(uint32_t addr, uint32_t value) { raw_write<1>(addr, uint8_t(value)); }

namespace {

// ---- accessor pipeline ------------------------------------------------------

template <unsigned W>
inline uint32_t bus_read(uint32_t addr) {
  if (addr < kKseg2Base) [[likely]] {
    if constexpr (W == 4) return psx_read_word_raw(addr);
    else if constexpr (W == 2) return psx_read_half_raw(addr);
    else return psx_read_byte_raw(addr);
  }
  if (W == 4 && addr == PSX_CACHE_CTRL_ADDR) return cache_ctrl;
  g_kseg2_ignored_reads++;
  return 0;
}

template <unsigned W>
inline void bus_write(uint32_t addr, uint32_t value) {
  g_guest_store_count++;
  if (addr >= kKseg2Base) {
    if (W == 4 && addr == PSX_CACHE_CTRL_ADDR) {
      cache_ctrl = value;
    } else {
      g_kseg2_ignored_writes++;
    }
    return;
  }
  if (sr_ptr != nullptr && (*sr_ptr & PSX_SR_ISOLATE_CACHE)) return;
  if constexpr (W == 4) psx_write_word_raw(addr, value);
  else if constexpr (W == 2) psx_write_half_raw(addr, value);
  else psx_write_byte_raw(addr, value);
}

inline bool ls_record_applies() {
  return g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0;
}

// Replay, data-shard recording and load/store recording.
template <unsigned W>
__attribute__((noinline)) uint32_t observed_read(uint32_t addr) {
  if (g_ls_mode == 2) return ls_read_hook(addr, W, 0);
  if (W >= 2 && g_ds_recording && g_dma_exec_depth == 0 && !in_exception()) ds_note_read(addr, W);
  if (!ls_record_applies()) return bus_read<W>(addr);
  s_ls_op_active = 1;
  const uint32_t v = bus_read<W>(addr);
  s_ls_op_active = 0;
  if (!in_exception()) ls_read_hook(addr, W, v);
  return v;
}

template <unsigned W>
__attribute__((noinline)) void observed_write(uint32_t addr, uint32_t value) {
  if (g_ls_mode == 2) {
    ls_write_hook(addr, W, value);
    return;
  }
  if (W >= 2 && g_ds_recording) {
    if (g_dma_exec_depth > 0) {
      ds_note_dma_write();
    } else if (!in_exception()) {
      ds_note_write(addr, W);
    }
  }
  if (!ls_record_applies()) {
    bus_write<W>(addr, value);
    return;
  }
  if (!in_exception()) ls_write_hook(addr, W, value);
  s_ls_op_active = 1;
  bus_write<W>(addr, value);
  s_ls_op_active = 0;
}

template <unsigned W>
inline uint32_t public_read(uint32_t addr) {
  if (__builtin_expect((g_ls_mode | g_ds_recording) != 0, 0)) return observed_read<W>(addr);
  return bus_read<W>(addr);
}

// A store with the overlay's pending cycles flushed first; kept out of line
// so the plain store needs no stack frame for the hook call.
template <unsigned W>
__attribute__((noinline)) void flushed_write(uint32_t addr, uint32_t value) {
  g_exec_hooks.overlay_flush_pending_cycles();
  if ((g_ls_mode | g_ds_recording) != 0) {
    observed_write<W>(addr, value);
    return;
  }
  bus_write<W>(addr, value);
}

template <unsigned W>
inline void public_write(uint32_t addr, uint32_t value) {
  if (g_exec_hooks.overlay_flush_pending_cycles != nullptr) [[unlikely]] {
    flushed_write<W>(addr, value);
    return;
  }
  if (__builtin_expect((g_ls_mode | g_ds_recording) != 0, 0)) {
    observed_write<W>(addr, value);
    return;
  }
  bus_write<W>(addr, value);
}

// ---- BIOS image ---------------------------------------------------------------

[[noreturn]] void bios_fatal_errno(const char* what, const char* path, int err) {
  std::fprintf(stderr, "FATAL: %s BIOS file: %s (%s)\n", what, path, std::strerror(err));
  std::exit(1);
}

void load_bios(const char* path) {
  if (path == nullptr) path = "";
  // Opened without blocking and checked before reading: a FIFO or device
  // named as the BIOS would otherwise hang the start.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) bios_fatal_errno("cannot open", path, errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    bios_fatal_errno("cannot read", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    bios_fatal_errno("cannot read", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    std::fprintf(stderr, "FATAL: BIOS file %s is not a regular file\n", path);
    std::exit(1);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    bios_fatal_errno("cannot open", path, err);
  }
  size_t got = std::fread(bios_rom, 1, PSX_BIOS_ROM_SIZE, f);
  if (std::ferror(f)) {
    int err = errno;
    std::fclose(f);
    bios_fatal_errno("cannot read", path, err);
  }
  std::fclose(f);
  if (got != PSX_BIOS_ROM_SIZE) {
    std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", path, got,
                 int(PSX_BIOS_ROM_SIZE));
    std::exit(1);
  }
  uint32_t sum = 0;
  for (uint32_t off = 0; off < PSX_BIOS_ROM_SIZE; off += 4) sum += psx_load_wrapped<4>(bios_rom, off, ~0u);
  s_bios_checksum = sum;
}

// ---- mod pools --------------------------------------------------------------

uint32_t pool_alloc(uint8_t* pool, uint32_t& used, uint32_t len, uint32_t align, uint32_t base) {
  if (align == 0) align = 1;
  if (len == 0 || (align & (align - 1)) != 0 || align > PSX_MOD_POOL_MAX_ALIGN) return 0;
  const uint64_t offset = (uint64_t(used) + align - 1) & ~uint64_t(align - 1);
  if (offset > PSX_MOD_POOL_SIZE || PSX_MOD_POOL_SIZE - offset < len) return 0;
  std::memset(pool + offset, 0, len);
  used = uint32_t(offset + len);
  return base + uint32_t(offset);
}

const uint8_t* diag_ram() { return ram; }
const uint8_t* diag_scratchpad() { return scratchpad; }
uint32_t diag_i_stat() { return i_stat; }
uint32_t diag_i_mask() { return i_mask; }

}  // namespace

uint32_t psx_ram_word(uint32_t addr) {
  const uint8_t* p = ram + (addr & PSX_RAM_MASK & ~3u);
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t psx_read_word(uint32_t addr) { return public_read<4>(addr); }
uint32_t psx_read_half(uint32_t addr) { return public_read<2>(addr); }
uint32_t psx_read_byte(uint32_t addr) { return public_read<1>(addr); }
void psx_write_word(uint32_t addr, uint32_t value) { public_write<4>(addr, value); }
void psx_write_half(uint32_t addr, uint32_t value) { public_write<2>(addr, value & 0xFFFF); }
void psx_write_byte(uint32_t addr, uint32_t value) { public_write<1>(addr, value & 0xFF); }

void psx_dma_write_words(uint32_t addr, const uint32_t* words, uint32_t n) {
  const bool plain = (g_ls_mode | g_ds_recording) == 0 && addr < kKseg2Base &&
                     uint64_t(addr & kPhysMask) + 4ull * n <= kRamWindowEnd;
  if (!plain) {
    for (uint32_t i = 0; i < n; i++) {
      g_dma_cur_madr = addr + 4 * i;
      psx_write_word(addr + 4 * i, words[i]);
    }
    return;
  }
  if (n == 0) return;
  if (g_exec_hooks.overlay_flush_pending_cycles != nullptr) g_exec_hooks.overlay_flush_pending_cycles();
  g_guest_store_count += n;
  if (sr_ptr != nullptr && (*sr_ptr & PSX_SR_ISOLATE_CACHE)) return;
  // Per word throughout when a store's fate or its feeds depend on the word.
  const bool word_by_word = (addr & 3) != 0 || g_debug_last_store_pc == kEvcbRearmPc;
  constexpr uint32_t kPageBytes = 1u << PSX_RAM_PAGE_SHIFT;
  for (uint32_t i = 0; i < n;) {
    const uint32_t a = addr + 4 * i;
    const uint32_t offset = a & PSX_RAM_MASK;
    const uint32_t run = word_by_word ? n - i : std::min(n - i, (kPageBytes - (offset & (kPageBytes - 1))) / 4);
    if (word_by_word || page_needs_word_stores(offset) || ram_store_feed_wanted(offset)) {
      for (uint32_t k = 0; k < run; k++) {
        g_dma_cur_madr = a + 4 * k;
        ram_store<4>(a + 4 * k, words[i + k]);
      }
    } else {
      ram_store_page_run(a, words + i, run);
    }
    i += run;
  }
  g_dma_cur_madr = addr + 4 * (n - 1);
}

uint32_t psx_guest_read_word(uint32_t addr) { return psx_read_word(addr); }
uint32_t psx_guest_read_half(uint32_t addr) { return psx_read_half(addr); }
uint32_t psx_guest_read_byte(uint32_t addr) { return psx_read_byte(addr); }

void memory_init(const char* bios_path) {
  std::memset(ram, 0, sizeof ram);
  std::memset(scratchpad, 0, sizeof scratchpad);
  std::memset(mem_ctrl, 0, sizeof mem_ctrl);
  ram_size_reg = 0;
  i_stat = 0;
  i_mask = 0;
  dirty_ram_reset_for_boot();
  psx_kernel_bless_reset_for_boot();
  load_bios(bios_path);
  g_psx_ram = ram;

  g_diag_hooks.ram = diag_ram;
  g_diag_hooks.scratchpad = diag_scratchpad;
  g_diag_hooks.i_stat = diag_i_stat;
  g_diag_hooks.i_mask = diag_i_mask;
  g_diag_hooks.clear_low_boot_scratch = memory_clear_low_boot_scratch;
  g_diag_hooks.clear_image_baseline = dirty_ram_clear_image_baseline;
  g_diag_hooks.text_image_registered = dirty_ram_text_image_registered;
}

uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
void memory_clear_low_boot_scratch(void) { std::memset(ram, 0, kLowBootScratchEnd); }
void memory_set_sr_ptr(uint32_t* sr) { sr_ptr = sr; }
uint32_t memory_get_sr(void) { return sr_ptr != nullptr ? *sr_ptr : 0; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
  return pool_alloc(mod_memory, mod_memory_used, len, align, PSX_MOD_MEMORY_BASE);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
  return pool_alloc(mod_gpu_dma_memory, mod_gpu_dma_memory_used, len, align, PSX_MOD_GPU_DMA_MEMORY_BASE);
}
