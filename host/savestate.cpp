#include "host/savestate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/file_replace.h"
#include "core/cop0_sr.h"
#include "core/cpu_state.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "devices/memcard.h"
#include "disc/cdrom.h"
#include "gpu/gpu_display.h"
#include "host/boot_state.h"
#include "host/host_time.h"
#include "host/psx_netplay.h"
#include "host/savestate_frontend.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

struct Config {
  bool configured = false;
  uint32_t bios = 0;
  uint32_t entry = 0;
  std::string root;
  std::string token;
  uint32_t openbios_wordsum = 0;
  std::string dir;
  std::string disc_token;
} s_cfg;

struct Requests {
  int save_slot = -1;
  int load_slot = -1;
  int deferred_slot = -1;
  uint64_t deferral_start = 0;
  uint32_t last_save_pc = 0;
  bool save_failed = false;
  // The file and cause, in short, of the last save that could not be
  // written ("" when it was written or failed before writing).
  char write_failure[160] = {};
  bool load_failed = false;
  // The slot file and why, of the last load that was refused.
  char load_failure[140] = {};  // short enough for the status answer
  bool load_completed = false;
  std::vector<uint8_t> blob;
  bool blob_staged = false;
  // status
  bool pending = false;
  bool last_load = false;
  bool last_ok = false;
  int last_slot = -1;
  uint32_t generation = 0;
} s_req;

uint64_t (*s_clock)(void) = psx_host_mono_ms;

bool slot_ok(int slot) { return s_cfg.configured && slot >= 0 && slot < kSaveStateSlots; }

std::string slot_file(int slot, const char* ext) {
  char name[600];
  std::snprintf(name, sizeof name, "%s%sstate_%08X%s_slot%02d.%s", s_cfg.dir.c_str(), s_cfg.dir.empty() ? "" : "/",
                s_cfg.entry, s_cfg.disc_token.c_str(), slot, ext);
  return name;
}

std::string strip_trailing_separators(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

void make_dirs(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::create_directories(strip_trailing_separators(dir), ec);
}

// "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst"
bool legacy_name(const std::string& name) {
  if (name.compare(0, 6, "state_") != 0) return false;
  size_t i = 6, hex = 0;
  while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) ++i, ++hex;
  if (hex < 1 || hex > 8) return false;
  return name.size() == i + 11 && name.compare(i, 5, "_slot") == 0 &&
         std::isdigit(static_cast<unsigned char>(name[i + 5])) &&
         std::isdigit(static_cast<unsigned char>(name[i + 6])) && name.compare(i + 7, 4, ".pst") == 0;
}

std::vector<std::string> legacy_files(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (legacy_name(name)) names.push_back(name);
  }
  return names;
}

