#include "config/config_loader.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <system_error>

#include "config/ps1_exe_parser.h"
#include "config/toml_access.h"
#include "config/widescreen_tables.h"

namespace KestromV4 {
namespace {

namespace fs = std::filesystem;
using cfg::fail;
using cfg::get_bool;
using cfg::get_hex;
using cfg::get_hex_list;
using cfg::get_string;
using cfg::has;

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  return !ec && fs::status_known(st) && st.type() != fs::file_type::not_found;
}

// What the executable's header says, when it could be parsed.
struct ExeFacts {
  bool detected = false;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;  // rounded up to whole 4 KiB pages
  uint32_t stack_base = 0;
};

ExeFacts read_exe_facts(const fs::path& exe) {
  ExeFacts facts;
  std::string ignored;
  const std::optional<Kestrom::PS1Executable> parsed = Kestrom::PS1ExeParser::parse_file(exe, ignored);
  if (!parsed) return facts;
  facts.detected = true;
  facts.load_address = parsed->header.load_address;
  facts.entry_pc = parsed->header.entry_pc;
  facts.text_size = (parsed->header.text_size + 0xFFFu) & ~0xFFFu;
  facts.stack_base = parsed->header.stack_base;
  return facts;
}

void read_exe_layout(const toml::value& game, GameConfig& c) {
  ExeFacts facts;
  if (!has(game, "load_address") || !has(game, "entry_pc") || !has(game, "text_size") ||
      !has(game, "stack_base")) {
    facts = read_exe_facts(c.exe_path);
  }
  if (has(game, "load_address")) {
    c.load_address = get_hex(game, "load_address", "game.load_address");
  } else if (facts.detected) {
    c.load_address = facts.load_address;
  } else {
    fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  }
  if (has(game, "entry_pc")) {
    c.entry_pc = get_hex(game, "entry_pc", "game.entry_pc");
  } else {
    c.entry_pc = facts.detected ? facts.entry_pc : c.load_address;
  }
  if (has(game, "text_size")) {
    c.text_size = get_hex(game, "text_size", "game.text_size");
  } else if (facts.detected) {
    c.text_size = facts.text_size;
  } else {
    fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
  }
  if (has(game, "stack_base")) {
    c.stack_base = get_hex(game, "stack_base", "game.stack_base");
  } else if (facts.detected && facts.stack_base != 0) {
    c.stack_base = facts.stack_base;
  }
}

void read_game_table(const toml::value& game, const std::string& where, std::string& exe_text,
                     GameConfig& c) {
  c.name = get_string(game, "name");
  if (has(game, "id")) c.id = get_string(game, "id");
  if (has(game, "region")) c.region = get_string(game, "region");
  if (has(game, "players")) c.players = static_cast<int32_t>(cfg::get_int(game, "players"));
  if (has(game, "exe")) {
    exe_text = get_string(game, "exe");
  } else if (has(game, "rom")) {
    exe_text = get_string(game, "rom");
  } else {
    fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", where));
  }
  c.exe_path = cfg::resolve_path(c.project_root, exe_text);
  read_exe_layout(game, c);
  if (has(game, "discs")) {
    for (const std::string& d : cfg::get_strings(game, "discs")) {
      c.discs.push_back(cfg::resolve_path(c.project_root, d));
    }
  } else if (has(game, "disc")) {
    c.discs.push_back(cfg::resolve_path(c.project_root, get_string(game, "disc")));
  }
  if (has(game, "disc_serials")) c.disc_serials = cfg::get_strings(game, "disc_serials");
  if (has(game, "disc_crc")) {
    c.disc_crc = get_hex(game, "disc_crc", "game.disc_crc");
    c.has_disc_crc = true;
  }
  if (has(game, "disc_sha1")) c.disc_sha1 = lower_ascii(get_string(game, "disc_sha1"));
}

void read_netplay(const toml::value& t, GameConfig& c) {
  NetplayDiscExpect& e = c.netplay_expect;
  if (has(t, "require_cue")) e.require_cue = get_bool(t, "require_cue");
  if (has(t, "required_tracks")) e.required_tracks = cfg::get_i32(t, "required_tracks");
  if (has(t, "required_leadout_lba")) {
    e.required_leadout_lba = static_cast<uint32_t>(cfg::get_int(t, "required_leadout_lba"));
    e.has_required_leadout = true;
  }
  if (has(t, "required_disc_fp")) e.required_disc_fp = lower_ascii(get_string(t, "required_disc_fp"));
  if (has(t, "required_disc_fps")) {
    for (const std::string& fp : cfg::get_strings(t, "required_disc_fps")) {
      c.required_disc_fps.push_back(lower_ascii(fp));
    }
  }
  if (has(t, "local_viewport")) c.local_viewport = lower_ascii(get_string(t, "local_viewport"));
  if (has(t, "local_viewport_aspect")) {
    c.local_viewport_aspect = lower_ascii(get_string(t, "local_viewport_aspect"));
  }
  if (!c.local_viewport.empty() && c.local_viewport != "vertical_split") {
    fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                     c.local_viewport));
  }
  if (!c.local_viewport_aspect.empty()) {
    const std::string& a = c.local_viewport_aspect;
    if (a != "16:9" && a != "21:9" && a != "adaptive") {
      fail(fmt::format(
          "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", a));
    }
    if (c.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
  }
}

