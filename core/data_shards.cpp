// Data shards: the recorder, the replay and the statistics. The shard files
// are data_shards_file.cpp.
#include "core/data_shards.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/code_tracking.h"
#include "core/data_shards_internal.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "disc/crc32.h"

int g_ds_recording = 0;

enum : uint32_t {
  kBuckets = 64,
  kPageShift = 12,
  kPageBytes = 1u << kPageShift,
  kPages = (DS_STATE_BYTES + kPageBytes - 1) / kPageBytes,  // 512 RAM pages and the scratchpad
  kFolderMax = 1024,
  kScratchPhys = 0x1F800000u,
  kScratchPhysEnd = 0x1F800400u,
  kBiosPhys = 0x1FC00000u,
  kKseg2 = 0xC0000000u,
};

enum PoisonCause { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonStale, kPoisonCauses };

static char s_cache_dir_text[kFolderMax];
static const char* s_cache_dir = nullptr;
static int s_enabled = 0;

// The running recording.
static uint32_t s_arm_key = 0;
static CPUState* s_arm_cpu = nullptr;
static uint32_t s_arm_sp = 0;
static uint32_t s_arm_ra = 0;
static uint32_t s_arm_args[4] = {};
static uint64_t s_arm_cyc0 = 0;
static int s_poisoned = 0;

// Access tracking.
static uint8_t* s_rd_flag = nullptr;
static uint8_t* s_wr_flag = nullptr;
static uint8_t* s_rd_orig = nullptr;
static uint8_t s_page_touched[kPages];
static uint32_t s_pages[kPages];
static uint32_t s_npages = 0;
static uint32_t s_bytes_touched = 0;

static DsShard* s_buckets[kBuckets];

// Statistics since start, read by ds_stats_json.
struct DsStats {
  uint64_t enters;
  uint64_t replays;
  uint64_t captures_armed;
  uint64_t captures_ok;
  uint64_t captures_poisoned;
  uint64_t verify_fail;
  uint32_t shards;
  uint64_t bytes_replayed;
  uint64_t cyc_credited;
  uint32_t last_key;
  uint32_t last_poison_key;
  uint32_t poison[kPoisonCauses];  // poisoned recordings per cause
};
static DsStats s_stats = {};

// ---- folder and switch -----------------------------------------------------------

void ds_init(const char* cache_dir, const char* game_id) {
  if (cache_dir == nullptr || game_id == nullptr) return;
  const int n = std::snprintf(s_cache_dir_text, sizeof s_cache_dir_text, "%s/%s/datashards", cache_dir, game_id);
  if (n < 0 || n >= (int)sizeof s_cache_dir_text) {
    // A cut-off name would be some other folder: keep no shard files at all.
    s_cache_dir = nullptr;
    return;
  }
  s_cache_dir = s_cache_dir_text;
  std::error_code ec;
  std::filesystem::create_directories(s_cache_dir_text, ec);  // failure: files are skipped later
}

const char* ds_folder(void) { return s_cache_dir; }

void ds_set_enabled(int on) { s_enabled = on; }

// ---- shards in memory ----------------------------------------------------------

static inline uint32_t bucket_of(uint32_t key) { return (key >> 2) & (kBuckets - 1); }

DsShard* ds_shard_new(uint32_t read_count, uint32_t write_count, uint32_t in_bytes, uint32_t out_bytes) {
  const size_t bytes = sizeof(DsShard) + 8 * (size_t)read_count + 8 * (size_t)write_count + in_bytes + out_bytes;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (block == nullptr) return nullptr;
  DsShard* s = reinterpret_cast<DsShard*>(block);
  uint8_t* p = block + sizeof(DsShard);
  s->read_ranges = reinterpret_cast<uint32_t*>(p);
  p += 8 * (size_t)read_count;
  s->write_ranges = reinterpret_cast<uint32_t*>(p);
  p += 8 * (size_t)write_count;
  s->in_data = p;
  p += in_bytes;
  s->out_data = p;
  s->read_count = read_count;
  s->write_count = write_count;
  s->in_bytes = in_bytes;
  s->out_bytes = out_bytes;
  return s;
}

