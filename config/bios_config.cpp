#include "config/bios_config.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

#include "config/config_loader.h"
#include "config/toml_access.h"
#include "config/bios_discovery.h"

namespace KestromV4 {
namespace {

namespace fs = std::filesystem;
using cfg::fail;
using cfg::get_bool;
using cfg::get_hex;
using cfg::get_string;
using cfg::has;

uint32_t optional_hex(const toml::value& t, const char* key, const char* field) {
  return has(t, key) ? get_hex(t, key, field) : 0;
}

void read_program(const toml::value& p, const std::string& where, std::string& rom_text, BiosConfig& b) {
  b.name = get_string(p, "name");
  if (has(p, "id")) b.id = get_string(p, "id");
  if (has(p, "rom")) {
    rom_text = get_string(p, "rom");
  } else if (has(p, "exe")) {
    rom_text = get_string(p, "exe");
  } else {
    fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
  }
  // A missing image is no error: a dump of the same model nearby is taken, or
  // the path stays as written.
  b.rom_path = resolve_bios_rom(fs::absolute(b.project_root / fs::path(rom_text)));
  b.load_address = get_hex(p, "load_address", "program.load_address");
  b.entry_pc = has(p, "entry_pc") ? get_hex(p, "entry_pc", "program.entry_pc") : b.load_address;
  b.text_size = get_hex(p, "text_size", "program.text_size");
  if (has(p, "image")) {
    const toml::value& image = cfg::at(p, "image");
    if (has(image, "sha256")) b.sha256 = get_string(image, "sha256");
    if (has(image, "redistributable")) b.redistributable = get_bool(image, "redistributable");
  }
}

void read_address_model(const toml::value& model, const std::string& where, BiosConfig& b) {
  if (has(model, "normalize_mask")) {
    if (get_hex(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu) {
      fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
    }
  }
  if (!has(model, "copy")) return;
  for (const toml::value& e : cfg::at(model, "copy").as_array()) {
    BiosCopyRange r;
    r.name = get_string(e, "name");
    r.rom_lo = get_hex(e, "rom_lo", "address_model.copy.rom_lo");
    r.rom_hi = get_hex(e, "rom_hi", "address_model.copy.rom_hi");
    r.ram_lo = get_hex(e, "ram_lo", "address_model.copy.ram_lo");
    r.runtime_base = get_hex(e, "runtime_base", "address_model.copy.runtime_base");
    const std::string key = get_string(e, "dispatch_key");
    if (key != "ram" && key != "rom") {
      fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'",
                       where, r.name, key));
    }
    r.dispatch_ram = key == "ram";
    if (has(e, "kernel_bless")) r.kernel_bless = get_bool(e, "kernel_bless");
    b.copy_ranges.push_back(std::move(r));
  }
}

void read_recompiler(const toml::value& rec, const std::string& where, const std::string& rom_text,
                     BiosConfig& b) {
  if (!has(rec, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", where));
  b.seeds = cfg::resolve_path(b.project_root, get_string(rec, "seeds"));
  b.out_dir = cfg::resolve_path(b.project_root, has(rec, "out_dir") ? get_string(rec, "out_dir") : "generated");
  if (has(rec, "strict")) b.strict = get_bool(rec, "strict");
  b.out_stem = has(rec, "out_stem") ? get_string(rec, "out_stem")
                                    : derive_out_stem(fs::path(rom_text).filename().string());
  if (has(rec, "bios_vectors")) {
    for (const toml::value& e : cfg::at(rec, "bios_vectors").as_array()) {
      BiosVector v;
      v.ram_addr = get_hex(e, "ram_addr", "bios_vectors.ram_addr");
      v.index_reg = static_cast<uint32_t>(cfg::get_int(e, "index_reg"));
      v.table_rom_addr = get_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
      v.table_count = static_cast<uint32_t>(cfg::get_int(e, "table_count"));
      v.table_ram_addr = optional_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr");
      b.bios_vectors.push_back(v);
    }
  }
  if (has(rec, "bios_aliases")) {
    for (const toml::value& e : cfg::at(rec, "bios_aliases").as_array()) {
      BiosAlias a;
      a.ram_addr = get_hex(e, "ram_addr", "bios_aliases.ram_addr");
      a.target_key = get_hex(e, "target_key", "bios_aliases.target_key");
      b.bios_aliases.push_back(a);
    }
  }
  if (has(rec, "address_model")) read_address_model(cfg::at(rec, "address_model"), where, b);
  if (has(rec, "install_slots")) {
    for (const toml::value& e : cfg::at(rec, "install_slots").as_array()) {
      b.install_slots.push_back(get_hex(e, "ram_addr", "install_slots.ram_addr"));
    }
  }
  if (has(rec, "runtime_exports")) {
    const toml::value& ex = cfg::at(rec, "runtime_exports");
    b.shell_entry_phys = optional_hex(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys");
    b.deliver_event_ret = optional_hex(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret");
  }
}

}  // namespace

BiosConfig load_bios_config(const fs::path& path) {
  BiosConfig b;
  b.config_path = fs::absolute(path);
  const std::string where = b.config_path.string();
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(b.config_path, ec);
  if (!fs::exists(st)) fail(fmt::format("config file not found: {}", where));
  b.project_root = find_project_root(b.config_path);
  const toml::value root = cfg::parse_toml_file(b.config_path);
  if (has(root, "runtime")) {
    fail(fmt::format(
        "{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. "
        "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
        "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
        "deliver_event_ret enables the kernel-call HLE tier.)",
        where));
  }
  const char* program = has(root, "program") ? "program" : (has(root, "game") ? "game" : nullptr);
  if (!program) fail(fmt::format("{}: missing [program] (or [game]) block", where));
  std::string rom_text;
  read_program(cfg::at(root, program), where, rom_text, b);
  if (!has(root, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", where));
  read_recompiler(cfg::at(root, "recompiler"), where, rom_text, b);
  return b;
}

}  // namespace KestromV4