void migrate_legacy(void) {
  if (s_cfg.root.empty()) return;
  const std::string marker = s_cfg.root + "/.pst_bios_isolated";
  std::error_code ec;
  if (fs::exists(marker, ec)) return;
  make_dirs(s_cfg.root);
  int moved = 0, skipped = 0;
  for (const std::string& name : legacy_files(s_cfg.root)) {
    uint8_t head[12] = {};
    FILE* f = std::fopen((s_cfg.root + "/" + name).c_str(), "rb");
    size_t got = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    auto word = [&](int i) { return head[4 * i] | head[4 * i + 1] << 8 | head[4 * i + 2] << 16 | static_cast<uint32_t>(head[4 * i + 3]) << 24; };
    const bool open = got == 12 && word(0) == kBootStateMagic && word(1) == kBootStateVersion &&
                      s_cfg.openbios_wordsum != 0 && word(2) == s_cfg.openbios_wordsum;
    const std::string target_dir = s_cfg.root + "/" + (open ? "openbios" : "scph1001");
    make_dirs(target_dir);
    const std::string target = target_dir + "/" + name;
    if (fs::exists(target, ec)) {
      ++skipped;
      continue;
    }
    fs::rename(s_cfg.root + "/" + name, target, ec);
    ec ? ++skipped : ++moved;
  }
  const std::string text = "kestrom-pst-bios-isolated-v1\nmoved=" + std::to_string(moved) +
                           "\nskipped=" + std::to_string(skipped) + "\n";
  KestromV4::replace_file(marker, text);
  if (moved || skipped) {
    std::printf("kestrom: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                skipped, s_cfg.root.c_str());
    std::fflush(stdout);
  }
}

void report_unscoped(void) {
  const size_t n = legacy_files(s_cfg.dir).size();
  if (n == 0) return;
  std::printf(
      "kestrom: %zu savestate(s) in %s predate per-disc naming and are not listed; nothing in them says which disc "
      "they were taken on, so rename with the disc token to use one.\n",
      n, s_cfg.dir.c_str());
  std::fflush(stdout);
}

void finish(bool load, int slot, bool ok) {
  ++s_req.generation;
  s_req.pending = s_req.save_slot >= 0 || s_req.load_slot >= 0;
  s_req.last_load = load;
  s_req.last_ok = ok;
  s_req.last_slot = slot;
}

// Why the machine may not resume at pc from a save state, or nullptr: only
// code in RAM (any mirror) or the BIOS ROM, word-aligned, and neither
// address 0, an exception vector nor the exception-return sentinel.
const char* resume_refusal(uint32_t pc) {
  constexpr uint32_t kPhys = 0x1FFFFFFFu;
  const uint32_t phys = pc & kPhys;
  if ((pc & 3) != 0) return "not word-aligned";
  if (phys == 0) return "address 0";
  if (phys == (PSX_EXC_VECTOR_RAM & kPhys) || phys == (PSX_EXC_VECTOR_ROM & kPhys)) return "an exception vector";
  if (!psx_is_dispatchable(pc)) return "the exception-return sentinel";
  const bool kseg2 = pc >= 0xC0000000u;
  if (!kseg2 && phys < 0x00800000u) return nullptr;                         // RAM and its mirrors
  if (!kseg2 && phys >= 0x1FC00000u && phys < 0x1FC80000u) return nullptr;  // BIOS ROM
  if (!kseg2 && phys >= 0x1FC80000u) return "past the end of the BIOS ROM";
  if (!kseg2 && phys >= 0x1F801000u && phys < 0x1F803000u) return "in I/O space";
  return "outside RAM and BIOS ROM";
}

bool acceptable_pc(uint32_t pc) { return resume_refusal(pc) == nullptr; }

int request(bool load, int slot, bool protocol) {
  if (!protocol && psx_netplay_active()) {
    std::fputs(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                     : "savestate: netplay guest cannot save/load (host-only)\n",
               stderr);
    return 0;
  }
  if (!s_cfg.configured) {
    std::fputs("savestate: not configured\n", stderr);
    return 0;
  }
  if (slot < 0 || slot >= kSaveStateSlots) return 0;
  if (load) {
    if (!psx_hle_scheduler_enabled()) {
      std::fputs(
          "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n",
          stderr);
      return 0;
    }
    if (protocol) {
      s_req.blob.clear();
      s_req.blob_staged = false;
    }
    s_req.load_slot = slot;
    s_req.load_failed = s_req.load_completed = false;
  } else {
    s_req.save_failed = false;
    s_req.write_failure[0] = '\0';
    s_req.last_save_pc = 0;
    s_req.deferred_slot = -1;
    s_req.save_slot = slot;
  }
  s_req.pending = true;
  s_req.last_load = load;
  s_req.last_slot = slot;
  return 1;
}

// Returns false while the save is deferred (the poll then stops).
bool poll_save(CPUState* cpu, uint32_t resume_pc) {
  const int slot = s_req.save_slot;
  std::vector<uint32_t> candidates;
  if (psx_irq_resume_context_snapshot_site()) candidates.push_back(psx_irq_resume_context_snapshot_pc());
  const uint32_t cpu_pc = cpu ? cpu->pc : 0;
  const uint32_t compiled = psx_compiled_irq_resume_pc();
  const uint32_t last = psx_last_irq_check_pc();
  const uint32_t sticky = psx_netplay_rb_sticky_bb_pc();
  const uint32_t ra = cpu ? cpu->gpr[31] : 0;
  for (uint32_t c : {resume_pc, cpu_pc, compiled, last, sticky, ra}) candidates.push_back(c);
  uint32_t chosen = 0;
  for (uint32_t c : candidates) {
    if (acceptable_pc(c)) {
      chosen = c;
      break;
    }
  }
  const int safe = psx_irq_resume_context_snapshot_safe_at(chosen);
  const uint32_t site = psx_irq_resume_context_snapshot_site();
  const bool matches_cpu = cpu && cpu->pc != 0 && ((cpu->pc ^ chosen) & 0x1FFFFFFFu) == 0;
  const bool save_now = chosen != 0 && (resume_pc != 0 || matches_cpu) && safe != 0;
  if (!save_now) {
    const uint64_t now = s_clock();
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X "
                  "safe=%d site=%d)\n",
                  resume_pc, cpu_pc, compiled, last, sticky, ra, safe, static_cast<int>(site));
    if (s_req.deferred_slot != slot) {
      s_req.deferred_slot = slot;
      s_req.deferral_start = now;
      std::fprintf(stderr, "savestate: deferring slot %d \xE2\x80\x94 %s", slot, detail);
    }
    if (now - s_req.deferral_start < 2000) return false;
    s_req.save_slot = s_req.deferred_slot = -1;
    s_req.last_save_pc = 0;
    s_req.save_failed = true;
    std::fprintf(stderr, "savestate: SAVE FAILED slot %d \xE2\x80\x94 %s", slot, detail);
    finish(false, slot, false);
    psx_frontend_on_savestate_notify(0, slot, 0);
    return true;
  }
  s_req.save_slot = s_req.deferred_slot = -1;
  if (resume_pc == 0 && chosen != 0)
    std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, chosen);
  bool ok = false;
  std::string path;
  char failure[320] = {};
  if (slot_ok(slot) && cpu) {
    path = slot_file(slot, "pst");
    CPUState copy = *cpu;
    copy.pc = chosen;
    make_dirs(s_cfg.dir);
    // The cards on disk catch up with the game first, so the state never
    // stands ahead of the saves it has made.
    memcard_flush_all();
    ok = boot_state_save(&copy, s_cfg.bios, s_cfg.entry, path.c_str(), failure, sizeof failure) != 0;
    if (!ok && failure[0])
      std::snprintf(s_req.write_failure, sizeof s_req.write_failure, "%s",
                    KestromV4::replace_file_brief(path, failure).c_str());
  }
  s_req.last_save_pc = ok ? chosen : 0;
  s_req.save_failed = !ok;
  if (ok) savestate_capture_thumb(slot);
  finish(false, slot, ok);
  if (!path.empty())
    std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s%s%s\n", ok ? "SAVED" : "SAVE FAILED", slot, chosen,
                 path.c_str(), failure[0] ? ": " : "", failure);
  psx_frontend_on_savestate_notify(0, slot, ok ? 1 : 0);
  return true;
}