void ds_shard_push(DsShard* shard) {
  DsShard*& head = s_buckets[bucket_of(shard->key)];
  shard->next = head;
  head = shard;
  s_stats.shards++;
}

// ---- access notes ----------------------------------------------------------------

static void poison(PoisonCause cause) {
  if (!g_ds_recording || s_poisoned) return;
  s_stats.captures_poisoned++;
  s_stats.poison[cause]++;
  s_poisoned = 1;
  s_stats.last_poison_key = s_arm_key;
}

static inline uint8_t state_byte(uint32_t off) {
  return off < DS_STATE_RAM_BYTES ? ram[off] : scratchpad[off - DS_STATE_RAM_BYTES];
}

// Marks one byte: 0 when the budget ran out (the recording is then poisoned).
static bool mark(uint8_t* flag, uint32_t off) {
  flag[off] = 1;
  const uint32_t page = off >> kPageShift;
  if (!s_page_touched[page]) {
    s_page_touched[page] = 1;
    s_pages[s_npages++] = page;
  }
  if (++s_bytes_touched > DS_BYTE_BUDGET) {
    poison(kPoisonBudget);
    return false;
  }
  return true;
}

// The state-space offset of one guest byte address: 1 when tracked, 0 when
// ignored (BIOS ROM, KSEG2) or when it poisoned the recording (I/O).
static int state_offset(uint32_t a, uint32_t* off) {
  if (a >= kKseg2) return 0;
  if ((a & 0x1F800000u) == 0) {
    *off = a & PSX_RAM_MASK;
    return 1;
  }
  const uint32_t p = a & 0x1FFFFFFFu;
  if (p >= kScratchPhys && p < kScratchPhysEnd) {
    *off = DS_STATE_RAM_BYTES + (p - kScratchPhys);
    return 1;
  }
  if (p < kBiosPhys) poison(kPoisonMmio);
  return 0;
}

static void note_access(uint32_t address, int bytes, bool is_write) {
  // The flag alone (set by hand, with nothing armed) tracks nothing.
  if (!g_ds_recording || s_poisoned || s_rd_flag == nullptr) return;
  for (int i = 0; i < bytes; i++) {
    uint32_t off;
    if (!state_offset(address + (uint32_t)i, &off)) {
      if (s_poisoned) return;
      continue;
    }
    if (is_write) {
      if (!s_wr_flag[off] && !mark(s_wr_flag, off)) return;
    } else if (!s_wr_flag[off] && !s_rd_flag[off]) {
      s_rd_orig[off] = state_byte(off);
      if (!mark(s_rd_flag, off)) return;
    }
  }
}

void ds_note_read(uint32_t address, int bytes) { note_access(address, bytes, false); }
void ds_note_write(uint32_t address, int bytes) { note_access(address, bytes, true); }
void ds_note_dma_write(void) { poison(kPoisonDma); }
void ds_note_thread_switch(void) { poison(kPoisonThread); }
void ds_note_mmio(void) { poison(kPoisonMmio); }

// ---- recording -------------------------------------------------------------------

static void clear_tracking(void) {
  for (uint32_t i = 0; i < s_npages; i++) {
    const uint32_t page = s_pages[i];
    const uint32_t start = page << kPageShift;
    const uint32_t len = std::min<uint32_t>(kPageBytes, DS_STATE_BYTES - start);
    std::memset(s_rd_flag + start, 0, len);
    std::memset(s_wr_flag + start, 0, len);
    s_page_touched[page] = 0;
  }
  s_npages = 0;
  s_bytes_touched = 0;
  s_poisoned = 0;
}

static bool tracking_allocated(void) {
  if (s_rd_flag != nullptr) return true;
  uint8_t* rd = static_cast<uint8_t*>(std::calloc(DS_STATE_BYTES, 1));
  uint8_t* wr = static_cast<uint8_t*>(std::calloc(DS_STATE_BYTES, 1));
  uint8_t* orig = static_cast<uint8_t*>(std::malloc(DS_STATE_BYTES));
  if (rd == nullptr || wr == nullptr || orig == nullptr) {
    std::free(rd);
    std::free(wr);
    std::free(orig);
    return false;
  }
  s_rd_flag = rd;
  s_wr_flag = wr;
  s_rd_orig = orig;
  return true;
}

