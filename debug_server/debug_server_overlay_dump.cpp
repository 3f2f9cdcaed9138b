// overlay_dump: every run of modified 4 KiB RAM pages from a start page upward
// saved as its own file named by the CRC-32 of its bytes, inside a folder of
// the working folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_overlay.h"
#include "debug_server/server.h"
#include "disc/crc32.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
// RAM offset 0x98000: where code loaded after the executable's image begins.
constexpr uint64_t kDefaultStartPage = 152;

bool page_dirty(uint32_t page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u; }

// Writes the bytes beside the final name and renames them over it, so that a
// failed write leaves no partial file and keeps an earlier copy.
void write_region(const std::string& path, const uint8_t* bytes, size_t size) {
  const std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return;
  const bool written = fwrite(bytes, 1, size, f) == size;
  if (fclose(f) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) remove(temp.c_str());
}

}  // namespace

void cmd_overlay_dump(int id, const char* req) {
  char lo_text[32];
  uint64_t start_page = kDefaultStartPage;
  // "lo" is a RAM offset: a segment address lies past the end of RAM.
  if (json_get_str(req, "lo", lo_text, sizeof lo_text)) start_page = strtoull(lo_text, nullptr, 0) / kPageBytes;
  char dir[512];
  if (!debug_require_path(id, req, "dir", "overlays", dir, sizeof dir)) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a folder already there is fine

  const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
  const uint8_t* ram_bytes = memory_get_ram_ptr();
  static char buf[65536];
  DebugText t{buf, sizeof buf, 0};
  t.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
  bool first = true;
  for (uint64_t page = start_page; page < pages;) {
    if (!page_dirty((uint32_t)page)) {
      page++;
      continue;
    }
    uint64_t end = page;
    while (end < pages && page_dirty((uint32_t)end)) end++;
    const uint32_t start = (uint32_t)page * kPageBytes;
    const uint32_t size = (uint32_t)(end - page) * kPageBytes;
    const uint32_t crc = crc32_compute(ram_bytes + start, size);
    char name[16];
    snprintf(name, sizeof name, "%08X.bin", crc);
    write_region(std::string(dir) + "/" + name, ram_bytes + start, size);
    t.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", first ? "" : ",", start, size,
          crc, name);
    first = false;
    page = end;
  }
  t.add("]}\n");
  debug_server_send_line(buf);
}