double ms_now() { return static_cast<double>(plat_monotonic_ns()) / 1e6; }

void poll_load(CPUState* cpu) {
  const int slot = s_req.load_slot;
  s_req.load_slot = -1;
  s_req.load_failure[0] = '\0';
  const double t0 = ms_now();
  const bool blob = s_req.blob_staged;
  bool ok = false;
  char why[256] = {};
  std::string file = "blob";
  if (blob) {
    ok = boot_state_load_buffer(s_req.blob.data(), s_req.blob.size(), s_cfg.bios, s_cfg.entry, cpu, resume_refusal,
                                why, sizeof why) != 0;
    if (!ok)
      std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n", s_req.blob.size(),
                   s_cfg.entry, why);
    s_req.blob.clear();
    s_req.blob_staged = false;
  } else if (!slot_ok(slot)) {
    std::snprintf(why, sizeof why, "no path");
    std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
  } else {
    const std::string path = slot_file(slot, "pst");
    file = fs::path(path).filename().string();
    ok = boot_state_load(path.c_str(), s_cfg.bios, s_cfg.entry, cpu, resume_refusal, why, sizeof why) != 0;
    if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s: %s\n", slot, path.c_str(), why);
  }
  if (!ok) {
    std::snprintf(s_req.load_failure, sizeof s_req.load_failure, "%s: %s", file.c_str(), why);
    s_req.load_failed = true;
    psx_frontend_on_savestate_notify(1, slot, 0);
    finish(true, slot, false);
    return;
  }
  const uint32_t pc = cpu->pc;
  const double t_apply = ms_now();
  psx_cycles_resync_after_restore(cpu);
  interrupts_resync_after_restore();
  cdrom_accelerate_after_savestate();
  s_req.load_completed = true;
  finish(true, slot, true);
  psx_frontend_on_savestate_loaded();
  const double t_front = ms_now();
  std::fprintf(stderr, "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
               slot, pc, t_apply - t0, t_front - t_apply, t_front - t0, blob ? " [blob]" : "");
  psx_frontend_on_savestate_notify(1, slot, 1);
  psx_scheduler_resume_at(pc);
}

}  // namespace

