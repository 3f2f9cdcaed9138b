/*
 * Brings a shard file from a path on disk to registered candidates in two steps, with the mapping
 * split from the registering. Prepare resolves the path, checks it again through the open file,
 * maps the library and returns a heap record that owns the handle. Exactly one of commit or
 * discard must then receive that record, since both consume it. Commit repeats the state and path
 * tests because either may have changed since prepare. The freeze flag and the replay query kept
 * here gate the rescan as well.
 */
#include "overlay/overlay_publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_posix.h"
#include "overlay/overlay_refusals.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shard_load.h"

namespace {

int s_load_freeze = 0;
int (*s_resimulating)(void) = nullptr;

const char* canonical_root(void) {
  const char* root = overlay_cache_root_canonical_shared();
  if (root == nullptr) {
    overlay_loader_set_msg("publication rejected: cache root %s does not canonicalize", overlay_cache_dir());
    overlay_report_refusal(overlay_loader_last_msg());
  }
  return root;
}

// Only the part after the last slash or backslash is parsed, so a folder named like a shard does
// not count; a path without either is parsed whole.
bool names_shard(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return psx_overlay_cache_name_parse(name, nullptr, nullptr) != 0;
}

// 1 with the canonical form of path in canon when it lies under root and
// names a shard file; else 0, with the reason printed when report is set.
int accepted_path(const char* root, const char* path, char* canon, size_t size, bool report) {
  // The tests run in this order because the second and third read canon, which the first one
  // fills. An overlong message is cut by snprintf.
  char text[2400];
  if (!overlay_path_canonicalize(path, canon, size))
    std::snprintf(text, sizeof text, "publication refused: %s does not exist or its path is too long", path);
  else if (!overlay_path_under_root(root, canon))
    std::snprintf(text, sizeof text, "publication refused: %s is not under the cache root %s", canon, root);
  else if (!names_shard(canon))
    std::snprintf(text, sizeof text, "publication refused: %s is not named like a shard", canon);
  else
    return 1;
  if (report) overlay_report_refusal(text);
  return 0;
}

// The library is closed first, as its handle lives in the record being freed.
void release(PreparedShard* shard) {
  psx_overlay_posix_library_close(shard->handle);
  std::free(shard);
}

}  // namespace

PreparedShard* overlay_loader_prepare_published(const char* path) {
  if (!overlay_loader_active() || path == nullptr || path[0] == '\0') return nullptr;
  const char* root = canonical_root();
  char canon[1024];
  if (root == nullptr || !accepted_path(root, path, canon, sizeof canon, true)) return nullptr;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = open(canon, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Checked again through the open file: the path may have been swapped for
  // a link since it was resolved.
  char held[1024];
  PreparedShard* shard = nullptr;
  // The length test leaves room for the terminator: path holds 768 bytes, so 767 characters is the
  // longest name that passes.
  if (overlay_path_canonicalize_handle(fd, held, sizeof held) && overlay_path_under_root(root, held) &&
      names_shard(held) && std::strlen(held) < sizeof shard->path) {
    char why[768] = "";
    void* handle = psx_overlay_posix_library_open(held, why, sizeof why);
    if (handle == nullptr) overlay_report_refusal(why);
    if (handle != nullptr) {
      shard = static_cast<PreparedShard*>(std::calloc(1, sizeof(PreparedShard)));
      if (shard == nullptr) {
        // No record exists to own the handle, so it has to be closed here.
        psx_overlay_posix_library_close(handle);
      } else {
        shard->handle = handle;
        std::memcpy(shard->path, held, std::strlen(held) + 1);  // length checked above
      }
    }
  }
  close(fd);
  return shard;
}

int overlay_loader_commit_published(PreparedShard* shard) {
  if (shard == nullptr) return 0;
  // A refused commit still unmaps the library and frees the record, so the caller must not touch
  // shard after any return.
  if (s_load_freeze || overlay_loader_resimulating() || !overlay_loader_active() || shard->path[0] == '\0') {
    release(shard);
    return 0;
  }
  const char* root = canonical_root();
  char canon[1024];
  // Passing false keeps accepted_path quiet on this second check. A path that is already loaded is
  // dropped, so publishing one file twice registers it once.
  if (root == nullptr || !accepted_path(root, shard->path, canon, sizeof canon, false) ||
      overlay_loader_path_loaded(shard->path)) {
    release(shard);
    return 0;
  }
  if (overlay_loader_loaded_path_count() >= kMaxLoadedDlls) {
    overlay_loader_note_table_full(shard->path);
    release(shard);
    return 0;
  }
  const int result = load_one_dll(shard->path, shard->handle);
  // Only the record is freed: the handle has been passed on to load_one_dll and is not closed
  // here, even when the result is 0.
  std::free(shard);
  return result;
}

void overlay_loader_discard_prepared(PreparedShard* shard) {
  if (shard != nullptr) release(shard);
}

void overlay_loader_set_load_freeze(int flag) { s_load_freeze = flag != 0; }
int overlay_loader_load_frozen(void) { return s_load_freeze; }

void overlay_loader_set_resimulating_query(int (*query)(void)) { s_resimulating = query; }
int overlay_loader_resimulating(void) { return s_resimulating != nullptr && s_resimulating(); }

void overlay_loader_rescan(void) {
  if (!overlay_loader_active() || s_load_freeze || overlay_loader_resimulating()) return;
  // The scan has to precede the preload, which walks the cache index and would otherwise miss the
  // new files.
  scan_cache_dir();
  overlay_loader_bump_generation();
  load_bios_resident_shards();
}

void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t*) {}
