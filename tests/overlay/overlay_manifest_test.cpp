// Range manifests and shard file names: which texts a shard is accepted with
// and what the reader makes of them. The grammar's limits are pushed from
// both sides (line lengths, range counts, field widths, bytes outside
// ASCII); this target also runs under AddressSanitizer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/overlay_manifest.h"
#include "tests/support/fixtures.h"

namespace {

// Owns the array parse_manifest returns and releases it with free. Hand it on by pointer: a copy
// would free the same array twice.
struct Parsed {
  ManifestFunction* funcs = nullptr;
  int count = 0;
  uint64_t pair_id = 0;
  int pair_present = 0;
  int provenance = 0;
  ~Parsed() { std::free(funcs); }
};

void parse_text(const TempDir& dir, const std::string& text, Parsed* out) {
  const std::string path = dir.file("shard.ranges");
  // A failed ASSERT leaves only this helper, not the calling test. The caller then goes on with
  // funcs still null, so it has to check funcs before using it.
  ASSERT_TRUE(kestrom_write_file(path, text));
  out->funcs = parse_manifest(path.c_str(), &out->count, &out->pair_id, &out->pair_present, &out->provenance);
}

// n ranges of 16 bytes each, back to back from 0x80010000.
std::string ranges(int n) {
  std::string s;
  char line[40];
  for (int i = 0; i < n; i++) {
    // The length field is hexadecimal, so 10 means 16 bytes and the ranges touch without
    // overlapping: ranges(3) ends with R 80010020 10.
    std::snprintf(line, sizeof line, "R %08X 10\n", 0x80010000u + 16u * (uint32_t)i);
    s += line;
  }
  return s;
}

// A function line padded with spaces to width characters.
std::string padded(std::string line, size_t width) {
  // The 19 characters of a plain F line get 109 spaces to reach 128. A line longer than width
  // would be cut instead.
  line.resize(width, ' ');
  return line;
}

struct ManifestCase {
  const char* name;
  std::string text;
  bool accepted;
  int count;       // when accepted
  int provenance;  // when accepted
};

// A valid function on two lines. Cases add a single oddity before or after it, so that a refusal
// can be traced to that oddity, and the line numbers expected further down count on its two lines.
const std::string kFn = "F 80010000 12345678\nR 80010000 10\n";

std::vector<ManifestCase> manifest_cases() {
  // Exactly 100 characters, which puts the CR of the two long-line cases at index 100. With the CR
  // and 58 more characters the line has 159 and is accepted; one more makes 160 and it is refused.
  // The limit of 159 thus counts the whole line, while the limit of 128 counts only the text
  // before a CR.
  const std::string comment100 = "#" + std::string(99, 'c');
  // Provenance is 0 without a header, 1 for hosted-v1, 2 for orphan-v1, and -1 for a header that
  // is unknown, repeated or has a trailing space. A bad header does not refuse the manifest,
  // unlike a fault in an F, R or P line. The text with the NUL byte is built with an explicit
  // length of 6, since the string would otherwise end at the NUL.
  return {
      {"one function", kFn, true, 1, 0},
      {"no trailing newline", "F 80010000 12345678\nR 80010000 10", true, 1, 0},
      {"only a header and comments", "# kestrom overlay provenance hosted-v1\n# nothing else\n", false, 0, 0},
      {"empty file", "", false, 0, 0},
      {"range of length 0", "F 80010000 0\nR 80010000 0\n", false, 0, 0},
      {"sixteen ranges", "F 80010000 0\n" + ranges(16), true, 1, 0},
      {"seventeen ranges", "F 80010000 0\n" + ranges(17), false, 0, 0},
      {"range before any function", "R 80020000 4\n" + kFn, true, 1, 0},
      {"line of 128 characters before its CR", padded("F 80010000 12345678", 128) + "\r\nR 80010000 10\n", true, 1, 0},
      {"line of 129 characters before its CR", padded("F 80010000 12345678", 129) + "\r\nR 80010000 10\n", false, 0, 0},
      {"line of 128 characters without CR", padded("F 80010000 12345678", 128) + "\nR 80010000 10\n", true, 1, 0},
      {"line of 159 characters, CR at 100", comment100 + "\r" + std::string(58, 'x') + "\n" + kFn, true, 1, 0},
      {"line of 160 characters, CR at 100", comment100 + "\r" + std::string(59, 'x') + "\n" + kFn, false, 0, 0},
      {"same function in KSEG0 and physical form",
       "F 00010000 0\nR 80010000 4\nF 80010000 0\nR 80010000 4\n", false, 0, 0},
      {"physical function address, distinct functions",
       "F 00010000 0\nR 80010000 4\nF 80020000 0\nR 80020000 4\n", true, 2, 0},
      {"two P lines", "P 1\nP 1\n" + kFn, false, 0, 0},
      {"P with 16 digits", "P 0123456789ABCDEF\n" + kFn, true, 1, 0},
      {"P with 17 digits", "P 0123456789ABCDEF0\n" + kFn, false, 0, 0},
      {"hosted provenance", "# kestrom overlay provenance hosted-v1\n" + kFn, true, 1, 1},
      {"orphan provenance with CRLF", "# kestrom overlay provenance orphan-v1\r\n" + kFn, true, 1, 2},
      {"provenance with a trailing space", "# kestrom overlay provenance hosted-v1 \n" + kFn, true, 1, -1},
      {"unknown provenance", "# kestrom overlay provenance hosted-v2\n" + kFn, true, 1, -1},
      {"second provenance header",
       "# kestrom overlay provenance hosted-v1\n# kestrom overlay provenance hosted-v1\n" + kFn, true, 1, -1},
      {"function without CRC", "F 80010000\nR 80010000 10\n", false, 0, 0},
      {"hex field with a bad digit", "F 8001000G 0\nR 80010000 10\n", false, 0, 0},
      {"hex field of nine digits", "F 080010000 0\nR 80010000 10\n", false, 0, 0},
      {"text after the last field", "F 80010000 0 1\nR 80010000 10\n", false, 0, 0},
      {"key letter run into text", "Fx 80020000 0\n" + kFn, true, 1, 0},
      {"other separators and leading space", " \tF\t80010000\v12345678\f\n  R 80010000   10  \r\n", true, 1, 0},
      {"NUL byte in a comment", std::string("# a\0b\n", 6) + kFn, false, 0, 0},
      {"byte 0x80 in a comment", "# caf\x80\n" + kFn, false, 0, 0},
      {"entry outside its ranges", "F 80010000 0\nR 80020000 4\n", false, 0, 0},
      {"range past the end of RAM", "F 801FFFFC 0\nR 801FFFFC 8\n", false, 0, 0},
      {"range start above RAM", "F 80010000 0\nR 80010000 4\nF 80020000 0\nR 80020000 4\nR 80400000 4\n", false, 0, 0},
  };
}

class ManifestTable : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTable, AcceptedOrRefused) {
  const ManifestCase& c = GetParam();
  TempDir dir;
  Parsed p;
  parse_text(dir, c.text, &p);
  // A refusal covers the whole manifest: functions listed before the fault are not handed out, as
  // in the last row, where two good functions precede a range above RAM.
  if (!c.accepted) {
    EXPECT_EQ(p.funcs, nullptr);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.provenance, 0);
    return;
  }
  ASSERT_NE(p.funcs, nullptr);
  EXPECT_EQ(p.count, c.count);
  EXPECT_EQ(p.provenance, c.provenance);
}