void read_recompiler(const toml::value& rec, const std::string& where, const std::string& exe_text,
                     GameConfig& c) {
  if (!has(rec, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", where));
  c.seeds = cfg::resolve_path(c.project_root, get_string(rec, "seeds"));
  if (has(rec, "bios_thunks")) {
    c.bios_thunks = cfg::resolve_path(c.project_root, get_string(rec, "bios_thunks"));
  }
  if (has(rec, "bios_config")) {
    c.bios_config = cfg::resolve_path(c.project_root, get_string(rec, "bios_config"));
  }
  c.out_dir = cfg::resolve_path(c.project_root,
                                has(rec, "out_dir") ? get_string(rec, "out_dir") : "generated");
  if (has(rec, "strict")) c.strict = get_bool(rec, "strict");
  if (has(rec, "discovery")) c.discovery = get_string(rec, "discovery");
  if (c.discovery != "whole-image" && c.discovery != "reachable") {
    fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", where));
  }
  c.out_stem = has(rec, "out_stem") ? get_string(rec, "out_stem")
                                    : derive_out_stem(fs::path(exe_text).filename().string());
}

void read_patches(const toml::value& rec, const std::string& where, GameConfig& c) {
  if (!has(rec, "patch")) return;
  std::set<std::string> ids;
  std::set<uint32_t> sites;
  for (const toml::value& entry : cfg::at(rec, "patch").as_array()) {
    RecompilerPatch p;
    p.id = get_string(entry, "id");
    p.address = get_hex(entry, "address", "recompiler.patch.address");
    p.expected = get_hex(entry, "expected", "recompiler.patch.expected");
    p.replacement = get_hex(entry, "replacement", "recompiler.patch.replacement");
    if (has(entry, "note")) p.note = get_string(entry, "note");
    if (p.id.empty()) fail("recompiler.patch.id must not be empty");
    if (p.address % 4 != 0) {
      fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", where,
                       p.id, p.address));
    }
    if (!ids.insert(p.id).second) {
      fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", where, p.id));
    }
    const uint32_t phys = p.address & 0x1FFFFFFFu;
    if (!sites.insert(phys).second) {
      fail(fmt::format(
          "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one "
          "site)",
          where, phys));
    }
    c.patches.push_back(std::move(p));
  }
}

