// PS-X EXE reading: a real executable from the MIPS fixture kit, each header
// field damaged in turn, and the size and BSS edges.
#include <gtest/gtest.h>

#include <cstring>

#include "config/ps1_exe_parser.h"
#include "tests/config/config_test_util.h"
#include "tests/support/elf32.h"

namespace {

using namespace Kestrom;
using config_test::ExeSpec;
using config_test::make_exe;
using config_test::put_le32;

// gtest's ASSERT macros cannot be used in a function that returns a value, so a failed read is
// only recorded and the vector is still returned. A caller that subtracts the 2048-byte header
// from the size must check the size first.
std::vector<uint8_t> fixture_exe() {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(kestrom_read_file(kestrom_fixture_path("kit_sum", "exe"), &bytes));
  return bytes;
}

TEST(PS1Exe, FixtureKitExecutableParses) {
  Elf32Image elf;
  std::string why;
  // The ELF built from the same fixture supplies the expected entry, gp and BSS values, so the
  // test holds no copies of them that a rebuilt kit would make wrong.
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("kit_sum", "elf"), &elf, &why)) << why;
  const std::vector<uint8_t> bytes = fixture_exe();
  // Starting with leftover text shows that a parse without complaints clears the error string.
  std::string error = "stale";
  const auto exe = PS1ExeParser::parse_file(kestrom_fixture_path("kit_sum", "exe"), error);
  ASSERT_TRUE(exe.has_value()) << error;
  EXPECT_EQ("", error);
  EXPECT_EQ(elf.entry, exe->header.entry_pc);
  EXPECT_EQ(elf.symbol("_gp"), exe->header.initial_gp);
  EXPECT_EQ(0x80010000u, exe->header.load_address);
  // The payload starts right after the 2048-byte header, and the header's size field counts the
  // payload alone.
  EXPECT_EQ(bytes.size() - 2048, exe->header.text_size);
  EXPECT_EQ(elf.symbol("__bss_start"), exe->header.bss_start);
  EXPECT_EQ(elf.symbol("_end") - elf.symbol("__bss_start"), exe->header.bss_size);
  EXPECT_EQ(0x801FFF00u, exe->header.word_30);
  EXPECT_EQ(0x801FFF00u, exe->header.stack_base);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2048, bytes.end()), exe->payload);
  // The raw copy keeps the header bytes exactly as they stand in the file, apart from the decoded
  // fields.
  EXPECT_EQ(0, std::memcmp(exe->header.raw, bytes.data(), 2048));

  std::string again;
  const auto from_buffer = PS1ExeParser::parse_buffer(bytes, again);
  ASSERT_TRUE(from_buffer.has_value()) << again;
  EXPECT_EQ(exe->payload, from_buffer->payload);
}

// One way to break a good executable. The parses flag is separate from message because a non-empty
// message can also be a warning on a file that is accepted.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  bool parses;
  std::string message;
};

