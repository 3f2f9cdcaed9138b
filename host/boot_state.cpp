#include "host/boot_state.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/file_replace.h"
#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "debug/diag_hooks.h"
#include "machine/machine_modules.h"
#include "machine/machine_sections.h"
#include "machine/machine_state.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kCompressMin = 256;

// ---- little-endian fields ----------------------------------------------------

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

// ---- boot capture -------------------------------------------------------------

// The armed boot capture (an empty path: none).
struct BootCapture {
  std::string path;
  uint32_t bios = 0;
  uint32_t entry = 0;
};
BootCapture s_capture;

// The game-start detector takes the armed boot capture when it fires.
void capture_hook(CPUState* cpu) { boot_state_trigger_capture(cpu); }
struct InstallCaptureHook {
  InstallCaptureHook() { g_diag_hooks.boot_state_capture = capture_hook; }
} s_install_capture_hook;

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

// ---- work spread over the cores ----------------------------------------------

// Calls fn(0) .. fn(count - 1), each once, on up to one thread per core (the
// calling thread included), and returns when all are done.
template <typename Fn>
void run_parallel(size_t count, const Fn& fn) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next++; k < count; k = next++) fn(k);
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t helpers = count ? std::min(cores, count) - 1 : 0;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (...) {
      break;  // fewer threads: the rest is done here
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

// ---- compression ----------------------------------------------------------
//
// A section is one zlib stream made at level 1. Large sections are cut into
// chunks that are deflated on several threads, the way pigz does it: each
// chunk is raw deflate primed with the 32 KiB before it as dictionary and
// ended with a sync flush (the last one finishes the stream), so the chunks
// concatenated behind the level-1 zlib header form one valid stream, whose
// trailer is the Adler-32 of the whole section combined from the chunks'.

constexpr size_t kChunkBytes = 256 * 1024;
constexpr size_t kDictBytes = 32 * 1024;

// One section on its way into the image.
struct Section {
  uint32_t id = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
  std::vector<uint8_t> own;     // the payload when the writer made it itself
  std::vector<uint8_t> packed;  // u32 raw length + zlib stream; empty: stored
};

// A piece of compression work: a whole small section, or one chunk of a large one.
struct Job {
  Section* section;
  size_t offset;
  size_t len;
  std::vector<uint8_t> out;
  uLong adler = 1;
  bool ok = false;
};

bool chunked(const Section& sec) { return sec.len >= 2 * kChunkBytes; }

void run_job(Job& job) {
  Section& sec = *job.section;
  try {
    if (!chunked(sec)) {
      uLongf out_len = compressBound(static_cast<uLong>(sec.len));
      job.out.resize(out_len + 4);
      job.ok = compress2(job.out.data() + 4, &out_len, sec.data, static_cast<uLong>(sec.len), 1) == Z_OK;
      job.out.resize(out_len + 4);
      return;
    }
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const uint8_t* src = sec.data + job.offset;
    const bool last = job.offset + job.len == sec.len;
    bool ok = true;
    if (job.offset > 0) {
      const size_t dict = std::min(job.offset, kDictBytes);
      ok = deflateSetDictionary(&zs, src - dict, static_cast<uInt>(dict)) == Z_OK;
    }
    job.out.resize(deflateBound(&zs, static_cast<uLong>(job.len)) + 64);
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = static_cast<uInt>(job.len);
    zs.next_out = job.out.data();
    zs.avail_out = static_cast<uInt>(job.out.size());
    if (ok) {
      const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
      // A flush that filled the output completely may not be complete.
      ok = last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
    }
    job.out.resize(zs.total_out);
    deflateEnd(&zs);
    job.adler = adler32(1, src, static_cast<uInt>(job.len));
    job.ok = ok;
  } catch (...) {
    job.ok = false;  // no memory: the section is stored
  }
}

// Puts the jobs of one section together into its payload (empty when any
// part failed, so the section is stored).
void assemble(Section& sec, std::vector<Job>& jobs, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i)
    if (!jobs[i].ok) return;
  try {
    if (!chunked(sec)) {
      sec.packed = std::move(jobs[first].out);
    } else {
      size_t total = 4 + 2 + 4;
      for (size_t i = first; i < first + count; ++i) total += jobs[i].out.size();
      sec.packed.reserve(total);
      sec.packed.resize(4);
      sec.packed.push_back(0x78);  // deflate, 32 KiB window
      sec.packed.push_back(0x01);  // level 1, no dictionary
      uLong adler = 1;
      for (size_t i = first; i < first + count; ++i) {
        sec.packed.insert(sec.packed.end(), jobs[i].out.begin(), jobs[i].out.end());
        adler = adler32_combine(adler, jobs[i].adler, static_cast<z_off_t>(jobs[i].len));
      }
      for (int shift = 24; shift >= 0; shift -= 8) sec.packed.push_back(static_cast<uint8_t>(adler >> shift));
    }
    put32(sec.packed.data(), static_cast<uint32_t>(sec.len));
  } catch (...) {
    sec.packed.clear();
  }
}