void read_function_lists(const toml::value& root, const toml::value& rec, GameConfig& c) {
  if (has(root, "data_shards")) {
    const toml::value& shards = cfg::at(root, "data_shards");
    if (has(shards, "funcs")) c.data_shard_funcs = get_hex_list(shards, "funcs", "data_shards.funcs");
  }
  if (has(rec, "mod_function_entry_funcs")) {
    c.mod_function_entry_funcs =
        get_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
  }
  if (has(rec, "hot_funcs")) c.hot_funcs = get_hex_list(rec, "hot_funcs", "recompiler.hot_funcs");
  if (has(rec, "load_charge_batch")) c.load_charge_batch = get_bool(rec, "load_charge_batch");
  if (has(rec, "load_charge_batch_funcs")) {
    c.load_charge_batch_funcs =
        get_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
  }
  if (c.load_charge_batch && c.load_charge_batch_funcs.empty()) c.load_charge_batch_funcs = c.hot_funcs;
}

void read_vsync_query(const toml::value& root, const std::string& where, GameConfig& c) {
  if (!has(root, "load_accel")) return;
  const toml::value& accel = cfg::at(root, "load_accel");
  if (!has(accel, "vsync_query")) return;
  const toml::value& q = cfg::at(accel, "vsync_query");
  static const char* const kKeys[5] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                       "timer1_cache_addr"};
  int present = 0;
  for (const char* key : kKeys) present += has(q, key) ? 1 : 0;
  if (present == 0) return;
  if (present != 5) {
    fail(fmt::format(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
        "timer1_cache_addr must be set together",
        where));
  }
  uint32_t* const targets[5] = {&c.vsync_query_func, &c.vsync_query_counter_addr,
                                &c.vsync_query_gpustat_ptr_addr, &c.vsync_query_timer1_ptr_addr,
                                &c.vsync_query_timer1_cache_addr};
  for (int i = 0; i < 5; ++i) {
    *targets[i] = get_hex(q, kKeys[i], std::string("load_accel.vsync_query.") + kKeys[i]);
  }
  if (has(q, "event_horizon_sites")) {
    c.event_horizon_sites =
        get_hex_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
  }
  if (has(q, "event_horizon_extra_sites")) {
    c.event_horizon_extra_sites = get_hex_list(q, "event_horizon_extra_sites",
                                               "load_accel.vsync_query.event_horizon_extra_sites");
  }
  if (has(q, "event_horizon_any")) c.event_horizon_any = get_bool(q, "event_horizon_any");
}

}  // namespace

fs::path find_project_root(const fs::path& file) {
  const fs::path fallback = fs::absolute(file).parent_path();
  fs::path dir = fallback;
  for (int i = 0; i < 8; ++i) {
    for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
      if (entry_exists(dir / marker)) return dir;
    }
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return fallback;
}

std::string derive_out_stem(const std::string& s) {
  if (s.size() >= 4) {
    const std::string tail = lower_ascii(s.substr(s.size() - 4));
    if (tail == ".bin" || tail == ".exe") return s.substr(0, s.size() - 4);
  }
  return s;
}

GameConfig load_game_config(const fs::path& path) {
  GameConfig c;
  c.config_path = fs::absolute(path);
  const std::string where = c.config_path.string();
  if (!entry_exists(c.config_path)) fail(fmt::format("game config not found: {}", where));
  c.project_root = find_project_root(c.config_path);
  const toml::value root = cfg::parse_toml_file(c.config_path);

  const char* game_key = has(root, "game") ? "game" : (has(root, "program") ? "program" : nullptr);
  if (!game_key) fail(fmt::format("{}: missing [game] (or [program]) block", where));
  std::string exe_text;
  read_game_table(cfg::at(root, game_key), where, exe_text, c);

  if (has(root, "netplay")) read_netplay(cfg::at(root, "netplay"), c);

  if (!has(root, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", where));
  const toml::value& rec = cfg::at(root, "recompiler");
  read_recompiler(rec, where, exe_text, c);
  read_patches(rec, where, c);

  if (has(root, "video")) {
    const toml::value& video = cfg::at(root, "video");
    if (has(video, "offer_vulkan")) c.offer_vulkan = get_bool(video, "offer_vulkan");
  }
  read_function_lists(root, rec, c);
  read_vsync_query(root, where, c);
  read_widescreen_tables(root, c);
  c.runtime = parse_runtime_block(root, c.project_root);
  return c;
}

}  // namespace KestromV4