void savestate_set_clock(uint64_t (*clock_ms)(void)) { s_clock = clock_ms ? clock_ms : psx_host_mono_ms; }

void savestate_reset(void) {
  s_cfg = Config();
  s_req = Requests();
}

void savestate_set_disc_scope(int disc) {
  s_cfg.disc_token = disc > 0 ? "_disc" + std::to_string(disc) : std::string();
}

void savestate_configure(const char* dir, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum) {
  s_cfg.configured = true;
  s_cfg.bios = bios_checksum;
  s_cfg.entry = entry_pc;
  if (!dir || !*dir) {
    s_cfg.dir.clear();
    return;
  }
  if (bios_token && *bios_token) {
    s_cfg.root = strip_trailing_separators(std::string(dir).substr(0, 511));
    s_cfg.token = std::string(bios_token).substr(0, 31);
    s_cfg.openbios_wordsum = openbios_wordsum;
    migrate_legacy();
    const std::string joined = s_cfg.root + "/" + s_cfg.token;
    s_cfg.dir = joined.size() >= 512 ? s_cfg.root : joined;
    make_dirs(s_cfg.dir);
    if (!s_cfg.disc_token.empty()) report_unscoped();
    return;
  }
  s_cfg.dir = std::string(dir).substr(0, 511);
  make_dirs(s_cfg.dir);
}

const char* savestate_dir(void) { return s_cfg.dir.c_str(); }
const char* savestate_root_dir(void) { return s_cfg.root.c_str(); }
const char* savestate_bios_token(void) { return s_cfg.token.c_str(); }
uint32_t savestate_openbios_wordsum(void) { return s_cfg.openbios_wordsum; }

void savestate_get_integrity(uint32_t* out_checksum, uint32_t* out_entry) {
  if (out_checksum) *out_checksum = s_cfg.bios;
  if (out_entry) *out_entry = s_cfg.entry;
}

int savestate_slot_path(int slot, char* buffer, size_t capacity) {
  if (!slot_ok(slot) || !buffer || capacity == 0) return 0;
  std::snprintf(buffer, capacity, "%s", slot_file(slot, "pst").c_str());
  return 1;
}

int savestate_slot_exists(int slot) {
  if (!slot_ok(slot)) return 0;
  struct stat st;
  return stat(slot_file(slot, "pst").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int savestate_slot_mtime(int slot, int64_t* out_time) {
  if (out_time) *out_time = 0;
  if (!savestate_slot_exists(slot)) return 0;
  struct stat st;
  if (stat(slot_file(slot, "pst").c_str(), &st) != 0) return 0;
  if (out_time) *out_time = static_cast<int64_t>(st.st_mtime);
  return 1;
}

int savestate_capture_thumb(int slot) {
  if (!slot_ok(slot)) return 0;
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  const uint32_t w = info.width ? static_cast<uint32_t>(info.width) : 320;
  const uint32_t h = info.height ? static_cast<uint32_t>(info.height) : 240;
  std::string bytes(12 + 4 * kThumbWidth * kThumbHeight, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 0x48545350u);
  put32(4, kThumbWidth);
  put32(8, kThumbHeight);
  for (int y = 0; y < kThumbHeight; ++y) {
    for (int x = 0; x < kThumbWidth; ++x) {
      const uint32_t argb = info.display_disabled
                                ? 0xFF000000u
                                : (gpu_display_pixel_argb(&info, x * w / kThumbWidth, y * h / kThumbHeight) | 0xFF000000u);
      put32(12 + 4 * (y * kThumbWidth + x), argb);
    }
  }
  return KestromV4::replace_file(slot_file(slot, "thumb"), bytes) ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
  if (!slot_ok(slot) || !pixels || width != kThumbWidth || height != kThumbHeight) return 0;
  FILE* f = std::fopen(slot_file(slot, "thumb").c_str(), "rb");
  if (!f) return 0;
  uint8_t head[12];
  std::vector<uint8_t> body(4 * kThumbWidth * kThumbHeight);
  const bool ok = std::fread(head, 1, 12, f) == 12 && std::fread(body.data(), 1, body.size(), f) == body.size();
  std::fclose(f);
  auto get32 = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; };
  if (!ok || get32(head) != 0x48545350u || get32(head + 4) != kThumbWidth || get32(head + 8) != kThumbHeight) return 0;
  for (int i = 0; i < kThumbWidth * kThumbHeight; ++i) pixels[i] = get32(&body[4 * i]);
  return 1;
}

int savestate_read_slot(int slot, uint8_t** out_data, size_t* out_length) {
  if (!out_data || !out_length || !slot_ok(slot)) return 0;
  *out_data = nullptr;
  *out_length = 0;
  FILE* f = std::fopen(slot_file(slot, "pst").c_str(), "rb");
  if (!f) return 0;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 1 || size > 0x800000 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  uint8_t* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  const bool ok = data && std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  std::fclose(f);
  if (!ok) {
    std::free(data);
    return 0;
  }
  *out_data = data;
  *out_length = static_cast<size_t>(size);
  return 1;
}

int savestate_slot_compatible(int slot, char* reason, size_t capacity) {
  if (reason && capacity) reason[0] = '\0';
  if (!s_cfg.configured) {
    if (reason && capacity) std::snprintf(reason, capacity, "not_configured");
    return 0;
  }
  uint8_t* data = nullptr;
  size_t len = 0;
  if (!savestate_read_slot(slot, &data, &len)) {
    if (reason && capacity) std::snprintf(reason, capacity, "missing");
    return 0;
  }
  const int ok = boot_state_check_buffer(data, len, s_cfg.bios, s_cfg.entry, reason, capacity);
  std::free(data);
  return ok;
}

const char* savestate_last_write_failure(void) { return s_req.write_failure; }
const char* savestate_last_load_failure(void) { return s_req.load_failure; }

int savestate_write_slot(int slot, const uint8_t* data, size_t length) {
  if (!data || length == 0) return 0;
  if (!slot_ok(slot)) {
    std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                 s_cfg.dir.c_str(), s_cfg.configured ? 1 : 0);
    return 0;
  }
  make_dirs(s_cfg.dir);
  const std::string path = slot_file(slot, "pst");
  std::string reason;
  if (!KestromV4::replace_file(path, std::string_view(reinterpret_cast<const char*>(data), length), &reason)) {
    std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path.c_str(), reason.c_str());
    return 0;
  }
  return 1;
}