// Each header field of the fixture executable damaged in turn.
TEST(PS1Exe, DamagedFixtureHeaderGivesEachMessage) {
  const std::vector<uint8_t> good = fixture_exe();
  // The guard must come before the subtraction below, since an empty or short fixture would wrap
  // it to a huge size.
  ASSERT_GE(good.size(), 4096u);
  const uint32_t size = static_cast<uint32_t>(good.size() - 2048);
  char buf[160];
  // The texts are built at run time because they depend on the fixture's size. Here the load
  // address is chosen so that the region ends 4 bytes past RAM: a payload of 0x800 bytes would
  // load at 0x801FF804 and end at 0x80200004.
  snprintf(buf, sizeof buf, "Load region overflows RAM: 0x%08X-0x80200004 (beyond 0x80200000)",
           0x80200004u - size);
  const std::string overflow = buf;
  snprintf(buf, sizeof buf, "File size mismatch: header specifies %u bytes total (2048 + %u), got %u",
           2048 + size - 4, size - 4, 2048 + size);
  const std::string mismatch = buf;
  snprintf(buf, sizeof buf,
           "Warning: Entry point 0x80000000 is outside loaded range [0x80010000, 0x%08X). This may "
           "indicate overlay-based loading.",
           0x80010000u + size);
  const std::string warning = buf;
  snprintf(buf, sizeof buf,
           "BSS section [0x80010000, 0x80010010) overlaps non-zero code/data [0x80010000, 0x%08X)",
           0x80010000u + size);
  const std::string overlap = buf;
  // The BSS starts 16 bytes below the code and is 0x20 long, so it ends at 0x8000FFF0 + 0x20 =
  // 0x80010010, inside the payload.
  snprintf(buf, sizeof buf,
           "BSS section [0x8000FFF0, 0x80010010) begins before code [0x80010000, 0x%08X)",
           0x80010000u + size);
  const std::string before = buf;

  // Some rows break several rules at once, so the expected text also fixes the order of the
  // checks. A size of 0x200004 would run past RAM and disagree with the file length too, yet the
  // size message is the one reported. In the NUL row the printed text stops at the NUL, which
  // leaves 'PS'.
  const Damage cases[] = {
      {"magic", [](auto& b) { b[7] = 'F'; }, false,
       "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
      {"magic with NUL", [](auto& b) { std::memcpy(b.data(), "PS\0X EXE", 8); }, false,
       "Invalid magic identifier. Expected 'PS-X EXE', got 'PS'"},
      {"load zero", [](auto& b) { put_le32(b, 0x18, 0); }, false,
       "Invalid load address 0x00000000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"load KSEG1", [](auto& b) { put_le32(b, 0x18, 0xA0010000u); }, false,
       "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"size zero", [](auto& b) { put_le32(b, 0x1C, 0); }, false, "Invalid file size: 0 bytes"},
      {"size above RAM", [](auto& b) { put_le32(b, 0x1C, 0x200004); }, false,
       "Suspicious file size: 2097156 bytes (> 2MB). PS1 only has 2MB RAM"},
      {"load region past RAM", [size](auto& b) { put_le32(b, 0x18, 0x80200004u - size); }, false,
       overflow},
      {"entry KSEG1", [](auto& b) { put_le32(b, 0x10, 0xA0010000u); }, false,
       "Invalid entry point 0xA0010000. Must be in KSEG0"},
      {"entry outside payload", [](auto& b) { put_le32(b, 0x10, 0x80000000u); }, true, warning},
      {"size field short", [size](auto& b) { put_le32(b, 0x1C, size - 4); }, false, mismatch},
      {"file one byte long", [](auto& b) { b.push_back(0); }, false,
       "File size mismatch: header specifies " + std::to_string(2048 + size) + " bytes total (2048 + " +
           std::to_string(size) + "), got " + std::to_string(2049 + size)},
      {"bss over code", [](auto& b) { put_le32(b, 0x28, 0x80010000u); put_le32(b, 0x2C, 16); }, false,
       overlap},
      {"bss before code", [](auto& b) { put_le32(b, 0x28, 0x8000FFF0u); put_le32(b, 0x2C, 0x20); },
       false, before},
  };
  TempDir dir;
  for (const Damage& d : cases) {
    // Each row starts from an undamaged copy, so damage does not add up from row to row.
    std::vector<uint8_t> bytes = good;
    d.apply(bytes);
    std::string error = "stale";
    EXPECT_EQ(d.parses, PS1ExeParser::parse_buffer(bytes, error).has_value()) << d.name;
    EXPECT_EQ(d.message, error) << d.name;
    // The file reader reports the same.
    const std::string path = dir.file("damaged.exe");
    kestrom_write_file(path, bytes);
    std::string file_error = "stale";
    EXPECT_EQ(d.parses, PS1ExeParser::parse_file(path, file_error).has_value()) << d.name;
    EXPECT_EQ(d.message, file_error) << d.name;
  }
}

TEST(PS1Exe, TruncatedFilesAndBuffers) {
  TempDir dir;
  // The default spec has a 4-byte payload, so the file has 2048 + 4 = 2052 bytes, which is also
  // the smallest size accepted. Dropping one byte falls just below it.
  std::vector<uint8_t> bytes = make_exe(ExeSpec{});
  ASSERT_EQ(2052u, bytes.size());
  bytes.pop_back();
  kestrom_write_file(dir.file("short.exe"), bytes);
  std::string error;
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("short.exe"), error));
  EXPECT_EQ("File too small: 2051 bytes (minimum 2052 bytes)", error);
  // The same shortage is worded "Buffer" here and "File" in parse_file, so each entry point has
  // its own size check.
  EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error));
  EXPECT_EQ("Buffer too small: 2051 bytes (minimum 2052 bytes)", error);
  EXPECT_FALSE(PS1ExeParser::parse_buffer({}, error));
  EXPECT_EQ("Buffer too small: 0 bytes (minimum 2052 bytes)", error);
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("absent.exe"), error));
  EXPECT_EQ("Failed to open file: " + dir.file("absent.exe"), error);
}

