// The manifest reader, second half: patches in their three forms, overlays,
// plugins, derived discs and the conditions they share. Guards of the
// LUI/ORI form are little-endian words: 3C020000 is LUI r2 ("0000023C"),
// 34420000 ORI r2, r2 ("00004234"), 34430000 ORI r3, r2 ("00004334").
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;
using namespace mtest;

namespace {

// Sixteen hex digits, so eight bytes: two four-byte instructions with zero immediates. Stored
// little-endian, each instruction keeps its 16-bit immediate in its first two bytes, so the
// immediates are bytes 0-1 and 4-5, while bytes 2-3 and 6-7 hold opcode and registers. The sparse
// field rows depend on this layout. ORI zero-extends its immediate, so a 32-bit value splits into
// plain high and low halves with no carry to correct.
const std::string kLuiOri = "0000023C00004234";

// A [[patch]] of feature f; `rest` holds its target, place, guard and form.
std::string patch(const std::string& rest) { return "\n[[patch]]\nfeature = \"f\"\n" + rest + "\n"; }
// The address is text pasted unquoted into the manifest, so a row can pass values that no 32-bit
// integer would hold, such as -4 or 0x100000000. The default is a multiple of four, which the
// LUI/ORI rows need in order to pass. `rest` comes last, so it can carry the form and further
// keys, one per line.
std::string exe_patch(const std::string& expected, const std::string& rest, const std::string& address = "0x80010000") {
  return patch("target = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected + "\"\n" + rest);
}

// Each row is a label, a whole manifest and the error expected from reading it; an empty error
// means the manifest is accepted. The messages are compared as text, so rewording one in the
// reader means changing its rows here.
TEST(ManifestChanges, PatchTable) {
  // The rows append one patch to this same valid package, so the patch alone decides the outcome.
  // Some rows also fix the order of checks: the unknown-owner and bad-target patches have no
  // address or guard at all, yet the owner or target is what must be reported.
  const std::string e5 = explicit_package(5);
  // Limits come in pairs, one on the edge and one past it. 0xFFFFFFFC plus 4 bytes ends exactly at
  // 2^32 and passes; 8 bytes do not. In a 2,048-byte user sector, 2046 + 2 fits and 2046 + 3
  // crosses, while a 2,352-byte raw sector holds both. Offset 4703 is the last byte of the second
  // raw sector (2 * 2352 - 1), so two bytes cross. 0x7FFFFFFF800 / 2048 is 0xFFFFFFFF, the last
  // sector number accepted. An empty replace still counts as a form, because the key is present.
  expect_rows({
      {"literal", e5 + exe_patch("DE AD_be ef", "replace = \"00 11 22 33\""), ""},
      {"unknown owner", e5 + "\n[[patch]]\nfeature = \"h\"\ntarget = \"main_exe\"\n", "patch references unknown feature"},
      {"negative address", e5 + exe_patch("00", "replace = \"01\"", "-4"), "patch address is negative"},
      {"negative offset", e5 + patch("target = \"disc_user\"\noffset = -1\nexpected = \"00\"\nreplace = \"01\""),
       "patch offset is negative"},
      {"target", e5 + patch("target = \"ram\""), "patch target must be main_exe, disc_raw, or disc_user"},
      {"odd guard", e5 + exe_patch("123", "replace = \"12\""), "patch expected must be non-empty hex"},
      {"empty guard", e5 + exe_patch(" ", "replace = \"\""), "patch expected must be non-empty hex"},
      {"no form", e5 + exe_patch("00", ""), "patch requires exactly one of replace, replace_from, or fields"},
      {"two forms", e5 + exe_patch("00", "replace = \"01\"\nreplace_from = { option = \"n\", encoding = \"u8\" }"),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"empty replace beside fields", e5 + exe_patch("00", "replace = \"\"\nfields = [{ replace = \"01\" }]"),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"short replace", e5 + exe_patch("0011", "replace = \"01\""), "patch expected/replace must be equal-length non-empty hex"},
      {"bad replace", e5 + exe_patch("0011", "replace = \"01zz\""), "patch expected/replace must be equal-length non-empty hex"},
      {"top of guest space", e5 + exe_patch("00000000", "replace = \"01020304\"", "0xFFFFFFFC"), ""},
      {"past guest space", e5 + exe_patch("0000000000000000", "replace = \"0102030405060708\"", "0xFFFFFFFC"),
       "main_exe patch exceeds 32-bit guest address space"},
      {"address above 32 bits", e5 + exe_patch("00", "replace = \"01\"", "0x100000000"),
       "main_exe patch exceeds 32-bit guest address space"},
      {"user sector end", e5 + patch("target = \"disc_user\"\noffset = 2046\nexpected = \"0000\"\nreplace = \"0102\""), ""},
      {"user sector crossed", e5 + patch("target = \"disc_user\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010203\""),
       "disc patch may not cross a sector boundary"},
      {"raw sector holds it", e5 + patch("target = \"disc_raw\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010203\""), ""},
      {"disc means raw", e5 + patch("target = \"disc\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010203\""), ""},
      {"disc crossed", e5 + patch("target = \"disc\"\noffset = 4703\nexpected = \"0000\"\nreplace = \"0102\""),
       "disc patch may not cross a sector boundary"},
      // Sector 0x100000000 of 2,048 bytes starts at byte 0x80000000000.
      {"sector number", e5 + patch("target = \"disc_user\"\noffset = 0x80000000000\nexpected = \"00\"\nreplace = \"01\""),
       "disc patch LBA exceeds runtime index range"},
      {"last sector number", e5 + patch("target = \"disc_user\"\noffset = 0x7FFFFFFF800\nexpected = \"00\"\nreplace = \"01\""), ""},
  });
}

// Builds a TOML inline table, so the entries must be comma-separated and stay on one line. No
// newline is added at the end; a caller that appends another key has to start it with one.
std::string replace_from(const std::string& table) { return "replace_from = { " + table + " }"; }

// Covers the form whose bytes come from an option's value. Since the value is unknown when the
// manifest is read, the option's whole range plus the addend has to fit the encoding, and the
// encoded width has to fit inside the guard.
TEST(ManifestChanges, ReplaceFromTable) {
  // One base package for each format step: format 2 brings replace_from, and format 3 adds the
  // MIPS encoding and omit_when_default. The format 2 rows show that omit_when_default is refused
  // for being true, not for being written: false is still accepted there.
  const std::string e2 = explicit_package(2), e3 = explicit_package(3), e5 = explicit_package(5);
  // Option n reaches 255, so u8 holds it but an addend of 1 makes 256 and fails; w is too wide for
  // u8 yet fits u16le. In a 4-byte guard, u16le at offset 2 ends exactly at the end, while offset
  // 3 would need a fifth byte. Of the unknown keys zeta and alpha, alpha is reported although it
  // is written second. The r0 pair is linked by register number but still refused, as r0 is
  // hardwired to zero and cannot carry the upper half.
  expect_rows({
      {"format 1", explicit_package(1) + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\"")),
       "replace_from requires format_version 2"},
      {"u8", e2 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\"")), ""},
      {"unknown keys", e5 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\", zeta = 1, alpha = 2")),
       "replace_from has unknown field: alpha"},
      {"negative offset", e5 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\", offset = -1")),
       "replace_from offset must not be negative"},
      {"encoding", e5 + exe_patch("00", replace_from("option = \"n\", encoding = \"U8\"")), "replace_from encoding is unsupported"},
      {"omit false in format 2", e2 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\", omit_when_default = false")), ""},
      {"omit true in format 2", e2 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\", omit_when_default = true")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"boolean option", e5 + exe_patch("00", replace_from("option = \"b\", encoding = \"u8\"")),
       "replace_from must reference a same-feature integer option"},
      {"other feature's option", e5 + exe_patch("00", replace_from("option = \"gn\", encoding = \"u8\"")),
       "replace_from must reference a same-feature integer option"},
      {"u16le at 3 of 4", e5 + exe_patch("00000000", replace_from("option = \"w\", encoding = \"u16le\", offset = 3")),
       "replace_from value exceeds expected byte range"},
      {"u16le at 2 of 4", e5 + exe_patch("00000000", replace_from("option = \"w\", encoding = \"u16le\", offset = 2")), ""},
      {"offset past guard", e5 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\", offset = 5")),
       "replace_from value exceeds expected byte range"},
      {"range too wide", e5 + exe_patch("0000", replace_from("option = \"w\", encoding = \"u8\"")),
       "replace_from option range/addend does not fit encoding"},
      {"addend past the top", e5 + exe_patch("00", replace_from("option = \"n\", encoding = \"u8\", addend = 1")),
       "replace_from option range/addend does not fit encoding"},
      {"LUI/ORI in format 3", e3 + exe_patch(kLuiOri, replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\"")), ""},
      {"LUI/ORI in format 2", e2 + exe_patch(kLuiOri, replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"ORI into another register", e3 + exe_patch("0000023C00004334", replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"LUI of r0", e3 + exe_patch("0000003C00000034", replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"12-byte guard", e3 + exe_patch(kLuiOri + "00000000", replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {"unaligned pair", e3 + exe_patch(kLuiOri, replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\""), "0x80010002"),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {"pair on disc", e3 + patch("target = \"disc_raw\"\noffset = 0\nexpected = \"" + kLuiOri + "\"\n" +
                                  replace_from("option = \"n\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
  });
}

// Takes entries that already have their braces, so an empty string gives `fields = []`, which the
// empty row relies on.
std::string fields(const std::string& entries) { return "fields = [" + entries + "]"; }

// Sparse fields replace only parts of the guarded bytes, so they must stay inside the guard and
// may not claim the same byte twice. The MIPS pair claims just its two immediates, not the whole
// eight bytes.
TEST(ManifestChanges, SparseFieldTable) {
  // Format 4 is the lowest that accepts fields; the format 3 row checks the refusal just below it.
  const std::string e4 = explicit_package(4);
  // A u8 at 0 leaves bytes 1-2 free for a literal, but a literal on 0-1 collides with a u8 at 1.
  // Beside a LUI/ORI pair, a literal at 2-3 is accepted and one at 5 hits the ORI immediate.
  // Alignment is judged on address plus field offset: 0x80010000 + 1 fails, 0x80010003 + 1 =
  // 0x80010004 passes. An addend alone marks a field as dynamic, so its error asks for option and
  // encoding, whereas a field with only an offset fails the exactly-one rule.
  expect_rows({
      {"format 3", explicit_package(3) + exe_patch("00", fields("{ replace = \"01\" }")), "sparse patch fields require format_version 4"},
      {"empty", e4 + exe_patch("00", fields("")), "sparse patch fields must not be empty"},
      {"u8 then literal", e4 + exe_patch("000000", fields("{ offset = 0, option = \"n\", encoding = \"u8\" }, { offset = 1, replace = \"1122\" }")), ""},
      {"literal then u8", e4 + exe_patch("000000", fields("{ offset = 0, replace = \"1122\" }, { offset = 1, option = \"n\", encoding = \"u8\" }")),
       "sparse patch fields overlap"},
      {"pair then literal between", e4 + exe_patch(kLuiOri, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"1122\" }")), ""},
      {"literal over an immediate", e4 + exe_patch(kLuiOri, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 5, replace = \"11\" }")),
       "sparse patch fields overlap"},
      {"unknown keys", e4 + exe_patch("00", fields("{ replace = \"01\", width = 1, bits = 2 }")), "sparse patch field has unknown field: bits"},
      {"negative offset", e4 + exe_patch("00", fields("{ offset = -1, replace = \"01\" }")), "sparse patch field offset must not be negative"},
      {"replace and addend", e4 + exe_patch("00", fields("{ replace = \"01\", addend = 1 }")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"neither", e4 + exe_patch("00", fields("{ offset = 0 }")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"addend alone", e4 + exe_patch("00", fields("{ addend = 1 }")), "sparse dynamic field requires option and encoding"},
      {"encoding", e4 + exe_patch("00", fields("{ option = \"n\", encoding = \"u24\" }")), "sparse dynamic field encoding is unsupported"},
      {"choice option", e4 + exe_patch("00", fields("{ option = \"c\", encoding = \"u8\" }")),
       "sparse dynamic field must reference a same-feature integer option"},
      {"range", e4 + exe_patch("0000", fields("{ option = \"w\", encoding = \"u8\" }")),
       "sparse dynamic field option range/addend does not fit encoding"},
      {"pair with an addend", e4 + exe_patch(kLuiOri, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\", addend = 1 }")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"pair at an odd place", e4 + exe_patch("00" + kLuiOri, fields("{ offset = 1, option = \"n\", encoding = \"mips_lui_ori_u32\" }")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"pair aligned by the address", e4 + exe_patch("00" + kLuiOri, fields("{ offset = 1, option = \"n\", encoding = \"mips_lui_ori_u32\" }"), "0x80010003"), ""},
      {"half a pair", e4 + exe_patch("0000023C", fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"u16 past guard", e4 + exe_patch("000000", fields("{ offset = 2, option = \"w\", encoding = \"u16le\" }")),
       "sparse patch field exceeds expected guard"},
      {"literal past guard", e4 + exe_patch("0000", fields("{ offset = 1, replace = \"1122\" }")), "sparse patch field exceeds expected guard"},
      {"empty literal", e4 + exe_patch("00", fields("{ replace = \"\" }")), "sparse patch literal field must be non-empty hex"},
  });
}

// Like replace_from, this adds no newline on either side, so whatever precedes it must already end
// its line.
std::string when_integer(const std::string& table) { return "when_integer = { " + table + " }"; }

// Covers both kinds of condition: a numeric comparison on an integer option, and exact matches on
// option values, which patches and plugins share.
TEST(ManifestChanges, WhenIntegerAndConditionTable) {
  // The numeric condition is tested from format 4, where it first becomes valid; plugins need
  // format 5, so their accepted row uses the second base.
  const std::string e4 = explicit_package(4), e5 = explicit_package(5);
  // One literal byte that matches the one-byte guard "00", giving each patch a valid form so that
  // only its condition can fail. The trailing newline is needed because the condition keys are
  // appended straight after it.
  const std::string lit = "replace = \"01\"\n";
  // Option s cannot be set to 4, yet `lt 4` still divides its values and is accepted; `eq 4` could
  // not match and is refused. Bounds apply to ordering operators too, so 31 and -1 fail. Values in
  // `when` are strings even for boolean and integer options. The same option may appear in both
  // when_option and `when` if the values agree. An option of another feature, such as gn, is
  // reported as unknown.
  expect_rows({
      {"format 3", explicit_package(3) + exe_patch("00", lit + when_integer("option = \"s\", op = \"lt\", value = 4")),
       "when_integer requires format_version 4"},
      {"lt off the grid", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"lt\", value = 4")), ""},
      {"eq off the grid", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"eq\", value = 4")),
       "when_integer equality value is not selectable"},
      {"ne on the grid", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"ne\", value = 6")), ""},
      {"above max", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"gt\", value = 31")),
       "when_integer value is outside option bounds"},
      {"below min", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"ge\", value = -1")),
       "when_integer value is outside option bounds"},
      {"op", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"==\", value = 3")),
       "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {"unknown key", e4 + exe_patch("00", lit + when_integer("option = \"s\", op = \"eq\", value = 3, mask = 1")),
       "when_integer has unknown field: mask"},
      {"boolean option", e4 + exe_patch("00", lit + when_integer("option = \"b\", op = \"eq\", value = 0")),
       "when_integer must reference a same-feature integer option"},
      {"condition", e5 + exe_patch("00", lit + "when_option = \"b\"\nwhen_value = \"true\""), ""},
      {"half a condition", e5 + exe_patch("00", lit + "when_option = \"b\""),
       "patch condition requires both when_option and when_value"},
      {"when agrees", e5 + exe_patch("00", lit + "when_option = \"b\"\nwhen_value = \"true\"\nwhen = { b = \"true\" }"), ""},
      {"when contradicts", e5 + exe_patch("00", lit + "when_option = \"b\"\nwhen_value = \"true\"\nwhen = { b = \"false\" }"),
       "patch has conflicting conditions for b"},
      {"unknown option", e5 + exe_patch("00", lit + "when = { zz = \"1\" }"), "patch references unknown option"},
      {"invalid value", e5 + exe_patch("00", lit + "when = { c = \"z\" }"), "patch condition has invalid option value"},
      {"plugin", e5 + "\n[[plugin]]\nfeature = \"f\"\nid = \"widescreen\"\nwhen = { n = \"3\", c = \"y\" }\n", ""},
      {"plugin on another feature's option", e5 + "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"gn\"\nwhen_value = \"1\"\n",
       "plugin references unknown option"},
      {"plugin owner", e5 + "\n[[plugin]]\nfeature = \"h\"\nid = \"p\"\n", "plugin references unknown feature"},
      {"plugin id", e5 + "\n[[plugin]]\nfeature = \"f\"\nid = \"P\"\n", "invalid plugin id"},
      {"plugin in format 4", e4 + "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n", "plugins require format_version 5"},
      {"plugin in a legacy package", head(5) + "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n",
       "plugins require explicit [[feature]] ownership"},
  });
}