// Calls fn(offset, length) for every maximal run of flagged bytes, in
// ascending order (the page list must be sorted). A run goes on into the next
// page when that page was touched too.
template <typename Fn>
static void for_each_run(const uint8_t* flag, Fn fn) {
  uint32_t run_start = 0, run_end = 0;  // run_end == run_start: no open run
  for (uint32_t i = 0; i < s_npages; i++) {
    const uint32_t start = s_pages[i] << kPageShift;
    const uint32_t end = std::min<uint32_t>(start + kPageBytes, DS_STATE_BYTES);
    for (uint32_t off = start; off < end; off++) {
      if (!flag[off]) continue;
      if (run_end != run_start && off == run_end) {
        run_end++;
        continue;
      }
      if (run_end != run_start) fn(run_start, run_end - run_start);
      run_start = off;
      run_end = off + 1;
    }
  }
  if (run_end != run_start) fn(run_start, run_end - run_start);
}

static void count_runs(const uint8_t* flag, uint32_t* count, uint32_t* bytes) {
  *count = 0;
  *bytes = 0;
  for_each_run(flag, [&](uint32_t, uint32_t len) {
    (*count)++;
    *bytes += len;
  });
}

// Copies the runs of flag into ranges/data, taking each byte from src(offset).
template <typename Src>
static void collect_runs(const uint8_t* flag, uint32_t* ranges, uint8_t* data, Src src) {
  for_each_run(flag, [&](uint32_t off, uint32_t len) {
    *ranges++ = off;
    *ranges++ = len;
    for (uint32_t i = 0; i < len; i++) *data++ = src(off + i);
  });
}

static void finish_recording(const CPUState* ctx) {
  std::sort(s_pages, s_pages + s_npages);
  uint32_t rc, in_bytes, wc, out_bytes;
  count_runs(s_rd_flag, &rc, &in_bytes);
  count_runs(s_wr_flag, &wc, &out_bytes);
  DsShard* s = ds_shard_new(rc, wc, in_bytes, out_bytes);
  if (s == nullptr) return;
  collect_runs(s_rd_flag, s->read_ranges, s->in_data, [](uint32_t off) { return s_rd_orig[off]; });
  collect_runs(s_wr_flag, s->write_ranges, s->out_data, state_byte);
  s->key = s_arm_key;
  std::memcpy(s->args, s_arm_args, sizeof s->args);
  s->crc = crc32_compute(s->in_data, in_bytes);
  for (uint32_t r = 1; r <= 15; r++) s->regs[r - 1] = ctx->gpr[r];
  s->regs[15] = ctx->gpr[24];
  s->regs[16] = ctx->gpr[25];
  s->regs[17] = ctx->hi;
  s->regs[18] = ctx->lo;
  s->cycles = psx_get_cycle_count() - s_arm_cyc0;
  s_stats.captures_ok++;
  ds_shard_push(s);
  ds_persist(s);
}

void psx_datashard_ret(CPUState* ctx) {
  if (!g_ds_recording || ctx != s_arm_cpu) return;
  if (ctx->gpr[PSX_REG_SP] != s_arm_sp || ctx->gpr[PSX_REG_RA] != s_arm_ra) return;
  g_ds_recording = 0;
  if (!s_poisoned) finish_recording(ctx);
  clear_tracking();
}

// ---- replay ----------------------------------------------------------------------

static bool inputs_match(const DsShard* s) {
  const uint8_t* in = s->in_data;
  for (uint32_t r = 0; r < s->read_count; r++) {
    const uint32_t off = s->read_ranges[2 * r], len = s->read_ranges[2 * r + 1];
    for (uint32_t i = 0; i < len; i++) {
      if (state_byte(off + i) != *in++) return false;
    }
  }
  return true;
}