TEST(PS1Exe, SmallestExecutableAndPhysicalLoadAddress) {
  ExeSpec spec;
  // Load and entry are given as physical addresses and come back in KSEG0, with 0x80000000 added,
  // so the check that demands KSEG0 sees the lifted values.
  spec.load = 0x00010000u;
  spec.entry = 0x00010000u;
  spec.payload = {1, 2, 3, 4};
  std::string error;
  const auto exe = PS1ExeParser::parse_buffer(make_exe(spec), error);
  ASSERT_TRUE(exe) << error;
  EXPECT_EQ("", error);
  EXPECT_EQ(0x80010000u, exe->header.load_address);
  EXPECT_EQ(0x80010000u, exe->header.entry_pc);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), exe->payload);
  // Normalisation covers 0x14, 0x28, 0x30, 0x34, 0x38 and leaves the size, 0 and large values alone.
  spec.gp = 0x1FFFFF;
  // 0x200000 is the first value past 2 MB and stays as it is, while 0x1FFFFF, used for gp, is the
  // last one lifted. At the low end 1 is lifted and 0 is not, so an unset field still reads 0.
  spec.word_30 = 0x200000;
  spec.word_34 = 1;
  spec.stack = 0x001FFF00u;
  const auto norm = PS1ExeParser::parse_buffer(make_exe(spec), error);
  ASSERT_TRUE(norm) << error;
  EXPECT_EQ(0x801FFFFFu, norm->header.initial_gp);
  EXPECT_EQ(0x00200000u, norm->header.word_30);
  EXPECT_EQ(0x80000001u, norm->header.word_34);
  EXPECT_EQ(0x801FFF00u, norm->header.stack_base);
  EXPECT_EQ(0u, norm->header.bss_start);
  EXPECT_EQ(4u, norm->header.text_size);
}

TEST(PS1Exe, LoadRegionEndsExactlyAtRamEnd) {
  ExeSpec spec;
  // With the load address 0x80010000, 0x1F0000 bytes end exactly at 0x80200000, which is allowed
  // because the end is exclusive. The next step of 4 bytes is refused.
  spec.payload.assign(0x1F0000, 0);
  std::string error;
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(spec), error)) << error;
  spec.payload.resize(0x1F0004);
  EXPECT_FALSE(PS1ExeParser::parse_buffer(make_exe(spec), error));
  EXPECT_EQ("Load region overflows RAM: 0x80010000-0x80200004 (beyond 0x80200000)", error);
}

TEST(PS1Exe, BssInsidePayloadMustBeZero) {
  ExeSpec spec;
  spec.payload.assign(64, 0x11);
  // The payload covers 0x80010000 to 0x80010040, and its last 16 bytes, from 0x80010030, are
  // zeroed. The BSS starts there and runs on past the payload, so only the shared part has to be
  // zero.
  std::fill(spec.payload.end() - 16, spec.payload.end(), 0);
  spec.bss_start = 0x80010030u;
  spec.bss_size = 0x100;
  std::string error;
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(spec), error)) << error;
  // Byte 50 is at 0x80010032, inside the shared part, so a single non-zero byte is enough for a
  // refusal.
  spec.payload[50] = 1;
  EXPECT_FALSE(PS1ExeParser::parse_buffer(make_exe(spec), error));
  EXPECT_EQ("BSS section [0x80010030, 0x80010130) overlaps non-zero code/data [0x80010000, 0x80010040)",
            error);
  // A BSS of size 0, or one starting at the payload's end, is not checked.
  spec.bss_size = 0;
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(spec), error)) << error;
  spec.bss_size = 4;
  spec.bss_start = 0x80010040u;
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(spec), error)) << error;
}

