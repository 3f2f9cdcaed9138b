// Every error text of the game.toml reader: one table of TOML texts, each
// with the exact message its load must throw. "{path}" stands for the
// absolute path of the game.toml being loaded.
#include <gtest/gtest.h>

#include <toml.hpp>

#include "config/bios_config.h"
#include "config/config_loader.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "tests/config/config_test_util.h"

namespace {

using config_test::Project;
using config_test::thrown_text;
using config_test::with_path;

const std::string kGame =
    "[game]\nname = \"T\"\nexe = \"game.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n";
// This ends with [recompiler] still open, so a bare line added after it, such as discovery or
// strict, becomes a key of that table. Anything meant for another table needs its own header
// first.
const std::string kRec = "[recompiler]\nseeds = \"seeds.txt\"\n";
// Strings at namespace scope are built in the order they are defined in the file, so this must
// stay below its two parts and above the tables that use it.
const std::string kBase = kGame + kRec;

// A valid [widescreen.cull.aspect_cone] with one SLTI site.
const std::string kCone =
    "[widescreen.cull.aspect_cone]\n"
    "forward_addr = \"800B0000\"\n"
    "object_type_offset = 12\n"
    "object_reg = 4\n"
    "x_reg = 5\n"
    "z_reg = 6\n"
    "y_reg = 7\n"
    "hysteresis_pixels = 8\n"
    "queue_reserve = 2\n"
    "queue_count_addrs = [\"800B0010\", \"800B0012\", \"800B0014\"]\n"
    "queue_capacities = [16, 32, 64]\n"
    "queue_type_masks = [\"1\", \"2\", \"4\"]\n"
    "[[widescreen.cull.aspect_cone.sites]]\n"
    "address = \"800B1000\"\n"
    "expected = \"28820180\"\n";

// `base` with the line of `key` replaced by "key = value" (removed when value is empty).
std::string set_key(std::string text, const std::string& key, const std::string& value) {
  // The newline in front makes the key match only at the start of a line, not as the tail of a
  // longer key. It also means that a key on the very first line is not found; in kCone that line
  // is the table header.
  const size_t at = text.find("\n" + key + " = ");
  // A key the text lacks is added as the last line and so belongs to the table opened last. For
  // kCone that would be the site entry, not the cone table itself.
  if (at == std::string::npos) return text + key + " = " + value + "\n";
  // The search starts one past the newline that was matched, or it would find that same newline
  // again.
  const size_t end = text.find('\n', at + 1);
  // The count runs from the first letter of the key through the closing newline, which the new
  // line brings back. In "[t]\nz_reg = 6\n" the matched newline is at 3 and the closing one at 13,
  // so 10 characters from position 4 are replaced.
  text.replace(at + 1, end - at, value.empty() ? "" : key + " = " + value + "\n");
  return text;
}

// Changing one key of an otherwise valid cone makes sure that the reported rule is the broken one.
// Where a rule ties two keys together, set_key is applied to this result: a reserve of 8 with
// capacities [9, 8, 9] fails because the middle capacity equals the reserve and the rule asks for
// strictly smaller.
std::string cone(const std::string& key, const std::string& value) { return set_key(kCone, key, value); }

// One [[table]] entry with an address and an expected word, then `extra` lines.
std::string entry(const std::string& table, const std::string& address, const std::string& expected,
                  const std::string& extra = "") {
  // Calling this twice for one table gives two entries of the array, which is how the duplicate
  // cases are built. Addresses such as 80080000 and 00080000 count as the same site, and the
  // message shows the second one as it was written. A patch duplicate differs: it prints the
  // physical address. The extra text must be whole lines ending in a newline, since another entry
  // may follow.
  return "[[" + table + "]]\naddress = \"" + address + "\"\nexpected = \"" + expected + "\"\n" + extra;
}

std::string cone_site(const std::string& address, const std::string& expected,
                      const std::string& extra = "") {
  // Added after kCone, this becomes the second site, next to the valid one at 800B1000. The words
  // are picked to fail one test each: 0085102B is SLTU, 008510AA has the function bits of SLT but
  // a non-zero shift field, and 2882FF00 is SLTI with 0xFF00, which is -256 when signed. A plain
  // SLT such as 0085102A carries no immediate, so without cosine_threshold there is nothing to
  // use.
  return entry("widescreen.cull.aspect_cone.sites", address, expected, extra);
}

std::string route(int arm, const std::string& lbas, const std::string& extra = "") {
  // The list goes in as raw TOML text, so a case can pass an empty list or a number that is too
  // large. The arm is an int, which cannot hold 2147483648, so the case for that value spells out
  // its entry by hand. Two routes clash when arm and first LBA both match: after 100 with [200],
  // 100 with [201] is fine, but 100 with [200, 5] is a duplicate.
  return "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(arm) + "\nlbas = " + lbas + "\n" +
         extra;
}

std::string many(const std::string& item, int n) {
  std::string out;
  // The comma goes in front of each item but the first, so three sevens give [7, 7, 7] and a count
  // of 0 gives an empty list. The table asks for 65, one more than a route may hold.
  for (int i = 0; i < n; ++i) out += (i ? ", " : "") + item;
  return "[" + out + "]";
}

std::string patch(const std::string& id, const std::string& address) {
  // The expected and replacement words are fixed, so a case varies only the id and the address.
  // The duplicate cases repeat just one of the two, which leaves the other duplicate check with
  // nothing to report.
  return "[[recompiler.patch]]\nid = \"" + id + "\"\naddress = \"" + address +
         "\"\nexpected = \"0\"\nreplacement = \"0\"\n";
}

std::string routes(int n) {
  std::string out;
  // The arms run from 0 to n-1, so no two routes clash although they share LBA 1. That leaves the
  // count as the only fault of 17 routes. With a route of arm -1 put before 16 of these the count
  // is again 17, and the count error must come first.
  for (int i = 0; i < n; ++i) out += route(i, "[1]");
  return out;
}

struct ErrorCase {
  // This becomes the last part of the test's name, and googletest accepts only letters, digits and
  // underscores there and wants each name once.
  const char* name;
  std::string toml;
  // The message is compared whole. Some errors carry the file name and others do not, so "{path}"
  // appears only in the rows whose text begins with it.
  std::string message;
};

// The cases add the refused value to this text. A string or an integer that fits 32 bits is shown
// as eight hex digits, like 0x0000FFFF, while -1 and 4294967296 do not fit and are shown in
// decimal.
const std::string kFloor =
    "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix "
    "allowed): ";
const std::string kConeMsg = "{path}: [widescreen.cull.aspect_cone] ";
// This covers the faults in a site's word, threshold or registers. Unaligned and duplicate site
// addresses are reported in another wording, "aspect-cone address", so those rows write out their
// message.
const std::string kSiteMsg = "{path}: [[widescreen.cull.aspect_cone.sites]] ";

const ErrorCase kCases[] = {
    // game.toml record and reading order
    {"NoGameTable", kRec, "{path}: missing [game] (or [program]) block"},
    {"NoExeOrRom", "[game]\nname = \"T\"\n" + kRec, "{path}: [game] missing 'exe' or 'rom' field"},
    {"NoLoadAddress", "[game]\nname = \"T\"\nexe = \"absent.exe\"\ntext_size = \"1000\"\n" + kRec,
     "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
    {"NoTextSize", "[game]\nname = \"T\"\nexe = \"absent.exe\"\nload_address = \"80010000\"\n" + kRec,
     "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
    {"BadHexInGame", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"80010000\"\n"
                     "text_size = \"1000\"\ndisc_crc = \"xyz\"\n" + kRec,
     "config field 'game.disc_crc': expected hex string, got 'xyz' (stoul)"},
    {"HexAbove32Bits", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"100000000\"\n"
                       "text_size = \"1000\"\n" + kRec,
     "config field 'game.load_address': expected hex string, got '100000000' (stoul)"},
    {"NegativeHex", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"80010000\"\n"
                    "text_size = \"-1\"\n" + kRec,
     "config field 'game.text_size': expected hex string, got '-1' (stoul)"},
    {"BadViewport", kBase + "[netplay]\nlocal_viewport = \"Horizontal\"\n",
     "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
    {"BadViewportAspect",
     kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
     "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
    {"AspectWithoutViewport", kBase + "[netplay]\nlocal_viewport_aspect = \"16:9\"\n",
     "[netplay] local_viewport_aspect requires local_viewport"},
    {"NetplayBeforeRecompiler", kGame + "[netplay]\nlocal_viewport = \"x\"\n",
     "[netplay] local_viewport must be \"vertical_split\", got 'x'"},
    {"NoRecompiler", kGame, "{path}: missing [recompiler] block"},
    {"NoSeeds", kGame + "[recompiler]\nstrict = true\n", "{path}: [recompiler] missing 'seeds' field"},
    {"DiscoveryCaseMatters", kBase + "discovery = \"Reachable\"\n",
     "{path}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
    {"EmptyPatchId", kBase + patch("", "80010000"), "recompiler.patch.id must not be empty"},
    {"UnalignedPatch", kBase + patch("p1", "80010002"),
     "{path}: recompiler patch 'p1' address 0x80010002 is not instruction-aligned"},
    {"DuplicatePatchId", kBase + patch("p1", "80010000") + patch("p1", "80010004"),
     "{path}: duplicate [[recompiler.patch]] id 'p1'"},
    {"DuplicatePatchSite", kBase + patch("p1", "00010000") + patch("p2", "80010000"),
     "{path}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one "
     "site)"},
    {"PatchHex", kBase + patch("p1", "q"),
     "config field 'recompiler.patch.address': expected hex string, got 'q' (stoul)"},
    {"IncompleteVsyncQuery",
     kBase + "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = "
             "\"3\"\ntimer1_ptr_addr = \"4\"\n",
     "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
     "timer1_cache_addr must be set together"},
    {"DataShardHex", kBase + "[data_shards]\nfuncs = [\"8004000G\", \"zz\"]\n",
     "config field 'data_shards.funcs': expected hex string, got 'zz' (stoul)"},

    // widescreen tables
    {"SpriteTagsWithoutAnchor", kBase + "[widescreen]\nsprite_tag_funcs = [\"80070000\"]\n",
     "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
    {"SpriteTagsZeroAnchor",
     kBase + "[widescreen]\nsprite_tag_funcs = [\"80070000\"]\nsprite_anchor_addr = \"0\"\n",
     "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
    {"GameplayStateHalf", kBase + "[widescreen]\ngameplay_state_addr = \"800F1000\"\n",
     "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
    {"GameplayStateValuesOnlyEmpty", kBase + "[widescreen]\ngameplay_state_values = []\n",
     "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
    {"GameplayStateEmpty",
     kBase + "[widescreen]\ngameplay_state_addr = \"800F1000\"\ngameplay_state_values = []\n",
     "{path}: [widescreen] gameplay_state_values must not be empty"},
    {"LeftHudHalf", kBase + "[widescreen]\nnw_left_hud_packet_hi = \"10\"\n",
     "{path}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
    {"LeftHudEmpty",
     kBase + "[widescreen]\nnw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"10\"\n",
     "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
    {"LeftHudReversed",
     kBase + "[widescreen]\nnw_left_hud_packet_lo = \"11\"\nnw_left_hud_packet_hi = \"10\"\n",
     "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
    {"EdgeScale99", kBase + "[widescreen]\nnw_textured_edge_scale = 99\n",
     "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    {"EdgeScale401", kBase + "[widescreen]\nnw_textured_edge_scale = 401\n",
     "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    {"SignedBoundNotLui",
     kBase + entry("widescreen.signed_x_bound", "80080000", "24020001"),
     "{path}: [[widescreen.signed_x_bound]] expected must be LUI"},
    {"SignedBoundDuplicate",
     kBase + entry("widescreen.signed_x_bound", "80080000", "3C010000") +
             entry("widescreen.signed_x_bound", "00080000", "3C020000"),
     "{path}: duplicate [[widescreen.signed_x_bound]] address 0x00080000"},
    {"KeepNotCompare",
     kBase + entry("widescreen.cull.keep", "800A0000", "24020001", "result = 1\n"),
     "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
    {"KeepResult2",
     kBase + entry("widescreen.cull.keep", "800A0000", "2C820010", "result = 2\n"),
     "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
    {"KeepDuplicate",
     kBase + entry("widescreen.cull.keep", "800A0000", "0082102B", "result = 0\n") +
             entry("widescreen.cull.keep", "A00A0000", "28820010", "result = 1\n"),
     "{path}: duplicate [[widescreen.cull.keep]] address 0xA00A0000"},
    {"AngleSourceRegister",
     kBase + entry("widescreen.cull.angle", "800A0100", "24220200"),
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"AngleImmediate0",
     kBase + entry("widescreen.cull.angle", "800A0100", "20020000"),
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"AngleImmediate1024",
     kBase + entry("widescreen.cull.angle", "800A0100", "24020400"),
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"AngleUnaligned",
     kBase + entry("widescreen.cull.angle", "800A0102", "240203FF"),
     "{path}: cull-angle address 0x800A0102 is not instruction-aligned"},
    {"AngleDuplicate",
     kBase + entry("widescreen.cull.angle", "800A0100", "24020200") +
             entry("widescreen.cull.angle", "000A0100", "24030200"),
     "{path}: duplicate cull-angle address 0x000A0100"},
    {"ConeTypeOffset", kBase + cone("object_type_offset", "65536"),
     kConeMsg + "object_type_offset must be in [0, 65535]"},
    {"ConeRegister", kBase + cone("z_reg", "32"), kConeMsg + "register indices must be in [0, 31]"},
    {"ConeNegativeRegister", kBase + cone("object_reg", "-1"),
     kConeMsg + "register indices must be in [0, 31]"},
    {"ConeHysteresis", kBase + cone("hysteresis_pixels", "257"),
     kConeMsg + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
    {"ConeReserveNegative", kBase + cone("queue_reserve", "-1"),
     kConeMsg + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
    {"ConeForwardOdd", kBase + cone("forward_addr", "\"800B0001\""),
     kConeMsg + "forward_addr must be halfword-aligned"},
    {"ConeTwoCountAddrs", kBase + cone("queue_count_addrs", "[\"0\", \"2\"]"),
     kConeMsg + "queue_count_addrs must contain exactly three values"},
    {"ConeTwoCapacities", kBase + cone("queue_capacities", "[1, 2]"),
     kConeMsg + "queue_capacities must contain exactly three values"},
    {"ConeFourMasks", kBase + cone("queue_type_masks", "[\"1\", \"2\", \"4\", \"8\"]"),
     kConeMsg + "queue_type_masks must contain exactly three values"},
    {"ConeNegativeCapacity", kBase + cone("queue_capacities", "[16, -1, 64]"),
     kConeMsg + "queue_capacities values must be non-negative"},
    {"ConeOddCountAddr", kBase + cone("queue_count_addrs", "[\"800B0010\", \"800B0013\", \"0\"]"),
     kConeMsg + "queue_count_addrs values must be halfword-aligned"},
    {"ConeCapacity0", kBase + cone("queue_capacities", "[16, 0, 64]"),
     kConeMsg + "queue_capacities values must be in [1, 32767]"},
    {"ConeCapacity32768", kBase + cone("queue_capacities", "[16, 32, 32768]"),
     kConeMsg + "queue_capacities values must be in [1, 32767]"},
    {"ConeReserveNotBelowCapacity",
     kBase + set_key(cone("queue_reserve", "8"), "queue_capacities", "[9, 8, 9]"),
     kConeMsg + "queue_reserve must be smaller than every queue capacity"},
    {"ConeMasksOverlap", kBase + cone("queue_type_masks", "[\"1\", \"2\", \"3\"]"),
     kConeMsg + "queue_type_masks must not overlap"},
    {"ConeNoSites", kBase + kCone.substr(0, kCone.find("[[")),
     kConeMsg + "requires at least one [[...sites]] entry"},
    {"ConeEmptySites", kBase + kCone.substr(0, kCone.find("[[")) + "sites = []\n",
     kConeMsg + "requires at least one [[...sites]] entry"},
    {"ConeSiteSltu", kBase + kCone + cone_site("800B1008", "0085102B"),
     kSiteMsg + "expected must be signed SLTI or SLT"},
    {"ConeSiteShiftField",
     kBase + kCone + cone_site("800B1008", "008510AA", "cosine_threshold = 5\n"),
     kSiteMsg + "expected must be signed SLTI or SLT"},
    {"ConeSiteSltWithoutThreshold",
     kBase + kCone + cone_site("800B1008", "0085102A"),
     kSiteMsg + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
    {"ConeSiteNegativeImmediate",
     kBase + kCone + cone_site("800B1008", "2882FF00"),
     kSiteMsg + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
    {"ConeSiteThreshold1024",
     kBase + kCone + cone_site("800B1008", "28820001", "cosine_threshold = 1024\n"),
     kSiteMsg + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
    {"ConeSiteRegister",
     kBase + kCone + cone_site("800B1008", "28820001", "x_reg = 32\n"),
     kSiteMsg + "x_reg must be in [0, 31]"},
    {"ConeSiteUnaligned", kBase + kCone + cone_site("800B1002", "28820001"),
     "{path}: aspect-cone address 0x800B1002 is not instruction-aligned"},
    {"ConeSiteDuplicate", kBase + kCone + cone_site("000B1000", "28820001"),
     "{path}: duplicate aspect-cone address 0x000B1000"},
    {"GuardPixels", kBase + "[widescreen.cull]\nguard_pixels = 257\n",
     "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
    {"GuardPixelsNegative", kBase + "[widescreen.cull]\nguard_pixels = -1\n",
     "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
    {"ActivationGuard", kBase + "[widescreen.cull]\nactivation_guard_pixels = 300\n",
     "{path}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
    {"CullListHex", kBase + "[widescreen.cull]\ndepth_sites = [\"x\"]\n",
     "config field 'widescreen.cull.depth_sites': expected hex string, got 'x' (stoul)"},
    {"Bg2dZero", kBase + "[widescreen.bg2d]\nlayer_count = 0\n",
     "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
    {"Bg2dAbove32Bits", kBase + "[widescreen.bg2d]\npacket_cap = 4294967296\n",
     "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
    {"Bg2dRingColsZero", kBase + "[widescreen.bg2d]\nring_cols = 0\n",
     "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
    {"Bg2dRingCols48", kBase + "[widescreen.bg2d]\nring_cols = 48\n",
     "widescreen.bg2d.ring_cols must be a power of two"},
    // 1,000,000 rings of 64 columns take 1,000,000 x 64 x 32 x 2 bytes; 513
    // take 2,101,248, one ring more than the 2 MiB of main RAM holds.
    {"Bg2dMillionLayers", kBase + "[widescreen.bg2d]\nlayer_count = 1000000\n",
     "widescreen.bg2d.layer_count 1000000 is too large: its rings of 64 columns need 4096000000 bytes, "
     "more than the 2097152 bytes of main RAM"},
    {"Bg2dLayersOneRingTooMany", kBase + "[widescreen.bg2d]\nlayer_count = 513\n",
     "widescreen.bg2d.layer_count 513 is too large: its rings of 64 columns need 2101248 bytes, "
     "more than the 2097152 bytes of main RAM"},
    {"Bg2dWideRingsFewerLayers", kBase + "[widescreen.bg2d]\nring_cols = 1024\nlayer_count = 33\n",
     "widescreen.bg2d.layer_count 33 is too large: its rings of 1024 columns need 2162688 bytes, "
     "more than the 2097152 bytes of main RAM"},
    {"Bg2dPowerTestBeforeInitFunc", kBase + "[widescreen.bg2d]\nring_cols = 48\ninit_func = \"zz\"\n",
     "widescreen.bg2d.ring_cols must be a power of two"},

    // runtime block
    {"DebugPort65536", kBase + "[runtime]\ndebug_port = 65536\n",
     "[runtime] debug_port out of range (0..65535): 65536"},
    {"DebugPortNegative", kBase + "[runtime]\ndebug_port = -1\n",
     "[runtime] debug_port out of range (0..65535): -1"},
    {"ControllerAnalog", kBase + "[runtime]\ncontroller = \"ANALOG\"\n",
     "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
    {"InstantMaxZero", kBase + "[runtime]\ninstant_max_per_frame = 0\n",
     "[runtime] instant_max_per_frame out of range (1..4096): 0"},
    {"InstantMax4097", kBase + "[runtime]\ninstant_max_per_frame = 4097\n",
     "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
    {"RoutesEmpty", kBase + "[runtime]\nwarm_cd_routes = []\n",
     "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"RoutesNotArray", kBase + "[runtime]\nwarm_cd_routes = 5\n",
     "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"Routes17", kBase + routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"Routes17BadFirst", kBase + route(-1, "[1]") + routes(16),
     "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"RouteNotTable", kBase + "[runtime]\nwarm_cd_routes = [1]\n",
     "[[runtime.warm_cd_routes]] entries must be tables"},
    {"RouteMissingLbas", kBase + "[[runtime.warm_cd_routes]]\narm_lba = 1\n",
     "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
    {"RouteArmNegative", kBase + route(-1, "[1]"),
     "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
    {"RouteArmAbove31Bits", kBase + "[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [1]\n",
     "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648"},
    {"RouteNoLbas", kBase + route(1, "[]"), "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
    {"Route65Lbas", kBase + route(1, many("7", 65)),
     "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
    {"RouteLbaRange", kBase + route(1, "[5, 2147483648]"),
     "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
    {"RouteInstant", kBase + route(1, "[5]", "instant_max_per_frame = 4097\n"),
     "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
    {"RouteDuplicate", kBase + route(100, "[200]") + route(100, "[201]") + route(100, "[200, 5]"),
     "[[runtime.warm_cd_routes]] entry 2 duplicates route arm 100 / first LBA 200"},
    {"DeprecatedRouteContext", kBase + "[runtime.warm_cd_route]\narm_lba = 1\n",
     "[runtime.warm_cd_route] arm_lba and lbas are required"},
    {"DeprecatedRouteThenDuplicate",
     kBase + "[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200]\n" + route(100, "[200]"),
     "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 100 / first LBA 200"},
    {"PersistDirDotDot", kBase + "[runtime]\noverlay_capture_persist_dir = \"captures/../x\"\n",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"PersistDirBackslashDotDot", kBase + "[runtime]\noverlay_capture_persist_dir = 'a\\..\\b'\n",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"PersistDirTrailingDotDot", kBase + "[runtime]\noverlay_capture_persist_dir = \"a//..\"\n",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"PersistDirAbsolute", kBase + "[runtime]\noverlay_capture_persist_dir = \"/tmp\"\n",
     "runtime.overlay_capture_persist_dir must be project-relative"},
    {"PersistDirBackslashRoot", kBase + "[runtime]\noverlay_capture_persist_dir = '\\share'\n",
     "runtime.overlay_capture_persist_dir must be project-relative"},
    {"PersistDirDrive", kBase + "[runtime]\noverlay_capture_persist_dir = \"C:captures\"\n",
     "runtime.overlay_capture_persist_dir must be project-relative"},
    {"PersistDirNul", kBase + "[runtime]\noverlay_capture_persist_dir = \"/a\\u0000b\"\n",
     "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
    {"FloorStringLow", kBase + "[runtime]\noverlay_region_floor = \"FFFF\"\n", kFloor + "0x0000FFFF"},
    {"FloorIntegerHigh", kBase + "[runtime]\noverlay_region_floor = 0x200000\n", kFloor + "0x00200000"},
    {"FloorNegative", kBase + "[runtime]\noverlay_region_floor = -1\n", kFloor + "-1"},
    {"FloorAbove32Bits", kBase + "[runtime]\noverlay_region_floor = 4294967296\n", kFloor + "4294967296"},
    {"FloorBadHex", kBase + "[runtime]\noverlay_region_floor = \"q\"\n",
     "config field 'runtime.overlay_region_floor': expected hex string, got 'q' (stoul)"},
    {"NativeBlockHex", kBase + "[runtime]\noverlay_native_block = [\"80100000\", \"\"]\n",
     "config field 'runtime.overlay_native_block': expected hex string, got '' (stoul)"},
    {"ZindleEarly", kBase + "[zindle_timing]\nextra_early = 61\n",
     "[zindle_timing] extra_early out of range (0..60): 61"},
    {"ZindleLate", kBase + "[zindle_timing]\nextra_late = -1\n",
     "[zindle_timing] extra_late out of range (0..60): -1"},
    {"Supersampling", kBase + "[video]\nsupersampling = 5\n",
     "[video] supersampling out of range (1..4): 5"},
    {"WindowWidth", kBase + "[video]\nwindow_width = 639\n",
     "[video] window_width out of range (640..7680): 639"},
    {"TextureFilteringCase", kBase + "[video]\ntexture_filtering = \"Bilinear\"\n",
     "[video] texture_filtering must be \"nearest\" or \"bilinear\": Bilinear"},
    {"FmvFilter", kBase + "[video]\nfmv_filter = \"lanczos\"\n",
     "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
    {"Renderer", kBase + "[video]\nrenderer = \"d3d11\"\n",
     "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d11"},
    {"CrtFilter", kBase + "[video]\ncrt_filter = \"pvm\"\n",
     "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
    {"NoXaHold3", kBase + "[video]\nfmv_skip_no_xa_hold = 3\n",
     "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
    {"NoXaHold3601", kBase + "[video]\nfmv_skip_no_xa_hold = 3601\n",
     "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
    {"NoXaHoldNegative", kBase + "[video]\nfmv_skip_no_xa_hold = -1\n",
     "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
    {"Vsync", kBase + "[video]\nvsync = \"On\"\n",
     "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": On"},
    {"InterpolationFps89", kBase + "[video]\nframe_interpolation_fps = 89\n",
     "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
    {"InterpolationFpsNegative", kBase + "[video]\nframe_interpolation_fps = -1\n",
     "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
    {"AspectRatio", kBase + "[video]\naspect_ratio = \"16:9 \"\n",
     "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
     "\"4:3\", \"16:9\"): 16:9 "},
    {"BufferMs", kBase + "[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
    {"Deadzone", kBase + "[controller]\ndeadzone = 32768\n",
     "[controller] deadzone out of range (0..32767): 32768"},
    {"MultitapPort", kBase + "[controller]\nmultitap_port = 3\n",
     "[controller] multitap_port must be 1 or 2, got 3"},
    {"AntiDeadzone", kBase + "[controller]\nanti_deadzone = -1\n",
     "[controller] anti_deadzone out of range (0..32767): -1"},
    {"HybridMode", kBase + "[controller]\np2_mode = \"HyBrid\"\n",
     "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
     "game.toml value. Use \"analog\" or \"digital\" here."},
    {"WidescreenBeforeRuntime",
     kBase + "[runtime]\ndebug_port = -1\n[widescreen]\nnw_textured_edge_scale = 1\n",
     "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    {"RuntimeBeforeVideo", kBase + "[video]\nsupersampling = 9\n[runtime]\ndebug_port = -1\n",
     "[runtime] debug_port out of range (0..65535): -1"},
};

// The fixture holds nothing. Each row of the table runs as a test of its own, so one wrong message
// does not hide the rows after it.
class GameTomlError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GameTomlError, ThrowsExactText) {
  Project project;
  const std::string path = project.write("game.toml", GetParam().toml);
  // The file's path is known only once it is written, so the placeholder is filled in here.
  // Equality covers quoting, number format and punctuation too, which means that rewording an
  // error in the loader has to be matched in the table.
  EXPECT_EQ(with_path(GetParam().message, path),
            thrown_text([&] { KestromV4::load_game_config(path); }))
      << GetParam().toml;
}

// Without this naming function googletest would number the tests by position, and a row put in the
// middle would rename all that follow.
INSTANTIATE_TEST_SUITE_P(AllTexts, GameTomlError, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GameTomlErrors, MissingFile) {
  Project project;
  // The folder "nope" is not created, so the parent is missing as well as the file.
  const std::string path = (project.root() / "nope" / "game.toml").string();
  EXPECT_EQ("game config not found: " + path, thrown_text([&] { KestromV4::load_game_config(path); }));
}

TEST(GameTomlErrors, RelativePathIsReportedAbsolute) {
  Project project;
  // The working directory belongs to the whole process, so it is saved here for the tests that run
  // later.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(project.root());
  const std::string text = thrown_text([] { KestromV4::load_game_config("missing.toml"); });
  // It is put back before the comparison and while the project still exists, so that neither a
  // failed check nor the end of the project leaves the process in this directory.
  std::filesystem::current_path(saved);
  // The loader was given a bare name, so the root in this text is one it worked out itself. The
  // check needs project.root() to be spelled the same way.
  EXPECT_EQ("game config not found: " + (project.root() / "missing.toml").string(), text);
}

TEST(GameTomlErrors, SyntaxErrorNamesFileAndLine) {
  Project project;
  const std::string path = project.write("game.toml", "[game]\nname = \"T\"\nexe = \n");
  const std::string text = thrown_text([&] { KestromV4::load_game_config(path); });
  const std::string head = "TOML syntax error in " + path + ": ";
  // An assertion that stops the test fits here, because searching for the excerpt tells nothing if
  // the error is of another kind.
  ASSERT_EQ(head, text.substr(0, head.size())) << text;
  EXPECT_NE(std::string::npos, text.find(" 3 | exe = ")) << text;  // the parser's line excerpt
}

TEST(GameTomlErrors, UnreadableFileNamesFileAndReason) {
  Project project;
  // A directory under the file's name exists, so the load gets past the "not found" error and
  // fails at reading instead.
  std::filesystem::create_directories(project.root() / "game.toml");
  const std::string path = (project.root() / "game.toml").string();
  EXPECT_EQ(path + ": cannot read file: is a directory",
            thrown_text([&] { KestromV4::load_game_config(path); }));
}

// Wrong TOML types and missing required keys end the load with the library's
// own exceptions.
TEST(GameTomlErrors, TypeAndMissingKeyErrorsComeFromTheLibrary) {
  // These texts are valid TOML with a value of the wrong type, and nothing is converted: an
  // integer is refused for the float scanline_strength, and load_address must be a string even if
  // the number is right. The region floor takes a string or an integer, but not 1.5. Some wrong
  // types have a message of the loader's own instead, such as warm_cd_routes = 5, and belong in
  // the table above.
  const std::string type_cases[] = {
      kBase + "strict = 1\n",
      kBase + "[video]\nscanline_strength = 1\n",
      kBase + "[runtime]\ndebug_port = \"1\"\n",
      "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = 0x80010000\ntext_size = \"1000\"\n" + kRec,
      "[game]\nname = 5\nexe = \"g.exe\"\n" + kRec,
      kBase + "[widescreen]\nnative_wide = \"yes\"\n",
      kBase + "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [\"1\"]\n",
      kBase + "[runtime]\noverlay_region_floor = 1.5\n",
      kBase + kCone.substr(0, kCone.find("[[")) + "sites = 5\n",
      kBase + "[controller]\nmultitap_analog = 1\n",
      kBase + "hot_funcs = [1, 2]\n",
  };
  Project project;
  for (size_t i = 0; i < std::size(type_cases); ++i) {
    // All the texts share one project, so the index keeps the files apart, with "t" for this loop
    // and "m" for the next.
    const std::string path = project.write("t" + std::to_string(i) + ".toml", type_cases[i]);
    // Only the exception type is checked, since the wording is the library's and not the loader's.
    EXPECT_THROW(KestromV4::load_game_config(path), toml::type_error) << type_cases[i];
  }
  // In turn these lack the game's name, a patch address, forward_addr and the result of a keep
  // entry. In the last one 0082102B is a valid SLTU, so the missing result is its only fault. A
  // missing exe or seeds is different: the loader has its own text for those.
  const std::string missing_cases[] = {
      "[game]\nexe = \"g.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n" + kRec,  // no name
      kBase + "[[recompiler.patch]]\nid = \"a\"\nexpected = \"0\"\nreplacement = \"0\"\n",
      kBase + kCone.substr(0, kCone.find("forward_addr")) + "object_type_offset = 1\n",
      kBase + entry("widescreen.cull.keep", "800A0000", "0082102B"),
  };
  for (size_t i = 0; i < std::size(missing_cases); ++i) {
    const std::string path = project.write("m" + std::to_string(i) + ".toml", missing_cases[i]);
    EXPECT_THROW(KestromV4::load_game_config(path), std::out_of_range) << missing_cases[i];
  }
}

TEST(GameTomlErrors, TableNameHoldingAValueIsATypeError) {
  Project project;
  // The line has to come first, because a key ahead of any header belongs to the root. After kBase
  // it would be read as a key of [recompiler] and would not clash with the [video] table.
  const std::string path = project.write("game.toml", "video = 3\n" + kBase);
  EXPECT_THROW(KestromV4::load_game_config(path), toml::type_error);
}

}  // namespace

// Every TOML reader refuses text that is not UTF-8 before parsing it, naming
// the file and the first bad byte: the TOML library reads outside its buffer
// while reporting some such strings. The offsets are counted by hand.
TEST(TomlText, NotUtf8IsRefusedWithTheFirstBadByte) {
  struct Case {
    std::string text;
    // This is a zero-based offset in bytes, not characters. In the last case the two-byte letter
    // takes positions 6 and 7, which puts the bad byte at 17. For a sequence that is cut short or
    // not allowed, it is the place where the sequence starts.
    size_t bad;
  };
  // The first literal is split before "cd" because a hex escape takes in every hex digit that
  // follows, and c and d would be read as part of it.
  const Case cases[] = {
      {"name = 'ab\xFF\xFF" "cd'\n", 10},        // in a literal string
      {"[game]\nname = \"\x80\"\n", 15},         // a lone continuation byte
      {"# \xC0\x80 overlong NUL\n", 2},          // an overlong form in a comment
      {"x = 1 # \xE2\x82", 8},                   // a sequence cut by the end of the file
      {"k = \"\xED\xA0\x80\"\n", 5},             // a surrogate
      {"ok = \"\xC3\xA9\"\nbad = '\xF5'\n", 17},  // after a valid two-byte letter
  };
  for (const Case& c : cases) {
    // The trace adds the text to any failure below, which would otherwise not show which case was
    // running.
    SCOPED_TRACE(c.text);
    Project project;
    const std::string path = project.write("game.toml", c.text);
    const std::string want = path + ": not UTF-8 text (byte " + std::to_string(c.bad) + ")";
    // All the readers get the same file, and the three that throw must give the same text. That
    // holds even though the file may be no valid config for them, because the check comes before
    // parsing.
    EXPECT_EQ(want, thrown_text([&] { KestromV4::load_game_config(path); }));
    EXPECT_EQ(want, thrown_text([&] { KestromV4::load_bios_config(path); }));
    EXPECT_EQ(want, thrown_text([&] { KestromV4::load_game_options(path); }));
    // The user settings reader does not throw for such a file. It returns a record with
    // parse_failed set, so the caller has to look at that flag.
    EXPECT_TRUE(KestromV4::load_user_settings(path).parse_failed);
  }
}