// Compresses every section that is compressed at all, spreading the work
// over the machine's cores; the main thread takes its share.
void compress_sections(std::vector<Section>& sections) {
  std::vector<Job> jobs;
  std::vector<std::pair<size_t, size_t>> spans(sections.size(), {0, 0});
  for (size_t i = 0; i < sections.size(); ++i) {
    Section& sec = sections[i];
    if (sec.len < kCompressMin || sec.len > 0xFFFFFFFFu) continue;
    spans[i].first = jobs.size();
    if (!chunked(sec)) {
      jobs.push_back(Job{&sec, 0, sec.len, {}, 1, false});
    } else {
      for (size_t at = 0; at < sec.len; at += kChunkBytes)
        jobs.push_back(Job{&sec, at, std::min(kChunkBytes, sec.len - at), {}, 1, false});
    }
    spans[i].second = jobs.size() - spans[i].first;
  }
  // Biggest first, so no thread is left with a large job at the end.
  std::vector<size_t> order(jobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].len > jobs[b].len; });
  run_parallel(order.size(), [&](size_t k) { run_job(jobs[order[k]]); });
  for (size_t i = 0; i < sections.size(); ++i)
    if (spans[i].second) assemble(sections[i], jobs, spans[i].first, spans[i].second);
}

bool emit(Sink& s, const Section& sec) {
  uint8_t head[16];
  put32(head, sec.id);
  const bool packed = !sec.packed.empty();
  put32(head + 4, packed ? 1 : 0);
  put64(head + 8, packed ? sec.packed.size() : sec.len);
  return s.put(head, 16) && (packed ? s.put(sec.packed.data(), sec.packed.size()) : s.put(sec.data, sec.len));
}

// Takes one section the machine hands on: a live memory image is borrowed
// (it stays put until the image is written), anything else copied.
int take_section(void* ctx, uint32_t id, const uint8_t* bytes, uint32_t size, int live) {
  std::vector<Section>& list = *static_cast<std::vector<Section>*>(ctx);
  Section sec;
  sec.id = id;
  if (live) {
    sec.data = bytes;
  } else {
    sec.own.assign(bytes, bytes + size);
    sec.data = sec.own.data();
  }
  sec.len = size;
  list.push_back(std::move(sec));
  return 1;
}

// The sections in the order they are written. False when one cannot be made.
bool gather_sections(bool raw, const CPUState* cpu, std::vector<Section>* out) {
  out->reserve(kBootStateSections);
  return machine_save(cpu, raw, take_section, out) != 0;
}

bool write_image(Sink& s, const CPUState* cpu, uint32_t bios, uint32_t entry) {
  if (!cpu) return false;
  uint8_t header[36];
  const uint32_t words[9] = {kBootStateMagic, kBootStateVersion, bios, entry, kBootStateCodegenHash,
                             kBootStateAbiTag, kBootStateCodegenVersion, kBootStateSections, 0};
  for (int i = 0; i < 9; ++i) put32(header + 4 * i, words[i]);
  std::vector<Section> sections;
  try {
    if (!gather_sections(s.raw, cpu, &sections)) return false;
  } catch (...) {
    return false;  // a section's buffer could not be allocated
  }
  if (!s.raw) compress_sections(sections);
  if (!s.put(header, sizeof header)) return false;
  for (const Section& sec : sections)
    if (!emit(s, sec)) return false;
  return true;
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
  uint32_t id = 0;
  const uint8_t* data = nullptr;  // the payload as applied
  size_t len = 0;
  const uint8_t* packed = nullptr;  // a compressed payload's zlib stream
  size_t packed_len = 0;
  std::vector<uint8_t> inflated;
};

