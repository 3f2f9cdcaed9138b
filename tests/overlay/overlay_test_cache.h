#pragma once
// An overlay cache in a scratch folder: the code-generation folders of one
// game, shard libraries copied in from the test build with the file modes a
// test asks for, and the manifests and markers beside them.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/fixtures.h"

constexpr uint32_t kTestConfigHash = 0x0012abcdu;
constexpr const char* kTestGame = "SLUS_000.01";
// The code-generation tag this build reads for kTestConfigHash, written out.
constexpr const char* kTestTag = "cg10_a4319b6f_gc0012abcd_f0";

class TestCache {
 public:
  TestCache();
  std::string cache_dir() const { return dir_.file("cache"); }
  // The folder of a back end ("gcc" or "tcc") under tag (default: this build's).
  std::string folder(const std::string& backend, const std::string& tag = kTestTag) const;
  // Copies a built shard library in as name, with its manifest when the text
  // is not empty; returns the shard's path.
  std::string put_shard(const std::string& backend, const std::string& name, const std::string& library,
                        const std::string& manifest, mode_t mode = 0755, const std::string& tag = kTestTag) const;
  void put_file(const std::string& path, const std::string& text) const;
  // Configures the cache and scans it as overlay_loader_init does, after
  // clearing the last message; rescan scans again keeping the index.
  void scan() const;
  void rescan() const;

 private:
  TempDir dir_;
};

// The shard library built with this build's interface number, and the one
// answering the number before it.
std::string test_shard_library(void);
std::string stale_shard_library(void);
