#pragma once
// A BIOS profile: the BIOS image's counterpart of game.toml, describing one
// ROM image as input of the ahead-of-time translation.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KestromV4 {

// A dispatch vector: RAM code that jumps through a table indexed by a register.
struct BiosVector {
  uint32_t ram_addr = 0;
  uint32_t index_reg = 0;
  uint32_t table_rom_addr = 0;
  uint32_t table_count = 0;
  uint32_t table_ram_addr = 0;  // 0: the table is not copied to RAM
};

struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
};

// A ROM range the BIOS copies into RAM at start.
struct BiosCopyRange {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  bool dispatch_ram = false;  // dispatch_key "ram" (true) or "rom" (false)
  bool kernel_bless = false;
};

struct BiosConfig {
  std::filesystem::path config_path;
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::filesystem::path rom_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::string sha256;
  bool redistributable = false;
  std::filesystem::path seeds;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string out_stem;
  std::vector<BiosVector> bios_vectors;
  std::vector<BiosAlias> bios_aliases;
  std::vector<BiosCopyRange> copy_ranges;
  std::vector<uint32_t> install_slots;
  uint32_t shell_entry_phys = 0;   // non-zero enables the boot skip
  uint32_t deliver_event_ret = 0;  // non-zero enables the kernel-call tier
};

// Reads a BIOS profile; throws std::runtime_error naming the file, or the
// TOML library's own type and missing-key errors.
BiosConfig load_bios_config(const std::filesystem::path& path);

}  // namespace KestromV4
