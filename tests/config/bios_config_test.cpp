// BIOS profiles: a complete profile, every refusal text, and the same-model
// image lookup.
#include <gtest/gtest.h>

#include <toml.hpp>

#include "config/bios_config.h"
#include "config/bios_discovery.h"
#include "tests/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace KestromV4;
using config_test::Project;
using config_test::thrown_text;
using config_test::with_path;

// A valid [program] table without the [recompiler] table that a profile also needs, so cases can
// leave out or vary either half.
const std::string kProgram =
    "[program]\nname = \"OpenBIOS\"\nrom = \"bios/openbios.bin\"\nload_address = \"BFC00000\"\n"
    "text_size = \"80000\"\n";
// Ends inside [recompiler], so a bare key appended after it, such as strict, lands in that table.
const std::string kRec = "[recompiler]\nseeds = \"bios/seeds.txt\"\n";

// The two entries in bios_vectors and in address_model.copy differ on purpose: the first gives the
// optional keys and the second leaves them out, so one load checks both the parsed values and
// their defaults.
TEST(BiosProfile, CompleteProfile) {
  Project project;
  const std::string path = project.write(
      "profiles/openbios.toml",
      "[program]\nname = \"OpenBIOS\"\nid = \"openbios\"\nrom = \"bios/openbios.bin\"\n"
      "load_address = \"BFC00000\"\ntext_size = \"80000\"\n"
      "[program.image]\nsha256 = \"ABCDEF\"\nredistributable = true\n"
      "[recompiler]\nseeds = \"bios/seeds.txt\"\nout_dir = \"gen/bios\"\nstrict = false\n"
      "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
      "table_count = 4294967298\ntable_ram_addr = \"200\"\n"
      "[[recompiler.bios_vectors]]\nram_addr = \"B0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10100\"\n"
      "table_count = 64\n"
      "[[recompiler.bios_aliases]]\nram_addr = \"80001000\"\ntarget_key = \"BFC01000\"\n"
      "[recompiler.address_model]\nnormalize_mask = \"0x1fffffff\"\n"
      "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"BFC10000\"\nrom_hi = \"BFC20000\"\n"
      "ram_lo = \"500\"\nruntime_base = \"80000500\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
      "[[recompiler.address_model.copy]]\nname = \"shell\"\nrom_lo = \"BFC20000\"\nrom_hi = \"BFC30000\"\n"
      "ram_lo = \"30000\"\nruntime_base = \"80030000\"\ndispatch_key = \"rom\"\n"
      "[[recompiler.install_slots]]\nram_addr = \"80000080\"\n"
      "[[recompiler.install_slots]]\nram_addr = \"80000090\"\n"
      "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\ndeliver_event_ret = \"80001234\"\n");
  const BiosConfig b = load_bios_config(path);
  const fs::path root = project.root();
  EXPECT_EQ(fs::path(path), b.config_path);
  EXPECT_EQ(root, b.project_root);
  EXPECT_EQ("OpenBIOS", b.name);
  EXPECT_EQ("openbios", b.id);
  EXPECT_EQ(root / "bios/openbios.bin", b.rom_path);  // missing image: the joined path
  EXPECT_EQ(0xBFC00000u, b.load_address);
  EXPECT_EQ(0xBFC00000u, b.entry_pc);  // absent: the load address
  EXPECT_EQ(0x80000u, b.text_size);
  EXPECT_EQ("ABCDEF", b.sha256);
  EXPECT_TRUE(b.redistributable);
  EXPECT_EQ(root / "bios/seeds.txt", b.seeds);
  EXPECT_EQ(root / "gen/bios", b.out_dir);
  EXPECT_FALSE(b.strict);
  // The id and the image's file name both give "openbios" here; the next test, which has no id,
  // shows the fallback to the file name.
  EXPECT_EQ("openbios", b.out_stem);
  ASSERT_EQ(2u, b.bios_vectors.size());
  EXPECT_EQ(0xA0u, b.bios_vectors[0].ram_addr);
  EXPECT_EQ(9u, b.bios_vectors[0].index_reg);
  EXPECT_EQ(0xBFC10000u, b.bios_vectors[0].table_rom_addr);
  // The file says 4294967298, which is 2^32 + 2, so 2 remains.
  EXPECT_EQ(2u, b.bios_vectors[0].table_count);  // low 32 bits
  EXPECT_EQ(0x200u, b.bios_vectors[0].table_ram_addr);
  // The second vector has no table_ram_addr, which reads as 0.
  EXPECT_EQ(0u, b.bios_vectors[1].table_ram_addr);
  EXPECT_EQ(64u, b.bios_vectors[1].table_count);
  ASSERT_EQ(1u, b.bios_aliases.size());
  EXPECT_EQ(0x80001000u, b.bios_aliases[0].ram_addr);
  EXPECT_EQ(0xBFC01000u, b.bios_aliases[0].target_key);
  ASSERT_EQ(2u, b.copy_ranges.size());
  EXPECT_EQ("kernel", b.copy_ranges[0].name);
  EXPECT_EQ(0xBFC10000u, b.copy_ranges[0].rom_lo);
  EXPECT_EQ(0xBFC20000u, b.copy_ranges[0].rom_hi);
  EXPECT_EQ(0x500u, b.copy_ranges[0].ram_lo);
  EXPECT_EQ(0x80000500u, b.copy_ranges[0].runtime_base);
  EXPECT_TRUE(b.copy_ranges[0].dispatch_ram);
  EXPECT_TRUE(b.copy_ranges[0].kernel_bless);
  // dispatch_key "rom" gives false and "ram" gives true; another spelling is refused, as the
  // DispatchKeyCase entry below checks.
  EXPECT_FALSE(b.copy_ranges[1].dispatch_ram);
  EXPECT_FALSE(b.copy_ranges[1].kernel_bless);
  // The slots keep the order in which the file lists them.
  EXPECT_EQ((std::vector<uint32_t>{0x80000080u, 0x80000090u}), b.install_slots);
  EXPECT_EQ(0x30000u, b.shell_entry_phys);
  EXPECT_EQ(0x80001234u, b.deliver_event_ret);
}