INSTANTIATE_TEST_SUITE_P(Texts, ManifestTable, ::testing::ValuesIn(manifest_cases()),
                         [](const ::testing::TestParamInfo<ManifestCase>& info) {
                           std::string n;
                           // googletest accepts only letters, digits and underscores in these
                           // names, and they must be unique. "range of length 0" becomes
                           // range_of_length_0, so two case names must not differ in punctuation
                           // alone.
                           for (const char* s = info.param.name; *s; s++)
                             n += std::isalnum((unsigned char)*s) ? *s : '_';
                           return n;
                         });

TEST(Manifest, FunctionsKeepAddressCrcAndRangesInLineOrder) {
  TempDir dir;
  Parsed p;
  parse_text(dir,
             "P 0123456789ABCDEF\n"
             "F 00010000 DEADBEEF\nR 80010008 8\nR 80010000 8\n"
             "F a0020000 1\nR 80020000 40\n",
             &p);
  ASSERT_NE(p.funcs, nullptr);
  ASSERT_EQ(p.count, 2);
  EXPECT_EQ(p.pair_present, 1);
  EXPECT_EQ(p.pair_id, 0x0123456789ABCDEFull);
  // The F line gives the physical address 00010000. The second function's KSEG1 address a0020000
  // is likewise expected as 0x80020000 below.
  EXPECT_EQ(p.funcs[0].address, 0x80010000u) << "stored in KSEG0 form";
  EXPECT_EQ(p.funcs[0].crc, 0xDEADBEEFu);
  EXPECT_EQ(p.funcs[0].valid, 1u);
  ASSERT_EQ(p.funcs[0].range_count, 2u);
  // Ranges stay in the order of their lines and are not sorted by address: 80010008 was listed
  // first and comes first.
  EXPECT_EQ(p.funcs[0].range_start[0], 0x80010008u);
  EXPECT_EQ(p.funcs[0].range_len[0], 8u);
  EXPECT_EQ(p.funcs[0].range_start[1], 0x80010000u);
  EXPECT_EQ(p.funcs[1].address, 0x80020000u);
  EXPECT_EQ(p.funcs[1].range_len[0], 0x40u);
}

