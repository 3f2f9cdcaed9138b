#include "tests/overlay/overlay_test_cache.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"

namespace fs = std::filesystem;

TestCache::TestCache() {
  // The scratch folder is private (mkdtemp); the cache below it is made the
  // way the compile script makes it: writable by its owner only.
  fs::create_directories(cache_dir());
  chmod(cache_dir().c_str(), 0755);
}

std::string TestCache::folder(const std::string& backend, const std::string& tag) const {
  return cache_dir() + "/" + kTestGame + "/" + backend + "/linux-x64/" + tag;
}

std::string TestCache::put_shard(const std::string& backend, const std::string& name, const std::string& library,
                                 const std::string& manifest, mode_t mode, const std::string& tag) const {
  const std::string dir = folder(backend, tag);
  fs::create_directories(dir);
  for (fs::path p = dir; p != fs::path(cache_dir()); p = p.parent_path()) chmod(p.c_str(), 0755);
  const std::string path = dir + "/" + name;
  fs::copy_file(library, path, fs::copy_options::overwrite_existing);
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path);
  if (!manifest.empty()) put_file(path.substr(0, path.size() - 3) + ".ranges", manifest);
  return path;
}

void TestCache::put_file(const std::string& path, const std::string& text) const {
  if (!kestrom_write_file(path, text)) throw std::runtime_error("cannot write " + path);
}

void TestCache::scan() const {
  overlay_cache_configure(cache_dir().c_str(), kTestGame, kTestConfigHash);
  rescan();
}

void TestCache::rescan() const {
  overlay_loader_set_msg("%s", "");
  scan_cache_dir();
}

std::string test_shard_library(void) { return OVERLAY_TEST_SHARD; }
std::string stale_shard_library(void) { return OVERLAY_TEST_SHARD_STALE; }