// Uses a [game] table with 'exe' in place of [program] with 'rom', and leaves out the optional
// keys, so the expectations below are the loader's defaults.
TEST(BiosProfile, DefaultsAndGameTableFallback) {
  Project project;
  const BiosConfig b = load_bios_config(project.write(
      "p.toml", "[game]\nname = \"G\"\nexe = \"SCPH1001.BIN\"\nload_address = \"BFC00000\"\n"
                "entry_pc = \"BFC00100\"\ntext_size = \"80000\"\n" + kRec));
  EXPECT_EQ("G", b.name);
  // An explicit entry_pc replaces the load address that the complete profile falls back to.
  EXPECT_EQ(0xBFC00100u, b.entry_pc);
  EXPECT_TRUE(b.strict);
  EXPECT_EQ(project.root() / "generated", b.out_dir);
  // With no id, the stem is the image name without its extension: SCPH1001.BIN gives SCPH1001.
  EXPECT_EQ("SCPH1001", b.out_stem);
  EXPECT_EQ(0u, b.shell_entry_phys);
  EXPECT_TRUE(b.copy_ranges.empty());
  // [program] wins over [game].
  const BiosConfig both = load_bios_config(project.write(
      "both.toml", kProgram + "[game]\nname = \"G\"\n" + kRec));
  // This [game] table holds nothing but a name, so the value shows which table was read.
  EXPECT_EQ("OpenBIOS", both.name);
}

struct ErrorCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::string toml;
  // The full text expected. {path} stands for the profile's path, which is known only once the
  // test has written the file.
  std::string message;
};

// Must stay below kProgram and kRec, which it joins while the globals of this file are initialised
// in order. The cases add or remove one thing from a working profile where possible, so a single
// rule is hit. GameTableFieldNames pins that a bad field in [game] is still reported as
// "program.". ExportHex uses "-4" because std::stoul by itself accepts a minus sign and wraps the
// value, so the refusal has to come from the loader.
const ErrorCase kErrors[] = {
    {"RuntimeTable", "[runtime]\n" + kProgram + kRec,
     "{path}: a BIOS profile has no [runtime] block — it describes an image, not a preference. "
     "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
     "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
     "deliver_event_ret enables the kernel-call HLE tier.)"},
    {"NoProgram", kRec, "{path}: missing [program] (or [game]) block"},
    {"NoRom", "[program]\nname = \"x\"\n" + kRec, "{path}: [program] missing 'rom' or 'exe' field"},
    {"NoRecompiler", kProgram, "{path}: missing [recompiler] block"},
    {"NoSeeds", kProgram + "[recompiler]\nstrict = true\n", "{path}: [recompiler] missing 'seeds' field"},
    {"NormalizeMask", kProgram + kRec + "[recompiler.address_model]\nnormalize_mask = \"FFFFFFFF\"\n",
     "{path}: address_model.normalize_mask must be 0x1FFFFFFF"},
    {"DispatchKeyCase",
     kProgram + kRec + "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0\"\nrom_hi = \"1\"\n"
                       "ram_lo = \"0\"\nruntime_base = \"0\"\ndispatch_key = \"RAM\"\n",
     "{path}: address_model.copy 'kernel': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
    {"GameTableFieldNames",
     "[game]\nname = \"G\"\nrom = \"x.bin\"\nload_address = \"zz\"\ntext_size = \"1\"\n" + kRec,
     "config field 'program.load_address': expected hex string, got 'zz' (stoul)"},
    {"VectorHex",
     kProgram + kRec + "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 1\n"
                       "table_rom_addr = \"q\"\ntable_count = 1\n",
     "config field 'bios_vectors.table_rom_addr': expected hex string, got 'q' (stoul)"},
    {"ExportHex", kProgram + kRec + "[recompiler.runtime_exports]\ndeliver_event_ret = \"-4\"\n",
     "config field 'runtime_exports.deliver_event_ret': expected hex string, got '-4' (stoul)"},
};

class BiosProfileError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BiosProfileError, ThrowsExactText) {
  Project project;
  const std::string path = project.write("bios.toml", GetParam().toml);
  // Compares the whole message, so any change of wording in the loader has to be made in the table
  // above as well.
  EXPECT_EQ(with_path(GetParam().message, path), thrown_text([&] { load_bios_config(path); }));
}