TEST(Manifest, SixteenRangesAreAllKept) {
  TempDir dir;
  Parsed p;
  parse_text(dir, "F 80010000 0\n" + ranges(16), &p);
  ASSERT_NE(p.funcs, nullptr);
  ASSERT_EQ(p.funcs[0].range_count, 16u);
  // The last of sixteen ranges starts at 0x80010000 + 15 * 16. Sixteen is the most a function may
  // have; the table above has seventeen refused.
  EXPECT_EQ(p.funcs[0].range_start[15], 0x800100F0u);
}

TEST(Manifest, ManyFunctionsGrowTheArray) {
  // More functions than the first allocation holds, each with its own word.
  std::string text;
  char line[64];
  for (uint32_t i = 0; i < 3000; i++) {
    // The index doubles as the CRC, so a function lost or moved while the array grows would show
    // in the last element.
    std::snprintf(line, sizeof line, "F %08X %X\nR %08X 4\n", 0x80010000u + 4 * i, i, 0x80010000u + 4 * i);
    text += line;
  }
  TempDir dir;
  Parsed p;
  parse_text(dir, text, &p);
  ASSERT_NE(p.funcs, nullptr);
  ASSERT_EQ(p.count, 3000);
  // 0x80010000 + 4 * 2999, where 4 * 2999 is 0x2EDC.
  EXPECT_EQ(p.funcs[2999].address, 0x80012EDCu);
  EXPECT_EQ(p.funcs[2999].crc, 2999u);
}

