/*
 * Indexes the shard libraries on disk and the functions listed in their manifests, so that lookups
 * by address, RAM page or file need only memory. Configuring names the folders and empties the
 * index; a scan then adds new files, drops those with another interface number, and rebuilds the
 * function index from the manifests. That index consists of fixed arrays chained by integer
 * positions, with -1 as the end, plus a bitmap of exact entry addresses. The state is static and
 * used without a lock, except for the canonical root shared with another thread.
 */
#include "overlay/overlay_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/code_tracking.h"
#include "core/env_switch.h"
#include "overlay/overlay_abi.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_posix.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_refusals.h"

namespace fs = std::filesystem;

// One bit for each 4-byte word of RAM, 32 words to an element.
uint32_t g_overlay_exact_entry_bitmap[kRamPages * 4096 / 4 / 32];

namespace {

constexpr char kArch[] = "linux-x64";
constexpr char kShardSuffix[] = ".so";
constexpr char kResidentText[] = "kestrom bios resident shard v1";
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;

struct CacheConfig {
  char dir[512];
  char game_id[64];
  uint32_t config_hash;
  char root_canon[1024];
  int root_canon_ok;   // 1 canonical, 0 failed, -1 not tried yet
};
CacheConfig s_cfg{{}, {}, 0, {}, -1};

// The canonical root for publication, which runs on another thread: made
// once under the lock and read without it afterwards; a failure is tried
// again next time. Configuring the cache starts it over.
std::atomic<int> s_shared_root_ready{0};
std::mutex s_shared_root_lock;
char s_shared_root[1024];

CacheIndexEntry s_cache_idx[kCacheIndexCap];
int s_cache_idx_count = 0;

LazyManifestEntry s_lazy_man[kLazyManifestCap];
int s_lazy_man_n = 0;
int s_lazy_man_overflow = 0;
int32_t s_lazy_entry_head[65536];
int32_t s_lazy_entry_tail[65536];
int32_t s_lazy_bundle_head[kCacheIndexCap];
int32_t s_lazy_page_head[kRamPages];
int32_t s_lazy_page_tail[kRamPages];
RangeLink s_lazy_range_links[kLazyRangeLinkCap];
int s_lazy_range_link_n = 0;


int s_inventory_env = -1;

// Manifests read and accepted, by path, with the stamp of the file they were
// read from: a rescan takes the functions from here until the file changes.
struct AcceptedManifest {
  OverlayFileStamp stamp;
  std::vector<ManifestFunction> funcs;
};
std::unordered_map<std::string, AcceptedManifest> s_accepted_manifests;

// The functions of an accepted manifest (null for a refused or unreadable
// one, reported once), read again only when the file has changed.
const std::vector<ManifestFunction>* accepted_manifest(const std::string& ranges) {
  // The stamp is taken before the file is read and again afterwards; a stamp taken only afterwards
  // could label old contents as current.
  OverlayFileStamp before;
  if (!overlay_file_stamp(ranges.c_str(), &before)) {
    s_accepted_manifests.erase(ranges);
    return nullptr;
  }
  const auto it = s_accepted_manifests.find(ranges);
  if (it != s_accepted_manifests.end() && overlay_file_stamp_equal(it->second.stamp, before)) return &it->second.funcs;
  s_accepted_manifests.erase(ranges);
  // A refused manifest is neither read nor reported again until it changes.
  if (overlay_file_verdict(ranges.c_str()) == OVERLAY_FILE_REFUSED) return nullptr;
  int n = 0;
  char why[512];
  ManifestFunction* funcs = parse_manifest(ranges.c_str(), &n, nullptr, nullptr, nullptr, why, sizeof why);
  if (funcs == nullptr) {
    overlay_file_refused(ranges.c_str(), why);
    return nullptr;
  }
  AcceptedManifest read{before, std::vector<ManifestFunction>(funcs, funcs + n)};
  // The functions have been copied into the vector by now, so the parser's array is released here.
  std::free(funcs);
  // Changed while it was read: what was read is used once, not remembered.
  OverlayFileStamp after;
  // No file has size -1, so the stored stamp will not match next time and the manifest is read
  // again. The entry must be stored all the same, because the caller receives a pointer into it.
  if (!overlay_file_stamp(ranges.c_str(), &after) || !overlay_file_stamp_equal(before, after)) read.stamp.size = -1;
  // The pointer stays good while other paths are added, since an unordered_map does not move its
  // elements. It ends when this path is read again or the cache is configured.
  return &(s_accepted_manifests[ranges] = std::move(read)).funcs;
}

// The mask makes 0x80010000 and 0x00010000 share a slot. Different addresses can share one too:
// only the low 16 bits of the product are kept, so addresses 0x10000 apart always do. A chain
// therefore has to be searched by comparing the address itself.
uint32_t address_slot(uint32_t address) { return ((address & kPhysMask) * 0x9E3779B1u) & 0xFFFFu; }

void set_exact_bit(uint32_t address) {
  // Keeps only the offset within RAM: 0x80010008 becomes 0x10008, word 0x4002, which is bit 2 of
  // element 0x200. An address outside RAM would fold onto a word inside it, so index_manifest and
  // scan_cache_dir test the address first.
  const uint32_t word = (address & (kRamBytes - 1)) >> 2;
  g_overlay_exact_entry_bitmap[word >> 5] |= 1u << (word & 31);
}

std::string with_suffix(const char* shard_path, const char* suffix) {
  std::string p(shard_path);
  const size_t n = sizeof kShardSuffix - 1;
  // A path without the shard suffix gives an empty string, which callers take as having no
  // companion file. With ".ranges", "a/b.so" becomes "a/b.ranges".
  if (p.size() < n || p.compare(p.size() - n, n, kShardSuffix) != 0) return std::string();
  return p.substr(0, p.size() - n) + suffix;
}

// The names of a folder's entries (its folders when folders is set, else
// its other files) that keep passes, sorted so that every scan sees them in
// the same order. A missing folder is empty.
template <typename Keep>
std::vector<std::string> list_names(const std::string& dir, bool folders, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error codes keep a missing or unreadable folder from throwing; the listing just ends with
  // the names gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) != folders) continue;
    std::string name = it->path().filename().string();
    if (keep(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The files that match "*_*.so".
std::vector<std::string> list_shard_files(const std::string& dir) {
  return list_names(dir, false, [](const std::string& name) {
    return name.size() >= 4 && name.find('_') != std::string::npos &&
           name.compare(name.size() - 3, 3, kShardSuffix) == 0;
  });
}

uint64_t write_time_of(const std::string& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  // A file whose time cannot be read gets 0 and is still indexed.
  return ec ? 0 : (uint64_t)t.time_since_epoch().count();
}

int find_index_path(const char* path) {
  for (int i = 0; i < s_cache_idx_count; i++)
    if (cache_path_equal(s_cache_idx[i].path, path)) return i;
  return -1;
}


// The set starts with the paths already indexed, so a rescan only appends new files and leaves
// existing entries, including their write times, as they are.
void index_folder(const char* dir, uint8_t rank) {
  std::unordered_set<std::string> known;
  for (int i = 0; i < s_cache_idx_count; i++) known.insert(s_cache_idx[i].path);
  for (const std::string& name : list_shard_files(dir)) {
    uint32_t region = 0, hash = 0;
    if (!psx_overlay_cache_name_parse(name.c_str(), &region, &hash)) continue;
    const std::string path = std::string(dir) + "/" + name;
    // A path that does not fit is skipped rather than cut, since a cut path would name a different
    // file. The comparison with >= leaves room for the closing zero.
    if (path.size() >= sizeof s_cache_idx[0].path || !known.insert(path).second) continue;
    if (s_cache_idx_count == kCacheIndexCap) {
      overlay_loader_set_msg(
          "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run interpreted. "
          "Raise CACHE_IDX_CAP.",
          kCacheIndexCap, dir);
      break;
    }
    CacheIndexEntry& e = s_cache_idx[s_cache_idx_count++];
    std::memset(&e, 0, sizeof e);
    e.region = region;
    e.name_hash = hash;
    e.write_time = write_time_of(path);
    e.rank = rank;
    std::memcpy(e.path, path.c_str(), path.size() + 1);
    e.bios_resident = overlay_cache_bios_resident(e.path);
  }
}

// A shard-shaped name: 8 + "_" + 8 (+ "_" + 8) and the suffix.
bool shard_shaped(const std::string& name) {
  // The lengths include the suffix: 8+1+8+3 is 20 and 8+1+8+1+8+3 is 29. Only the underscores are
  // checked here; list_shard_files has already matched the suffix.
  const size_t n = name.size();
  if (n == 20) return name[8] == '_';
  return n == 29 && name[8] == '_' && name[17] == '_';
}

void remove_index_entry(const char* path) {
  const int i = find_index_path(path);
  if (i < 0) return;
  // The last entry moves into the gap, so positions change. Function entries and file chains refer
  // to files by position, which is why scan_cache_dir rebuilds them after the sweeps.
  s_cache_idx[i] = s_cache_idx[--s_cache_idx_count];
}

// Loads every shard of a folder once and asks its interface number; a shard
// of another interface, or one that cannot be loaded, leaves the index. When
// all pass, an empty marker file spares later scans the loading; otherwise
// each file's verdict is remembered until it changes, so a rescan loads only
// new or changed files.
void abi_preflight_sweep(const char* dir) {
  char marker_name[32];
  // The interface number is part of the name, in hex: 21 gives ".abi_00000015.ok". A build with
  // another number does not find this marker and checks the folder itself.
  std::snprintf(marker_name, sizeof marker_name, ".abi_%08x.ok", (unsigned)OVERLAY_ABI_VERSION);
  const std::string marker = std::string(dir) + "/" + marker_name;
  if (access(marker.c_str(), F_OK) == 0) return;
  int kept = 0, rejected = 0;
  for (const std::string& name : list_shard_files(dir)) {
    if (!shard_shaped(name)) continue;
    const std::string path = std::string(dir) + "/" + name;
    const OverlayFileVerdict known = overlay_file_verdict(path.c_str());
    if (known == OVERLAY_FILE_PASSED) {
      kept++;
      continue;
    }
    if (known == OVERLAY_FILE_REFUSED) {
      remove_index_entry(path.c_str());
      rejected++;
      continue;
    }
    char why[768] = "";
    void* lib = psx_overlay_posix_library_open(path.c_str(), why, sizeof why);
    void* sym = psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_ABI);
    // A shard without the export counts as interface 0, which cannot equal the expected number.
    // The call has to come before the close, after which the code may no longer be mapped.
    const int32_t abi = sym != nullptr ? reinterpret_cast<OverlayAbiFn>(sym)() : 0;
    psx_overlay_posix_library_close(lib);
    if (abi == OVERLAY_ABI_VERSION) {
      overlay_file_passed(path.c_str());
      kept++;
      continue;
    }
    // Only a library that did open gets the interface message; otherwise why stays as the open
    // call left it.
    if (lib != nullptr)
      std::snprintf(why, sizeof why, "%s was built for interface %d, this build loads %d; it stays interpreted",
                    path.c_str(), (int)abi, (int)OVERLAY_ABI_VERSION);
    overlay_file_refused(path.c_str(), why);
    remove_index_entry(path.c_str());
    rejected++;
  }
  if (rejected > 0) {
    overlay_loader_set_msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
    return;
  }
  // A folder with no shard has passed nothing: a shard published into it
  // later must still be checked.
  if (kept == 0) return;
  // The marker's existence is all that counts, so nothing is written to it. If it cannot be
  // created, the next scan merely goes through the folder again.
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

void clear_lazy_index(void) {
  std::memset(g_overlay_exact_entry_bitmap, 0, sizeof g_overlay_exact_entry_bitmap);
  s_lazy_man_n = 0;
  s_lazy_man_overflow = 0;
  s_lazy_range_link_n = 0;
  // Position 0 is a valid entry, so an empty chain must hold -1. The old entries and links are not
  // wiped; with the counts at 0 and the heads reset, nothing leads to them.
  std::fill(std::begin(s_lazy_entry_head), std::end(s_lazy_entry_head), -1);
  std::fill(std::begin(s_lazy_entry_tail), std::end(s_lazy_entry_tail), -1);
  std::fill(std::begin(s_lazy_bundle_head), std::end(s_lazy_bundle_head), -1);
  std::fill(std::begin(s_lazy_page_head), std::end(s_lazy_page_head), -1);
  std::fill(std::begin(s_lazy_page_tail), std::end(s_lazy_page_tail), -1);
}

// Watches the function's pages and links entry once into every page its
// ranges cover; false when the links ran out.
bool link_entry_pages(int32_t entry, const ManifestFunction& f) {
  // The watches are set before any linking, so the pages are watched even when the links run out.
  for (uint32_t r = 0; r < f.range_count; r++) overlay_watch_set_range(f.range_start[r] & kPhysMask, f.range_len[r]);
  const RangePageLists lists{s_lazy_page_head, s_lazy_page_tail, s_lazy_range_links, &s_lazy_range_link_n,
                             kLazyRangeLinkCap};
  return range_lists_link(lists, entry, f.range_start, f.range_len, f.range_count);
}

// Indexes one cache file's manifest; false once the lazy index is full.
bool index_manifest(int ci) {
  CacheIndexEntry& e = s_cache_idx[ci];
  // The file may have been indexed by an earlier scan, so its old numbers are cleared before any
  // early return.
  e.manifest_count = 0;
  e.indexed_count = 0;
  e.manifest_read = 0;
  const std::string ranges = with_suffix(e.path, ".ranges");
  const std::vector<ManifestFunction>* funcs = ranges.empty() ? nullptr : accepted_manifest(ranges);
  // A missing or refused manifest is not a full index: true lets the caller go on to the next
  // file.
  if (funcs == nullptr) return true;
  const int n = (int)funcs->size();
  e.manifest_read = 1;
  e.manifest_count = n;
  bool room = true;
  for (int i = 0; i < n && room; i++) {
    const ManifestFunction& f = (*funcs)[(size_t)i];
    if (f.valid == 0 || f.range_count == 0) continue;
    // The mask demands word alignment and a physical address below 2 MiB: 0x80010000 passes, while
    // 0x80010002 and 0xBFC00000 do not. Such functions are still indexed below, only without a
    // bit.
    if ((f.address & 0x1FE00003u) == 0) set_exact_bit(f.address);
    if (s_lazy_man_n == kLazyManifestCap) {
      s_lazy_man_overflow = 1;
      room = false;
      break;
    }
    const int32_t id = s_lazy_man_n++;
    const uint32_t slot = address_slot(f.address);
    // The new entry takes the present heads as its successors, so the heads may only be changed
    // afterwards. Both chains thus run from the newest entry to the oldest.
    s_lazy_man[id] = LazyManifestEntry{ci, f, 0, 255, s_lazy_entry_head[slot], s_lazy_bundle_head[ci]};
    s_lazy_bundle_head[ci] = id;
    if (s_lazy_entry_tail[slot] < 0) s_lazy_entry_tail[slot] = id;
    s_lazy_entry_head[slot] = id;
    e.indexed_count++;
    // When this fails, the entry is already in its address and file chains and stays there; only
    // some of its pages may lack a link, and the overflow flag records that.
    if (!link_entry_pages(id, f)) {
      s_lazy_man_overflow = 1;
      room = false;
    }
  }
  return room;
}

// The hint on standard error, once per folder it names.
void report_other_tag_once(const char* backend, const char* tag, const std::string& folder) {
  static std::unordered_set<std::string> s_reported;
  // The set is never cleared, so configuring the cache again does not repeat a report for the same
  // folder.
  if (!s_reported.insert(folder).second) return;
  char text[768];
  std::snprintf(text, sizeof text,
                "OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but the shards are under %s; they stay "
                "interpreted until the compile command builds for this build's configuration",
                backend, tag, folder.c_str());
  overlay_report_refusal(text);
}

// With nothing indexed: shards built for another code-generation tag are
// the likely reason, and the message says where they are.
void hint_other_tag(void) {
  char tag[64];
  // Must be formatted exactly like the last path part in overlay_cache_codegen_dir, or this
  // build's own folder would be listed as a foreign one.
  std::snprintf(tag, sizeof tag, "cg%d_%08x_gc%08x_f%u", kOverlayCodegenVersion, (unsigned)kOverlayCodegenHash,
                (unsigned)s_cfg.config_hash, kOverlayFlavor);
  for (const char* backend : {"gcc", "tcc"}) {
    const std::string parent = std::string(s_cfg.dir) + "/" + s_cfg.game_id + "/" + backend + "/" + kArch;
    const std::vector<std::string> dirs =
        list_names(parent, true, [&](const std::string& name) { return name.compare(0, 2, "cg") == 0 && name != tag; });
    for (const std::string& d : dirs) {
      // A folder left without shards explains nothing and is passed over.
      if (list_shard_files(parent + "/" + d).empty()) continue;
      report_other_tag_once(backend, tag, parent + "/" + d);
      overlay_loader_set_msg(
          "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile is "
          "writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run INTERPRETED "
          "(slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS build's framework.",
          backend, tag, backend, d.c_str());
    }
  }
}

}  // namespace

// Names too long for their buffers are cut. Afterwards the index is empty until scan_cache_dir
// runs, and positions or entry pointers obtained earlier no longer stand for anything.
void overlay_cache_configure(const char* cache_dir, const char* game_id, uint32_t config_hash) {
  std::snprintf(s_cfg.dir, sizeof s_cfg.dir, "%s", cache_dir != nullptr ? cache_dir : "");
  std::snprintf(s_cfg.game_id, sizeof s_cfg.game_id, "%s", game_id != nullptr ? game_id : "");
  s_cfg.config_hash = config_hash;
  s_cfg.root_canon_ok = -1;
  s_shared_root_ready.store(0);
  s_cache_idx_count = 0;
  s_accepted_manifests.clear();
  clear_lazy_index();
}

void overlay_cache_codegen_dir(const char* backend, char* buf, size_t size) {
  std::snprintf(buf, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", s_cfg.dir, s_cfg.game_id, backend, kArch,
                kOverlayCodegenVersion, (unsigned)kOverlayCodegenHash, (unsigned)s_cfg.config_hash, kOverlayFlavor);
}

const char* overlay_loader_arch_abi(void) { return kArch; }

void scan_cache_dir(void) {
  const struct {
    const char* backend;
    // The gcc folder comes first, so when the index fills up, it is tcc files that are left out
    // before gcc ones.
    uint8_t rank;
  } kFolders[] = {{"gcc", OVERLAY_RANK_GCC}, {"tcc", OVERLAY_RANK_TCC}};
  for (const auto& folder : kFolders) {
    char dir[1024];
    overlay_cache_codegen_dir(folder.backend, dir, sizeof dir);
    index_folder(dir, folder.rank);
    abi_preflight_sweep(dir);
  }
  // index_folder skips files it already knows, so a resident marker that appeared or vanished
  // since they were added is only noticed here.
  for (int i = 0; i < s_cache_idx_count; i++)
    s_cache_idx[i].bios_resident = overlay_cache_bios_resident(s_cache_idx[i].path);
  // Must follow both sweeps, because removing a file changes the positions stored in the function
  // index. It also empties the bitmap, which is why the loaded functions' bits are set again
  // below.
  clear_lazy_index();
  for (int i = 0; i < s_cache_idx_count; i++)
    if (!index_manifest(i)) break;
  // Loaded functions stay entries whatever the files now say.
  for (int i = 0; i < overlay_candidate_count(); i++) {
    const uint32_t entry = overlay_candidate_at(i)->entry;
    if ((entry & 3) == 0 && entry < kRamBytes) set_exact_bit(entry);
  }
  if (s_cache_idx_count == 0) hint_other_tag();
  if (psx_env_set_not_0(s_inventory_env, "PSX_OVERLAY_CACHE_INVENTORY")) overlay_cache_print_inventory(stderr);
}

int overlay_cache_index_count(void) { return s_cache_idx_count; }

const CacheIndexEntry* overlay_cache_index_entry(int index) {
  return index >= 0 && index < s_cache_idx_count ? &s_cache_idx[index] : nullptr;
}

CacheIndexEntry* overlay_cache_index_edit(int index) {
  return index >= 0 && index < s_cache_idx_count ? &s_cache_idx[index] : nullptr;
}

int overlay_cache_index_find(const char* path) { return path != nullptr ? find_index_path(path) : -1; }

int overlay_lazy_count(void) { return s_lazy_man_n; }
int overlay_lazy_overflow(void) { return s_lazy_man_overflow; }

const LazyManifestEntry* overlay_lazy_entry(int index) {
  return index >= 0 && index < s_lazy_man_n ? &s_lazy_man[index] : nullptr;
}

LazyManifestEntry* overlay_lazy_entry_edit(int index) {
  return index >= 0 && index < s_lazy_man_n ? &s_lazy_man[index] : nullptr;
}

int overlay_lazy_find_address(uint32_t address, int32_t* out, int cap) {
  // Before the first scan the list heads are still zero, not -1: nothing to find.
  if (s_lazy_man_n == 0) return 0;
  int n = 0;
  for (int32_t i = s_lazy_entry_head[address_slot(address)]; i >= 0; i = s_lazy_man[i].next_same_hash) {
    // Ignores the segment bits, so 0x80010000 and 0xA0010000 match, and skips other addresses that
    // fell into the same slot.
    if (((s_lazy_man[i].func.address ^ address) & kPhysMask) != 0) continue;
    // Counting goes on past cap, so a result above cap tells the caller that out holds only the
    // first cap matches, newest first.
    if (n < cap) out[n] = i;
    n++;
  }
  return n;
}

int32_t overlay_lazy_file_head(int cache_index) {
  if (s_lazy_man_n == 0) return -1;
  return cache_index >= 0 && cache_index < kCacheIndexCap ? s_lazy_bundle_head[cache_index] : -1;
}

int overlay_lazy_page_entries(uint32_t page, int32_t* out, int cap) {
  // The link count is also 0 before the first scan, when the page heads are not yet -1.
  if (page >= (uint32_t)kRamPages || s_lazy_range_link_n == 0) return 0;
  int n = 0;
  for (int32_t l = s_lazy_page_head[page]; l >= 0; l = s_lazy_range_links[l].next) {
    if (n < cap) out[n] = s_lazy_range_links[l].entry;
    n++;
  }
  return n;
}

void overlay_exact_entry_set(uint32_t address) { set_exact_bit(address); }

void overlay_cache_rewatch(void) {
  for (int i = 0; i < s_lazy_man_n; i++) {
    LazyManifestEntry& le = s_lazy_man[i];
    for (uint32_t r = 0; r < le.func.range_count && r < kManifestMaxRanges; r++)
      overlay_watch_set_range(le.func.range_start[r] & kPhysMask, le.func.range_len[r]);
    // Back to the value a new entry starts with, so no earlier match result is carried over.
    le.match = 255;
  }
}

bool range_lists_link(const RangePageLists& lists, int32_t entry, const uint32_t* starts, const uint32_t* lens,
                      uint32_t count) {
  // One bit per page already linked for this entry, so two ranges touching the same page add it to
  // that page's list only once.
  uint32_t linked[kRamPages / 32] = {};
  for (uint32_t r = 0; r < count; r++) {
    const uint32_t start = starts[r] & kPhysMask;
    if (start >= kRamBytes) continue;
    // Computed in 64 bits so that start plus length cannot wrap. Start 0x12F00 with length 0x200
    // ends at 0x130FF and covers pages 0x12 and 0x13; a range running past RAM stops at the last
    // page.
    const uint64_t end_page = ((uint64_t)start + lens[r] - 1) >> 12;
    const uint32_t last = end_page < kRamPages - 1 ? (uint32_t)end_page : kRamPages - 1;
    for (uint32_t page = start >> 12; page <= last; page++) {
      if (linked[page >> 5] & (1u << (page & 31))) continue;
      // Links made before the space ran out stay in their lists.
      if (*lists.used == lists.cap) return false;
      linked[page >> 5] |= 1u << (page & 31);
      const int32_t link = (*lists.used)++;
      lists.links[link] = RangeLink{entry, -1};
      // Appending at the tail keeps a page's entries in the order they were linked. The caller
      // must have set heads and tails to -1 beforehand.
      if (lists.tail[page] < 0) lists.head[page] = link;
      else lists.links[lists.tail[page]].next = link;
      lists.tail[page] = link;
    }
  }
  return true;
}

int overlay_exact_entry_test(uint32_t address) {
  // The range test comes first because the bitmap covers RAM only: 0x80200000 is turned away here
  // instead of being looked up as if it lay inside.
  return (address & 0x1FE00003u) == 0 && overlay_exact_entry_bit(address);
}

// Asked by the interpreter at every control transfer: the bitmap is empty
// until the loader starts, so most answers need nothing more.
int overlay_loader_is_candidate(uint32_t offset) {
  return overlay_exact_entry_test(offset) && overlay_loader_active();
}

int overlay_cache_root_contains(const char* path) {
  // The outcome is kept either way: after a failure every path counts as outside the root until
  // the cache is configured again.
  if (s_cfg.root_canon_ok < 0)
    s_cfg.root_canon_ok = overlay_path_canonicalize(s_cfg.dir, s_cfg.root_canon, sizeof s_cfg.root_canon);
  return s_cfg.root_canon_ok == 1 && overlay_path_under_root(s_cfg.root_canon, path);
}

const char* overlay_cache_dir(void) { return s_cfg.dir; }
const char* overlay_cache_game_id(void) { return s_cfg.game_id; }

const char* overlay_cache_root_canonical_shared(void) {
  // Pairs with the release store below: a thread that sees 1 here also sees the finished text and
  // needs no lock.
  if (s_shared_root_ready.load(std::memory_order_acquire)) return s_shared_root;
  std::lock_guard<std::mutex> hold(s_shared_root_lock);
  // Asked again under the lock, since another thread may have filled the buffer while this one
  // waited. The lock already orders these accesses, so relaxed loads are enough.
  if (!s_shared_root_ready.load(std::memory_order_relaxed) && overlay_path_canonicalize(s_cfg.dir, s_shared_root, sizeof s_shared_root))
    s_shared_root_ready.store(1, std::memory_order_release);
  return s_shared_root_ready.load(std::memory_order_relaxed) ? s_shared_root : nullptr;
}

int overlay_cache_bios_resident(const char* path) {
  const std::string marker = with_suffix(path, ".resident");
  if (marker.empty()) return 0;
  std::FILE* f = overlay_open_regular_file(marker.c_str());
  if (f == nullptr) return 0;
  char head[256];
  // Only the first 255 bytes are looked at, so the text must lie wholly within them, at any
  // position.
  const size_t n = std::fread(head, 1, 255, f);
  std::fclose(f);
  const char* begin = head;
  const char* end = head + n;
  // The search works on explicit ends, so head needs no closing zero; the -1 leaves out the one
  // that ends kResidentText.
  return std::search(begin, end, kResidentText, kResidentText + sizeof kResidentText - 1) != end ? 1 : 0;
}

void overlay_cache_print_inventory(std::FILE* out) {
  std::fprintf(out, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_cache_idx_count, kArch);
  for (int i = 0; i < s_cache_idx_count; i++) {
    const CacheIndexEntry& e = s_cache_idx[i];
    const char* slash = std::strrchr(e.path, '/');
    // The number shown is that of functions entered in the index; those marked invalid, without
    // ranges or beyond a full index are not in it.
    std::fprintf(out, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash != nullptr ? slash + 1 : e.path,
                 (unsigned)e.region, (int)e.indexed_count, e.bios_resident ? ", BIOS-resident" : "");
  }
  std::fflush(out);
}