// The tables check only acceptance and error text; this test checks what an accepted manifest
// leaves in the package record.
TEST(ManifestChanges, PatchRecordsKeepTheirFormsAndPositions) {
  // Four patches, at positions 0 to 3, one for each way of giving an order: absent, an integer,
  // absent after an integer, and a string. The second lists n before b, and the third lists the
  // field at offset 1 before the one at 0, so the checks below can tell sorted conditions from
  // fields kept as written.
  const Manifest m(explicit_package(4) + exe_patch("0011", "replace = \"2233\"") +
                   exe_patch("00", "replace = \"01\"\norder = 100\nwhen = { n = \"3\", b = \"true\" }") +
                   exe_patch("000000", fields("{ offset = 1, option = \"n\", encoding = \"u16le\", addend = 5 }, { replace = \"AA\" }") +
                                           "\n" + when_integer("option = \"s\", op = \"le\", value = 9")) +
                   exe_patch("00000000", replace_from("option = \"w\", encoding = \"u16le\", offset = 2") +
                                             "\norder = \"late\""));
  ModPackage p;
  // An empty string means the read succeeded. ASSERT stops the test here on an error, so the
  // checks below do not run on a package that failed to read.
  ASSERT_EQ("", m.read(&p));
  // Must stay an ASSERT: the lines below index up to patch[3], which would be out of bounds with
  // fewer records.
  ASSERT_EQ(4u, p.patch.size());
  EXPECT_EQ(0, p.patch[0].order);
  EXPECT_EQ(100, p.patch[1].order);
  EXPECT_EQ(2, p.patch[2].order);  // its position, whatever the one before says
  EXPECT_EQ(3, p.patch[3].order);  // a non-integer order is the position too
  // Bytes are stored in the order the hex is written, with no endian swap.
  EXPECT_EQ((std::vector<uint8_t>{0x22, 0x33}), p.patch[0].replace);
  EXPECT_EQ(0x80010000, p.patch[0].address);
  // Conditions in option-id order; the first is also when_option/when_value.
  EXPECT_EQ((ModConditions{{"b", "true"}, {"n", "3"}}), p.patch[1].conditions);
  // The single-pair fields repeat the first sorted condition, b, although the manifest names n
  // first.
  EXPECT_EQ("b", p.patch[1].when_option);
  EXPECT_EQ("true", p.patch[1].when_value);
  const ModPatch& sparse = p.patch[2];
  // Guards the indexing of fields[0] and fields[1] below.
  ASSERT_EQ(2u, sparse.fields.size());
  // Fields keep their written order: offset 1 comes first even though the literal after it sits at
  // byte 0. Together they fill the 3-byte guard, AA on byte 0 and the u16le on bytes 1-2.
  EXPECT_EQ(1, sparse.fields[0].offset);
  EXPECT_EQ("n", sparse.fields[0].option);
  EXPECT_EQ(ModValueEncoding::kU16le, sparse.fields[0].encoding);
  EXPECT_EQ(5, sparse.fields[0].addend);
  EXPECT_EQ((std::vector<uint8_t>{0xAA}), sparse.fields[1].replace);
  // Presence has its own flag, so a condition comparing with 0 can be told from no condition.
  EXPECT_TRUE(sparse.has_when_integer);
  EXPECT_EQ(ModIntegerPredicateOp::kLe, sparse.when_integer_op);
  EXPECT_EQ(9, sparse.when_integer_value);
  EXPECT_EQ("w", p.patch[3].replace_from_option);
  EXPECT_EQ(2, p.patch[3].replace_from_offset);
  // The bytes depend on the value chosen for w, so the literal replacement stays empty and the
  // option and offset describe the change instead.
  EXPECT_TRUE(p.patch[3].replace.empty());
}

}  // namespace