int savestate_request_save(int slot) { return request(false, slot, false); }
int savestate_request_load(int slot) { return request(true, slot, false); }
int savestate_request_save_protocol(int slot) { return request(false, slot, true); }
int savestate_request_load_protocol(int slot) { return request(true, slot, true); }

int savestate_request_load_blob_protocol(const uint8_t* data, size_t length) {
  if (!s_cfg.configured) {
    std::fputs("savestate: load_blob \xE2\x80\x94 not configured\n", stderr);
    return 0;
  }
  if (!data || length < 1 || length > kBootStateMaxBytes) return 0;
  if (!psx_hle_scheduler_enabled()) {
    std::fputs("savestate: load_blob requires the HLE scheduler\n", stderr);
    return 0;
  }
  try {
    s_req.blob.assign(data, data + length);
  } catch (...) {
    std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", length);
    return 0;
  }
  s_req.blob_staged = true;
  s_req.load_failed = s_req.load_completed = false;
  s_req.load_slot = 0;
  return 1;
}

int savestate_pending(void) { return s_req.save_slot >= 0 || s_req.load_slot >= 0; }

int savestate_status_json(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  // A refused load says why; the text is ours, but stays valid JSON whatever
  // a path holds.
  std::string failure;
  if (s_req.last_load && !s_req.last_ok)
    for (const char* c = s_req.load_failure; *c; ++c)
      failure += *c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20 ? '\'' : *c;
  return std::snprintf(buffer, capacity,
                       "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d%s%s%s",
                       s_req.generation, s_req.pending ? 1 : 0, s_req.last_ok ? 1 : 0, s_req.last_load ? "load" : "save",
                       s_req.last_slot, failure.empty() ? "" : ",\"failure\":\"", failure.c_str(),
                       failure.empty() ? "" : "\"");
}

int savestate_take_load_completed(void) {
  const int v = s_req.load_completed;
  s_req.load_completed = false;
  return v;
}
int savestate_take_load_failed(void) {
  const int v = s_req.load_failed;
  s_req.load_failed = false;
  return v;
}
int savestate_take_save_failed(void) {
  const int v = s_req.save_failed;
  s_req.save_failed = false;
  return v;
}
uint32_t savestate_last_save_pc(void) { return s_req.last_save_pc; }

void savestate_poll(CPUState* ctx, uint32_t pc) {
  if (s_req.save_slot >= 0 && !poll_save(ctx, pc)) return;
  if (s_req.load_slot >= 0) poll_load(ctx);
}