static inline uint32_t guest_address(uint32_t off) {
  return off < DS_STATE_RAM_BYTES ? 0x80000000u + off : kScratchPhys + (off - DS_STATE_RAM_BYTES);
}

static void replay(CPUState* ctx, DsShard* s) {
  s->uses++;
  s_stats.replays++;
  const uint8_t* out = s->out_data;
  for (uint32_t r = 0; r < s->write_count; r++) {
    const uint32_t off = s->write_ranges[2 * r], len = s->write_ranges[2 * r + 1];
    for (uint32_t i = 0; i < len; i++) psx_write_byte(guest_address(off + i), *out++);
    // The part in RAM may hold code now. (A range may run on into the
    // scratchpad; that part holds no code the tracker knows.)
    if (off < DS_STATE_RAM_BYTES) dirty_ram_mark_executable_range(off, std::min(len, DS_STATE_RAM_BYTES - off));
  }
  for (uint32_t r = 1; r <= 15; r++) ctx->gpr[r] = s->regs[r - 1];
  ctx->gpr[24] = s->regs[15];
  ctx->gpr[25] = s->regs[16];
  ctx->hi = s->regs[17];
  ctx->lo = s->regs[18];
  s_stats.bytes_replayed += s->out_bytes;
  const uint32_t ra = ctx->gpr[PSX_REG_RA];
  for (uint64_t left = s->cycles; left != 0;) {
    const uint32_t piece = left < DS_REPLAY_CHARGE_PIECE ? (uint32_t)left : DS_REPLAY_CHARGE_PIECE;
    psx_advance_cycles(piece);
    psx_check_interrupts_at(ctx, ra);
    left -= piece;
  }
  s_stats.cyc_credited += s->cycles;
  ctx->pc = ra;
}

static void arm(CPUState* ctx, uint32_t key) {
  if (!tracking_allocated()) return;
  clear_tracking();
  s_arm_sp = ctx->gpr[PSX_REG_SP];
  s_arm_ra = ctx->gpr[PSX_REG_RA];
  for (int i = 0; i < 4; i++) s_arm_args[i] = ctx->gpr[4 + i];
  s_arm_cpu = ctx;
  s_arm_key = key;
  s_arm_cyc0 = psx_get_cycle_count();
  s_stats.captures_armed++;
  g_ds_recording = 1;
}

int psx_datashard_enter(CPUState* ctx, uint32_t key) {
  if (!s_enabled) return 0;
  s_stats.enters++;
  s_stats.last_key = key;
  if (g_ds_recording) {
    // Calls made by the recorded call belong to it; anything else cannot be
    // part of one recording.
    if (ctx == s_arm_cpu && key != s_arm_key) return 0;
    poison(kPoisonStale);
    return 0;
  }
  ds_load_key(key);
  for (DsShard* s = s_buckets[bucket_of(key)]; s != nullptr; s = s->next) {
    if (s->key != key) continue;
    bool same_args = true;
    for (int i = 0; i < 4; i++) same_args = same_args && s->args[i] == ctx->gpr[4 + i];
    if (!same_args) continue;
    if (!inputs_match(s)) {
      s_stats.verify_fail++;
      continue;
    }
    replay(ctx, s);
    return 1;
  }
  arm(ctx, key);
  return 0;
}

// ---- statistics ------------------------------------------------------------------

int ds_stats_json(char* buf, int size) {
  typedef unsigned long long ull;
  const DsStats& st = s_stats;
  return std::snprintf(
      buf, size > 0 ? (size_t)size : 0,
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
      "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
      "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
      s_enabled, (ull)st.enters, (ull)st.replays, (ull)st.captures_armed, (ull)st.captures_ok,
      (ull)st.captures_poisoned, (ull)st.verify_fail, st.shards, (ull)st.bytes_replayed, (ull)st.cyc_credited,
      g_ds_recording, st.last_key, st.last_poison_key, st.poison[kPoisonMmio], st.poison[kPoisonDma],
      st.poison[kPoisonThread], st.poison[kPoisonBudget], st.poison[kPoisonStale]);
}