TEST(PS1Exe, ValidateChecksPayloadSize) {
  std::string error;
  auto exe = PS1ExeParser::parse_buffer(make_exe(ExeSpec{}), error);
  ASSERT_TRUE(exe);
  // Parsing already ties the payload to the header, so the mismatch has to be made afterwards;
  // validate must notice it on an object changed by hand.
  exe->payload.resize(8);
  EXPECT_FALSE(exe->validate(error));
  EXPECT_EQ("Code data size mismatch: header specifies 4 bytes, got 8", error);
}

// A file far larger than RAM is refused from its header and size alone.
TEST(PS1Exe, HugeFileRefusedWithoutReadingIt) {
  TempDir dir;
  const std::string path = dir.file("huge.exe");
  kestrom_write_file(path, make_exe(ExeSpec{}));
  // The size is 2 to the power of 32, which would become 0 in a 32-bit variable. The message below
  // therefore also shows that the length is kept in a wider type.
  std::filesystem::resize_file(path, 1ull << 32);  // sparse
  std::string error;
  EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
  EXPECT_EQ("File size mismatch: header specifies 2052 bytes total (2048 + 4), got 4294967296", error);
}

TEST(PS1Exe, StaticAnalysisBound) {
  ExeSpec spec;
  // The entry lies 0x10 bytes into the payload, so the bound of 0x8 in the last row cuts it off.
  spec.entry = 0x80010010u;
  spec.payload.assign(0x12344, 0);
  std::string error;
  const auto parsed = PS1ExeParser::parse_buffer(make_exe(spec), error);
  ASSERT_TRUE(parsed) << error;

  struct Case {
    uint32_t text_size;
    bool ok;
    size_t payload_after;
    const char* message;
  };
  // The payload is 0x12344 bytes, which rounds up to 0x13000 in 4 KiB pages. That value is
  // accepted without changing anything, while 0x14000 is refused. A smaller bound must be
  // page-aligned: 0x12000 really cuts the payload, 0x12100 does not pass. Adding 0xFFFFFFFC to the
  // load address would wrap in 32 bits to 0x8000FFFC, yet it must still count as past RAM.
  const Case cases[] = {
      {0x13000, true, 0x12344, ""},
      {0x12344, true, 0x12344, ""},
      {0x12000, true, 0x12000, ""},
      {0, false, 0x12344, "game.text_size must be nonzero"},
      {0x12346, false, 0x12344, "game.text_size 0x12346 is not instruction-aligned"},
      {0x14000, false, 0x12344,
       "game.text_size 0x14000 exceeds PS-X EXE size 0x12344 and is not its canonical page-rounded "
       "reservation"},
      {0x12100, false, 0x12344, "truncated game.text_size 0x12100 must be 4 KiB page-aligned"},
      {0x1F0004, false, 0x12344, "game.text_size 0x1F0004 extends past PS1 RAM"},
      {0xFFFFFFFC, false, 0x12344, "game.text_size 0xFFFFFFFC extends past PS1 RAM"},
      {0x8, false, 0x12344, "game.text_size 0x8 excludes entry_pc 0x80010010"},
  };
  for (const Case& c : cases) {
    // The call may shorten the executable, so each row works on its own copy.
    PS1Executable exe = *parsed;
    std::string msg = "stale";
    EXPECT_EQ(c.ok, apply_static_analysis_bound(exe, c.text_size, msg)) << std::hex << c.text_size;
    if (!c.ok) {
      EXPECT_EQ(c.message, msg);
    }
    // Payload and header size must change together or not at all: a refused bound leaves both at
    // 0x12344.
    EXPECT_EQ(c.payload_after, exe.payload.size()) << std::hex << c.text_size;
    EXPECT_EQ(c.payload_after, exe.header.text_size) << std::hex << c.text_size;
  }
  PS1Executable odd = *parsed;
  // The payload is now 4 bytes longer than its header says. Even the bound 0x12000, accepted
  // above, is refused, because the two sizes must agree before anything is cut.
  odd.payload.resize(0x12348);
  EXPECT_FALSE(apply_static_analysis_bound(odd, 0x12000, error));
  EXPECT_EQ("cannot apply analysis bound: EXE payload is 74568 bytes, header is 74564", error);
}

}  // namespace