TEST(Manifest, WhatIsNotARegularFileGivesNull) {
  TempDir dir;
  // Starts at a value other than 0, so the check below proves that the count is written on failure
  // too.
  int count = 7;
  EXPECT_EQ(parse_manifest(dir.file("absent.ranges").c_str(), &count, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(parse_manifest(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_EQ(mkdir(dir.file("folder.ranges").c_str(), 0755), 0);
  // A directory exists under that name, so a test for existence alone would not be enough to turn
  // it away.
  EXPECT_EQ(parse_manifest(dir.file("folder.ranges").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  // A FIFO has no writer here: opening it to read must not wait for one.
  ASSERT_EQ(mkfifo(dir.file("fifo.ranges").c_str(), 0644), 0);
  EXPECT_EQ(parse_manifest(dir.file("fifo.ranges").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
}

// ---- structural check ------------------------------------------------------------

ManifestFunction fn(uint32_t address, std::initializer_list<std::pair<uint32_t, uint32_t>> rs) {
  ManifestFunction f{};
  f.address = address;
  f.valid = 1;
  for (const auto& r : rs) {
    // range_count serves as the index and starts at 0 because f is zeroed. The list must fit the
    // range arrays, as nothing here checks its length.
    f.range_start[f.range_count] = r.first;
    f.range_len[f.range_count] = r.second;
    f.range_count++;
  }
  return f;
}

TEST(ManifestStructure, Rules) {
  struct Case {
    const char* what;
    ManifestFunction f;
    int valid;
  };
  // The same function as in the "one word" case, so the cleared flag is the one thing that can
  // make it invalid.
  ManifestFunction invalid_flag = fn(0x80010000u, {{0x80010000u, 4}});
  invalid_flag.valid = 0;
  // Addresses must already be in KSEG0 form here, which is why the physical address fails although
  // the reader accepts one and converts it. Range ends are exclusive: 0x80010000 plus 0x10 does
  // not contain 0x80010010, and a range ending at 0x80010008 may be followed by one starting
  // there. RAM ends at 0x80200000, which 0x801FFFFC + 4 just reaches and 0x801FFFF0 + 0x20 passes.
  const Case cases[] = {
      {"one word", fn(0x80010000u, {{0x80010000u, 4}}), 1},
      {"entry in the second range", fn(0x80020000u, {{0x80010000u, 8}, {0x80020000u, 8}}), 1},
      {"valid flag clear", invalid_flag, 0},
      {"no range", fn(0x80010000u, {}), 0},
      {"physical address", fn(0x00010000u, {{0x80010000u, 4}}), 0},
      {"unaligned address", fn(0x80010002u, {{0x80010000u, 8}}), 0},
      {"address above RAM", fn(0x80200000u, {{0x80010000u, 4}}), 0},
      {"KSEG1 range", fn(0x80010000u, {{0xA0010000u, 4}, {0x80010000u, 4}}), 0},
      {"length 2", fn(0x80010000u, {{0x80010000u, 2}}), 0},
      {"length 6", fn(0x80010000u, {{0x80010000u, 6}}), 0},
      {"unaligned start", fn(0x80010004u, {{0x80010002u, 8}}), 0},
      {"overlapping ranges", fn(0x80010000u, {{0x80010000u, 8}, {0x80010004u, 8}}), 0},
      {"adjacent ranges", fn(0x80010000u, {{0x80010000u, 8}, {0x80010008u, 8}}), 1},
      {"entry after the range", fn(0x80010010u, {{0x80010000u, 0x10}}), 0},
      {"last word of RAM", fn(0x801FFFFCu, {{0x801FFFFCu, 4}}), 1},
      {"range past the end of RAM", fn(0x801FFFF0u, {{0x801FFFF0u, 0x20}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(man_structurally_valid(c.f), c.valid) << c.what;
}

// ---- file names ------------------------------------------------------------------

TEST(ShardFileName, Grammar) {
  struct Case {
    const char* name;
    int ok;
    uint32_t region;
    uint32_t hash;
  };
  // A name is two fields of eight hex digits joined by an underscore, perhaps a third such field,
  // and then .so in lower case. Digits may be of either case. The third field must be well formed,
  // as 0000000g shows, but its value is not handed back.
  const Case cases[] = {
      {"80010000_0badf00d.so", 1, 0x80010000u, 0x0badf00du},
      {"8001a000_0BADF00D_0000000f.so", 1, 0x8001A000u, 0x0BADF00Du},
      {"80010000_0badf00d.SO", 0, 0, 0},
      {"80010000_0badf00d.dll", 0, 0, 0},
      {"80010000_0badf00d_0000000g.so", 0, 0, 0},
      {"8001000_0badf00d.so", 0, 0, 0},
      {"80010000-0badf00d.so", 0, 0, 0},
      {"80010000_0badf00d-0000000f.so", 0, 0, 0},
      {"80010000_0badf0zd.so", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t region = 0, hash = 0;
    EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &hash), c.ok) << c.name;
    // The outputs are compared only for accepted names; for a refused one the test says nothing
    // about what they hold.
    if (c.ok) {
      EXPECT_EQ(region, c.region) << c.name;
      EXPECT_EQ(hash, c.hash) << c.name;
    }
  }
  // A caller that only wants to know whether the name is valid may pass null for both outputs.
  EXPECT_EQ(psx_overlay_cache_name_parse("80010000_0badf00d.so", nullptr, nullptr), 1);
}

}  // namespace

namespace {

// n functions of one word each from 0x80010000, one F and one R line each.
std::string functions(int n) {
  std::string s;
  char line[64];
  for (int i = 0; i < n; i++) {
    const uint32_t a = 0x80010000u + 4u * (uint32_t)i;
    // Two lines per function, so function k, counted from 1, has its F line at 2k - 1; the refusal
    // for too many functions is located that way.
    std::snprintf(line, sizeof line, "F %08X 0\nR %08X 4\n", a, a);
    s += line;
  }
  return s;
}

// A refused manifest says which file and why in one line; reading stops at
// the first fault, so what follows it (here a byte outside ASCII) is never
// read.
TEST(ManifestRefusal, TheReasonNamesTheFileAndTheFirstFault) {
  TempDir dir;
  const std::string path = dir.file("shard.ranges");
  const std::string head = "manifest " + path + " refused: ";
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"the function after the most a shard can have loaded", functions(32769) + "\xff\n",
       head + "line 65537: more functions than a shard can have loaded; it is not read further"},
      {"a long line", kFn + std::string(160, 'x') + "\n\xff\n",
       head + "line 3: a line longer than 159 characters; it is not read further"},
      {"a byte outside ASCII", kFn + "# caf\xc3\xa9\n", head + "line 3: a line with a byte outside ASCII or more "
                                                             "than 128 characters; it is not read further"},
      {"a range of length 0", "F 80010000 0\nR 80010000 0\n",
       head + "line 2: an R line of length 0; it is not read further"},
      {"a bad F line", "F 80010000\n", head + "line 1: an F line without an address and a CRC of up to 8 hex digits "
                                                "each; it is not read further"},
      {"no function", "# nothing\n", head + "it lists no function"},
      {"the entry outside its ranges", "F 80010010 0\nR 80010000 4\n",
       head + "a function whose ranges are not all in RAM or miss its entry, or a repeated address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kestrom_write_file(path, c.text));
    // Both starting values differ from any expected result, so the checks below prove that a
    // refusal writes the reason and the count.
    char why[512] = "unchanged";
    int count = -1;
    ManifestFunction* funcs = parse_manifest(path.c_str(), &count, nullptr, nullptr, nullptr, why, sizeof why);
    EXPECT_EQ(funcs, nullptr);
    // Does nothing when the manifest was refused as expected; it matters only if the check above
    // has failed.
    std::free(funcs);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(std::string(why), c.why);
  }
  // The most functions a shard can have loaded are still read.
  ASSERT_TRUE(kestrom_write_file(path, functions(32768)));
  char why[512] = "";
  int count = 0;
  ManifestFunction* funcs = parse_manifest(path.c_str(), &count, nullptr, nullptr, nullptr, why, sizeof why);
  // Should this fail, the reason the reader gave is printed with it.
  EXPECT_NE(funcs, nullptr) << why;
  EXPECT_EQ(count, 32768);
  std::free(funcs);
}

// Lines that are not functions cannot make the reading endless either.
TEST(ManifestRefusal, ReadingStopsAfterTheMostLinesAManifestCanNeed) {
  TempDir dir;
  const std::string path = dir.file("shard.ranges");
  // A function takes one F line and at most sixteen R lines, so 32768 functions need up to 557056
  // lines; with the two extra the limit is 557058.
  const long most = 32768L * 17 + 2;
  std::string text = kFn;
  while ((long)std::count(text.begin(), text.end(), '\n') <= most) text += "#\n";
  ASSERT_TRUE(kestrom_write_file(path, text));
  char why[512] = "";
  ManifestFunction* funcs = parse_manifest(path.c_str(), nullptr, nullptr, nullptr, nullptr, why, sizeof why);
  EXPECT_EQ(funcs, nullptr);
  std::free(funcs);
  // The comment lines are valid in themselves, so the refusal must come from their number alone,
  // at the first line past the limit, 557059.
  EXPECT_EQ(std::string(why), "manifest " + path + " refused: line " + std::to_string(most + 1) +
                                  ": more lines than a manifest of the most functions can have; it is not read "
                                  "further");
}

}  // namespace
