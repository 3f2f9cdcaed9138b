// ROM patches in the launcher model: the patch choice, and its preparation
// before PLAY into a cache file named by the source's and the patch's SHA-1,
// so a patched image is built once and checked every time.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/crc32.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/lm_common.h"
#include "launcher/sha1.h"

namespace {

// Forgets the last preparation's outcome held in the model. The hashes in the settings stay until
// the next preparation or launcher_model_clear_rom_patch.
void clear_prepared(LauncherModel* m) {
  m->patched_rom_path[0] = m->patched_sha1_text[0] = m->rom_patch_status[0] = '\0';
}

std::string sha1_text(const void* data, size_t size) {
  uint8_t digest[20];
  // Forty hex digits and the terminating zero.
  char hex[41];
  corvane_sha1_compute(data, size, digest);
  corvane_sha1_hex(digest, hex);
  return hex;
}

// The image's own extension when shorter than 13 characters, else ".rom".
std::string cache_extension(const char* image_path) {
  // Only the file name is searched, so a dot in a directory does not count: "/roms.d/game" gives
  // ".rom". The length includes the dot.
  const char* dot = std::strrchr(lm_file_name_part(image_path), '.');
  return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

int fail(LauncherModel* m, const char* status) {
  lm_set_text(m->rom_patch_status, status);
  return 0;
}

// Writes data to "<path>.tmp" and renames it over path.
const char* publish(const std::string& path, const uint8_t* data, uint64_t size) {
  // The temporary file sits beside the target, so the rename stays within one directory and a
  // partial write never carries the final name. Returns null on success, otherwise the status text
  // to show.
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return "Could not write the patched-ROM cache.";
  const bool whole = std::fwrite(data, 1, size, f) == size;
  // fclose comes first in the condition so the file is closed even after a short write; its result
  // matters because buffered data may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !whole) {
    std::remove(tmp.c_str());
    return "Could not write the patched-ROM cache.";
  }
  // On some platforms rename refuses to replace an existing file.
  std::remove(path.c_str());
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return "Could not publish the patched-ROM cache.";
  }
  return nullptr;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_offered) return;
  lm_set_text(m->settings.rom_patch_path, path);
  // An empty path switches the patch off, so enabled implies a path here.
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
  clear_prepared(m);
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  CorvaneLauncherCSettings& s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.rom_source_path[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
  clear_prepared(m);
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_offered) return;
  if (!m->settings.rom_patch_path[0]) {
    m->settings.rom_patch_enabled = 0;
    lm_set_text(m->rom_patch_status, "Select a patch file first.");
    return;
  }
  m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
  clear_prepared(m);
}

// Returns 1 when PLAY may go on. An empty patched_rom_path then means the unpatched image. With a
// patch enabled, each call applies it again and replaces the cache file.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 0;
  CorvaneLauncherCSettings& s = m->settings;
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    m->patched_rom_path[0] = m->patched_sha1_text[0] = '\0';
    lm_set_text(s.rom_source_path, m->image_path);
    s.patched_sha1[0] = s.patched_crc32[0] = '\0';
    return 1;
  }
  if (!launcher_model_rom_verified(m) || !m->image_sha1[0])
    return fail(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || !m->rom_patch_cache_dir || !*m->rom_patch_cache_dir)
    return fail(m, "Patch file or cache directory is unavailable.");
  std::string image, patch;
  if (!lm_read_whole_file(m->image_path, image) || !lm_read_whole_file(s.rom_patch_path, patch))
    return fail(m, "Could not read the source ROM or patch file.");
  uint8_t* out = nullptr;
  uint64_t out_size = 0;
  const char* refused = nullptr;
  if (!rom_patch_apply(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                       reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), &out, &out_size, &refused))
    return fail(m, refused ? ("Patch rejected: " + std::string(refused) + ".").c_str()
                           : "Patch rejected: wrong source, invalid data, or checksum failure.");
  const std::string patch_sha1 = sha1_text(patch.data(), patch.size());
  const std::string result_sha1 = sha1_text(out, out_size);
  const char* expected = m->rom_patch_expected_sha1;
  const char* status = nullptr;
  char crc[11];
  std::snprintf(crc, sizeof crc, "%08x", corvane_crc32_compute(out, out_size));
  const std::string dir = m->rom_patch_cache_dir;
  // back() needs a non-empty string, which the directory check above ensures.
  const bool slash = dir.back() == '/' || dir.back() == '\\';
  // Naming the file by both hashes keeps different sources or patches from overwriting each
  // other's result.
  const std::string path = dir + (slash ? "" : "/") + m->image_sha1 + "-" + patch_sha1 + cache_extension(m->image_path);
  // Compared before publishing, so an image with an unexpected hash is never written to the cache.
  // Letter case is ignored because the expected text may use capitals.
  if (expected && *expected && strcasecmp(expected, result_sha1.c_str()) != 0)
    status = "This executable was built for a different patch release.";
  else if (path.size() >= 512)
    status = "The patched-ROM cache path is too long.";
  else
    status = publish(path, out, out_size);
  // Hashing, CRC and publishing all read this buffer, so it is freed only here. The failures above
  // set status instead of returning, which keeps this line on their path.
  std::free(out);
  // The CRC is recorded even if the cache could not be written, but not when the result differs
  // from the expected hash.
  if (!expected || !*expected || !strcasecmp(expected, result_sha1.c_str())) lm_set_text(s.patched_crc32, crc);
  if (status) return fail(m, status);
  // Set only after publishing succeeded, so the path names a completely written file.
  lm_set_text(m->patched_rom_path, path.c_str());
  lm_set_text(m->patched_sha1_text, result_sha1.c_str());
  lm_set_text(s.patched_sha1, result_sha1.c_str());
  lm_set_text(s.rom_source_path, m->image_path);
  lm_set_text(m->rom_patch_status, "Patch prepared and checksum-verified.");
  return 1;
}