struct Timing {
  double inflate = 0, ram = 0, vram = 0, spuram = 0, other = 0;
};

double now_ms() { return static_cast<double>(plat_monotonic_ns()) / 1e6; }

// Whether a section of n raw bytes may be the section it claims to be: no
// more than its owner can ever hold (the owner's check judges the rest); ids
// no subsystem owns are never inflated, so any size is let through.
bool section_size_ok(uint32_t id, size_t n) {
  const MachineModule* m = machine_module_for_section(id);
  return !m || n <= m->section_most();
}

// Walks and inflates every record and checks what the container itself can
// judge, applying nothing: no section larger than its owner can ever hold,
// no section twice, the required ones present. The owners judge the rest.
bool decode_records(const uint8_t* image, size_t len, std::vector<Record>* records, Timing* t, char* why,
                    size_t why_cap) {
  auto fail = [&](const char* fmt, auto... args) {
    std::snprintf(why, why_cap, fmt, args...);
    return false;
  };
  const uint32_t version = get32(image + 4);
  const uint32_t count = get32(image + 28);
  size_t pos = 36;
  uint32_t present = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (len - pos < 16) return fail("record %u: image ends inside its head", i);
    Record r;
    r.id = get32(image + pos);
    const uint32_t flag = get32(image + pos + 4);
    const uint64_t length = get64(image + pos + 8);
    pos += 16;
    if (length > kBootStateMaxBytes || length > len - pos) return fail("section %u: runs past the end", r.id);
    if (version > 3 && flag == 1) {
      if (length < 4) return fail("section %u: compressed payload too short", r.id);
      const uint32_t raw = get32(image + pos);
      if (raw < 1 || raw > kBootStateMaxBytes) return fail("section %u: raw length %u", r.id, raw);
      r.packed = image + pos + 4;  // inflated below, once every record was checked
      r.packed_len = static_cast<size_t>(length - 4);
      r.len = raw;
    } else if (flag == 0) {
      r.data = image + pos;
      r.len = static_cast<size_t>(length);
    } else {
      return fail("section %u: flag %u", r.id, flag);
    }
    pos += static_cast<size_t>(length);
    if (!section_size_ok(r.id, r.len)) return fail("section %u: %zu bytes is not a size it can have", r.id, r.len);
    if (r.id <= 31) {
      if (present >> r.id & 1) return fail("section %u: given twice", r.id);  // a writer emits each once
      present |= 1u << r.id;
    }
    if (machine_module_for_section(r.id)) records->push_back(std::move(r));
  }
  const uint32_t required = 0xFFFEu;  // ids 1..15
  if ((present & required) != required) return fail("required sections missing (mask %08X)", present);

  // The compressed sections are independent streams: inflated side by side.
  std::vector<Record*> packed;
  for (Record& r : *records)
    if (r.packed) packed.push_back(&r);
  std::atomic<bool> ok{true};
  const double t0 = now_ms();
  run_parallel(packed.size(), [&](size_t k) {
    Record& r = *packed[k];
    try {
      r.inflated.resize(r.len);
    } catch (...) {
      ok = false;
      return;
    }
    uLongf out_len = static_cast<uLongf>(r.len);
    if (uncompress(r.inflated.data(), &out_len, r.packed, static_cast<uLong>(r.packed_len)) != Z_OK ||
        out_len != r.len)
      ok = false;
    r.data = r.inflated.data();
  });
  t->inflate += now_ms() - t0;
  if (!ok) return fail("a compressed section does not inflate to its length");
  return true;
}