INSTANTIATE_TEST_SUITE_P(AllTexts, BiosProfileError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers failures outside the table of exact texts: a file that is absent, one that does not
// parse, a value of the wrong type and a missing name.
TEST(BiosProfile, FileErrors) {
  Project project;
  const std::string missing = (project.root() / "none.toml").string();
  EXPECT_EQ("config file not found: " + missing, thrown_text([&] { load_bios_config(missing); }));
  const std::string bad = project.write("bad.toml", "[program\n");
  const std::string text = thrown_text([&] { load_bios_config(bad); });
  // Only the start of the message is pinned, since the rest is the parser's own description;
  // finding the prefix at position 0 proves that the text begins with it.
  EXPECT_EQ(0u, text.find("TOML syntax error in " + bad + ": ")) << text;
  // The key falls into [recompiler], where a string in place of a boolean raises the TOML
  // library's own exception type.
  const std::string typed = project.write("typed.toml", kProgram + kRec + "strict = \"no\"\n");
  EXPECT_THROW(load_bios_config(typed), toml::type_error);
  // A missing name surfaces as std::out_of_range, unlike a missing rom, which has a text of its
  // own in the table.
  const std::string no_name = project.write("noname.toml", "[program]\nrom = \"x\"\n" + kRec);
  EXPECT_THROW(load_bios_config(no_name), std::out_of_range);
}

// The mask is compared by value, so the 0x prefix and the case of the digits make no difference.
// The wrong value FFFFFFFF is refused in the NormalizeMask case.
TEST(BiosProfile, NormalizeMaskSpellings) {
  Project project;
  for (const char* mask : {"1FFFFFFF", "0x1fffffff"}) {
    const std::string path = project.write(
        "m.toml", kProgram + kRec + "[recompiler.address_model]\nnormalize_mask = \"" + mask + "\"\n");
    EXPECT_NO_THROW(load_bios_config(path)) << mask;
  }
}

// When the named image is absent, a file with the same model token takes its place, even if its
// prefix, case and extension differ. The steps depend on each other: the last one adds the named
// file and loads p1.toml again.
TEST(BiosProfile, SameModelImageIsFound) {
  Project project;
  project.write("bios/psx-scph1001.rom", std::string("rom"));
  // Lies in the same folder as the 1001 image, so the first lookup must pick by model and not take
  // just any file there.
  project.write("bios/other-scph5501.bin", std::string("rom"));
  const BiosConfig near = load_bios_config(project.write(
      "p1.toml", "[program]\nname = \"x\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"0\"\n"
                 "text_size = \"0\"\n" + kRec));
  EXPECT_EQ(project.root() / "bios/psx-scph1001.rom", near.rom_path);
  // Not beside the named path: its "bios" subfolder is searched next.
  const BiosConfig sub = load_bios_config(project.write(
      "p2.toml", "[program]\nname = \"x\"\nrom = \"SCPH5501.BIN\"\nload_address = \"0\"\n"
                 "text_size = \"0\"\n" + kRec));
  EXPECT_EQ(project.root() / "bios/other-scph5501.bin", sub.rom_path);
  // An existing file is taken as it is.
  project.write("bios/SCPH1001.BIN", std::string("rom"));
  // The 1001 substitute is still present, so this shows that the exact name wins over a model
  // match.
  EXPECT_EQ(project.root() / "bios/SCPH1001.BIN",
            load_bios_config(project.root() / "p1.toml").rom_path);
}

// The expected tokens are the upper-cased file name, without folder and extension, from after its
// last dash; a name without a dash is used whole.
TEST(BiosDiscovery, ModelTokens) {
  EXPECT_EQ("SCPH1001", bios_model_token("bios/scph1001.bin"));
  // The dash cuts the model itself here, leaving "1001", which differs from the "SCPH1001" of an
  // undashed name.
  EXPECT_EQ("1001", bios_model_token("SCPH-1001.BIN"));
  EXPECT_EQ("OPENBIOS", bios_model_token("/x/openbios.bin"));
  // With two dashes the last one counts, so the "2024" part is dropped too.
  EXPECT_EQ("SCPH1001", bios_model_token("dump-2024-scph1001.rom"));
  EXPECT_EQ(" A", bios_model_token("x- a.bin"));  // no trimming
}

}  // namespace