// Adds the time since the previous section's commit to the committed
// section's share.
struct CommitClock {
  Timing* t;
  double last;
};
void after_commit(void* ctx, uint32_t id) {
  CommitClock& c = *static_cast<CommitClock*>(ctx);
  const double now = now_ms();
  double* bucket = id == 2 ? &c.t->ram : id == 8 ? &c.t->vram : id == 10 ? &c.t->spuram : &c.t->other;
  *bucket += now - c.last;
  c.last = now;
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

int boot_state_save(const CPUState* cpu, uint32_t bios, uint32_t entry, const char* path, char* reason,
                    size_t reason_capacity) {
  if (!path || !*path) return 0;
  uint8_t* data = nullptr;
  size_t len = 0;
  if (!save_buffer(cpu, bios, entry, &data, &len, false, 2u << 20)) return 0;
  std::string error;
  const bool ok = KestromV4::replace_file(path, std::string_view(reinterpret_cast<const char*>(data), len), &error);
  std::free(data);
  if (!ok && reason && reason_capacity) std::snprintf(reason, reason_capacity, "%s", error.c_str());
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

int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu,
                           BootStateResumeRule resume_rule, char* why, size_t why_cap) {
  const double start = now_ms();
  char reason[256] = {};
  auto reject = [&]() {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
    if (why && why_cap) std::snprintf(why, why_cap, "%s", reason[0] ? reason : "unknown");
    return 0;
  };
  if (!boot_state_check_buffer(image, len, bios, entry, reason, sizeof reason)) return reject();
  if (!cpu) return 0;
  Timing t;
  std::vector<Record> records;
  if (!decode_records(image, len, &records, &t, reason, sizeof reason)) return reject();

  // Every section is checked before any is committed: a refused one leaves
  // the machine as it was.
  std::vector<MachineSectionIn> sections;
  sections.reserve(records.size());
  for (const Record& r : records) sections.push_back({r.id, r.data, static_cast<uint32_t>(r.len)});
  if (!machine_check(sections.data(), static_cast<uint32_t>(sections.size()), reason, sizeof reason)) return reject();
  const uint32_t resume_pc = psx_cpu_section_staged_pc();
  if (const char* refusal = resume_rule ? resume_rule(resume_pc) : nullptr) {
    std::snprintf(reason, sizeof reason, "resume address 0x%08X: %s", resume_pc, refusal);
    return reject();
  }
  CommitClock clock{&t, now_ms()};
  machine_commit(cpu, after_commit, &clock);
  overlay_watch_invalidate_after_ram_restore();
  std::fprintf(stderr,
               "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
               "apply_other=%.1f total=%.1f ms (file=%zu)\n",
               t.inflate, t.ram, t.vram, t.spuram, t.other, now_ms() - start, len);
  return 1;
}

int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu) {
  return boot_state_load_buffer(image, len, bios, entry, cpu, nullptr, nullptr, 0);
}

int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu, BootStateResumeRule resume_rule,
                    char* why, size_t why_cap) {
  auto note = [&](const char* reason) {
    if (why && why_cap) std::snprintf(why, why_cap, "%s", reason);
    return 0;
  };
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    const int err = errno;
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path ? path : "(null)");
    return note(!path || err == ENOENT ? "missing" : std::strerror(err));
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 36 || static_cast<unsigned long>(size) > kBootStateMaxBytes) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", size, path);
    std::fclose(f);
    char text[64];
    std::snprintf(text, sizeof text, "%ld bytes is not a state's size", size);
    return note(text);
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  const bool read = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  if (!read) return note("cannot be read");
  return boot_state_load_buffer(data.data(), data.size(), bios, entry, cpu, resume_rule, why, why_cap);
}

uint32_t boot_state_last_vram_dirty_rows(void) { return machine_vram_last_dirty_rows(); }
int boot_state_last_vram_incremental(void) { return machine_vram_last_incremental(); }
void boot_state_vram_mirror_reset(void) { machine_vram_mirror_reset(); }

void boot_state_set_capture(const char* path, uint32_t bios, uint32_t entry) {
  s_capture.path = path ? std::string(path).substr(0, 511) : std::string();
  s_capture.bios = bios;
  s_capture.entry = entry;
}

void boot_state_trigger_capture(const CPUState* cpu) {
  if (s_capture.path.empty()) return;
  const std::string path = s_capture.path;
  s_capture.path.clear();
  boot_state_save(cpu, s_capture.bios, s_capture.entry, path.c_str());
}
