// The ROM patch engine. BPS patches come from the small encoder below, which
// writes numbers and footers as the format defines them; CRCs of fixtures
// come from zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ips_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The two arguments must be different vectors, because insert may not take its range from the
// vector it grows.
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// An IPS record: 3-byte offset, 2-byte size, data.
Bytes ips_record(uint32_t offset, const Bytes& data) {
  // Both numbers are written high byte first: offset 0x9000 becomes 00 90 00. The data must hold 1
  // to 65535 bytes, since a size of 0 marks a run and higher bits are lost.
  Bytes r = {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), uint8_t(data.size() >> 8),
             uint8_t(data.size())};
  append(r, data);
  return r;
}

// A size of 0 where a record has its data size marks a run; a 2-byte length and the byte to repeat
// follow. Offset 2, length 3, fill 0x77 gives 00 00 02 00 00 00 03 77.
Bytes ips_run(uint32_t offset, uint16_t length, uint8_t fill) {
  return {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 0, uint8_t(length >> 8),
          uint8_t(length), fill};
}

struct Result {
  bool ok = false;
  Bytes data;
};

// Applies a patch and checks the contract of the outputs as well: on success the caller owns the
// buffer and releases it with free, on failure neither output is written. The 1 and 12345 are
// markers for that check, and the address is not read through.
Result patch_with(const Bytes& source, const Bytes& patch) {
  uint8_t* out = reinterpret_cast<uint8_t*>(1);  // must stay untouched on failure
  uint64_t size = 12345;
  Result r;
  r.ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
  if (r.ok) {
    r.data.assign(out, out + size);
    std::free(out);
  } else {
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(1));
    EXPECT_EQ(size, 12345u);
  }
  return r;
}

// An empty vector may hand zlib a null pointer, for which crc32 returns its start value 0; that is
// also the checksum of no bytes.
uint32_t zcrc(const Bytes& b) { return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size()))); }

// BPS's number encoding: seven bits a byte, the last byte flagged, each
// continuation worth one more than its bits.
void bps_number(Bytes& out, uint64_t v) {
  // 127 is the single byte FF. 128 leaves 0 in the low bits and 1 above them, so it writes 00,
  // takes one off and ends with 80.
  while (true) {
    const uint8_t x = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    // Without this step 00 80 would be a second way to write 0; the reader adds the one back for
    // each continuation.
    --v;
  }
}

struct Action {
  int command;      // 0 source read, 1 target read, 2 source copy, 3 target copy
  // At least 1: the encoder stores length - 1, which would wrap around for 0.
  uint64_t length;  // bytes written
  // Signed distance from where the previous copy of the same kind stopped. Source and target
  // copies each keep their own position, both starting at 0.
  int64_t delta;    // copies
  Bytes data;       // target read
};

// Builds a patch whose checksums are right even when its actions are not, so that a refusal comes
// from the check under test. The actions are not compared with the target.
Bytes bps_patch(const Bytes& source, const Bytes& target, const std::vector<Action>& actions,
                const Bytes& before_footer = {}) {
  Bytes p = text("BPS1");
  bps_number(p, source.size());
  bps_number(p, target.size());
  // The length of the metadata, of which there is none.
  bps_number(p, 0);
  for (const Action& a : actions) {
    // The command sits in the low two bits: a source copy of 4 bytes is 3 << 2 | 2 = 14, written
    // as 8E.
    bps_number(p, (a.length - 1) << 2 | a.command);
    if (a.command == 1) append(p, a.data);
    // The sign goes into the lowest bit, below the distance: -9 becomes 9 << 1 | 1 = 19.
    if (a.command >= 2) bps_number(p, uint64_t(a.delta < 0 ? -a.delta : a.delta) << 1 | (a.delta < 0 ? 1 : 0));
  }
  append(p, before_footer);
  for (uint32_t crc : {zcrc(source), zcrc(target)})
    for (int i = 0; i < 4; ++i) p.push_back(uint8_t(crc >> (8 * i)));
  // Taken after the source and target checksums are in place, because it covers every byte before
  // itself, those eight included.
  const uint32_t own = zcrc(p);
  for (int i = 0; i < 4; ++i) p.push_back(uint8_t(own >> (8 * i)));
  return p;
}

TEST(RomPatch, FormatsAreKnownByTheirMagic) {
  const struct {
    std::string patch;
    int kind;
  } rows[] = {{"PATCHEOF", ROM_PATCH_IPS}, {"IPS32EEOF", ROM_PATCH_IPS32}, {"BPS1", ROM_PATCH_BPS},
              {"PATC", ROM_PATCH_UNKNOWN}, {"BPS", ROM_PATCH_UNKNOWN},       {"UPS1xxxx", ROM_PATCH_UNKNOWN}};
  for (const auto& row : rows) {
    const Bytes p = text(row.patch);
    EXPECT_EQ(ips_detect_format(p.data(), p.size()), row.kind) << row.patch;
  }
}

TEST(RomPatch, IpsRecords) {
  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes eof_offset = text("PATCH");
  // The offset bytes are 45 4F 46, the letters "EOF". The reader stops there, so the source comes
  // back unchanged and the size and data behind it are ignored.
  append(eof_offset, ips_record(0x454F46, {9, 9}));  // reads as the end marker
  Bytes grow = text("PATCH");
  append(grow, ips_record(10, {0xAA, 0xBB}));
  append(grow, text("EOF"));
  Bytes run = text("PATCH");
  append(run, ips_run(2, 3, 0x77));
  append(run, text("EOF"));
  append(run, {0xDE, 0xAD});  // after the end marker: ignored
  Bytes empty_run = text("PATCH");
  // No byte is written, but the result still grows from 8 to 12 bytes to reach the offset.
  append(empty_run, ips_run(12, 0, 0x77));
  append(empty_run, text("EOF"));
  Bytes cut_after_record = text("PATCH");
  // A complete record without an end marker. The whole patch is refused, not applied as far as it
  // goes.
  append(cut_after_record, ips_record(0, {0x55}));
  Bytes cut_in_eof = cut_after_record;
  append(cut_in_eof, text("E"));
  Bytes cut_mid_record = text("PATCH");
  append(cut_mid_record, ips_record(0, {0x55, 0x66, 0x67}));
  // The record declares three bytes and now has two.
  cut_mid_record.pop_back();
  Bytes wide = text("IPS32");
  // Offsets take four bytes here: offset 1, size 1, data 0x42. The end marker is "EEOF" instead of
  // "EOF".
  append(wide, {0, 0, 0, 1, 0, 1, 0x42});
  append(wide, text("EEOF"));
  const struct {
    const char* what;
    Bytes patch;
    bool ok;
    Bytes result;
  } rows[] = {
      {"only PATCH EOF", text("PATCHEOF"), true, source},
      {"offset reads EOF", eof_offset, true, source},
      {"growth zero-fills", grow, true, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0xAA, 0xBB}},
      {"run", run, true, {1, 2, 0x77, 0x77, 0x77, 6, 7, 8}},
      {"empty run extends", empty_run, true, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
      {"cut after a record", cut_after_record, false, {}},
      {"cut after one byte of EOF", cut_in_eof, false, {}},
      {"cut mid-record", cut_mid_record, false, {}},
      {"IPS32", wide, true, {1, 0x42, 3, 4, 5, 6, 7, 8}},
      {"too short", text("PATCHEO"), false, {}},
      {"not a patch", text("HELLO WORLD"), false, {}},
  };
  for (const auto& row : rows) {
    const Result r = patch_with(source, row.patch);
    EXPECT_EQ(r.ok, row.ok) << row.what;
    if (row.ok) {
      EXPECT_EQ(r.data, row.result) << row.what;
    }
  }
}

TEST(RomPatch, IpsOnAnEmptySourceZeroFillsUpToTheRecord) {
  Bytes patch = text("PATCH");
  append(patch, ips_record(0x10, {1, 2, 3, 4}));
  append(patch, text("EOF"));
  const Result r = patch_with({}, patch);
  ASSERT_TRUE(r.ok);
  Bytes expected(16, 0);
  append(expected, {1, 2, 3, 4});
  EXPECT_EQ(r.data, expected);
  // Far past the first capacity: the result grows by doubling.
  Bytes far = text("PATCH");
  // 0x9000 is 36864, so the result has 36865 bytes, and the last byte of the gap must still be
  // zero.
  append(far, ips_record(0x9000, {7}));
  append(far, text("EOF"));
  const Result big = patch_with({}, far);
  ASSERT_TRUE(big.ok);
  ASSERT_EQ(big.data.size(), 0x9001u);
  EXPECT_EQ(big.data[0x9000], 7);
  EXPECT_EQ(big.data[0x8FFF], 0);
}

TEST(RomPatch, BpsActions) {
  const Bytes source = text("ABCDEFGHIJKLMNOP");
  // The actions write ABCD, xyz, GHIJ, ABCDxyzGH, KL and AB, ending at 4, 7, 11, 20, 22 and 24. KL
  // comes out right just when the source position survives the target copy in between.
  const Bytes target = text("ABCDxyzGHIJABCDxyzGHKLAB");
  // Source read 4; target read "xyz"; source copy of 4 from 6 (its offset
  // then 10); target copy of 9 from 0 (its offset then 9); source copy of 2
  // from 10; target copy of 2 back at 0 (delta -9).
  const Bytes patch = bps_patch(source, target,
                                {{0, 4, 0, {}},
                                 {1, 3, 0, text("xyz")},
                                 {2, 4, 6, {}},
                                 {3, 9, 0, {}},
                                 {2, 2, 0, {}},
                                 {3, 2, -9, {}}});
  const Result r = patch_with(source, patch);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, target);
}

TEST(RomPatch, BpsTargetCopyRepeatsTheFirstByte) {
  const Bytes source;
  const Bytes target = text("QQQQQQQQQ");
  // The copy of 8 starts with one byte written, so from its second byte on it reads what it has
  // just produced. It has to go byte by byte; a block copy would read output that is not there
  // yet.
  const Result r = patch_with(source, bps_patch(source, target, {{1, 1, 0, text("Q")}, {3, 8, 0, {}}}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, target);
}

TEST(RomPatch, BpsRefusals) {
  const Bytes source = text("ABCDEFGH");
  const Bytes target = text("ABCDEFGH");
  const Bytes good = bps_patch(source, target, {{0, 8, 0, {}}});
  Bytes damaged = good;
  // Byte 5 is the target size, right after the magic and the one-byte source size. The patch's own
  // checksum no longer matches.
  damaged[5] ^= 1;
  const Bytes trailing = bps_patch(source, target, {{0, 8, 0, {}}}, {0x00});
  // After "A" the output position is 1, and the copy wants to read from 1, a byte not yet written.
  const Bytes copy_at_output = bps_patch(source, text("AB"), {{1, 1, 0, text("A")}, {3, 1, 1, {}}});
  const Bytes negative_copy = bps_patch(source, text("AB"), {{1, 1, 0, text("A")}, {3, 1, -1, {}}});
  const Bytes source_overrun = bps_patch(source, text("ABCDEFGHI"), {{0, 9, 0, {}}});
  // Offset 7 is the last source byte; the second byte of the copy would lie past the end.
  const Bytes source_copy_past = bps_patch(source, text("HX"), {{2, 2, 7, {}}});
  Bytes short_patch = good;
  // The smallest patch has 19 bytes: 4 of magic, three one-byte numbers and 12 of checksums.
  short_patch.resize(18);
  const struct {
    const char* what;
    Bytes source;
    Bytes patch;
    bool ok;
  } rows[] = {
      {"good", source, good, true},
      {"18 bytes", source, short_patch, false},
      {"another source", text("ABCDEFGX"), good, false},
      {"damaged patch", source, damaged, false},
      {"a byte before the footer", source, trailing, false},
      {"target copy at the output position", source, copy_at_output, false},
      {"target copy below 0", source, negative_copy, false},
      {"source read past the source", source, source_overrun, false},
      {"source copy past the source", source, source_copy_past, false},
  };
  for (const auto& row : rows) EXPECT_EQ(patch_with(row.source, row.patch).ok, row.ok) << row.what;
}

TEST(RomPatch, BpsEmptyTarget) {
  const Bytes source = text("AB");
  const Result r = patch_with(source, bps_patch(source, {}, {}));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.data.empty());
  // 80 reads as the number 0, a source read of one byte, which no longer fits a target of size 0.
  EXPECT_FALSE(patch_with(source, bps_patch(source, {}, {}, {0x80})).ok);
}

}  // namespace

namespace {

// Turns the outcome into one text to compare: "applied", the reason given, or a fixed text when a
// refusal left the reason null.
const char* refusal(const Bytes& source, const Bytes& patch) {
  uint8_t* out = nullptr;
  uint64_t size = 0;
  const char* reason = nullptr;
  if (rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size, &reason)) {
    std::free(out);
    return "applied";
  }
  return reason ? reason : "refused without a reason";
}

}  // namespace

TEST(RomPatch, ResultsOver64MiBAndCutIpsPatchesAreRefusedWithTheirReason) {
  constexpr uint64_t kLimit = 64ull << 20;
  // 16 bytes of IPS32 asking for a byte at 2 GiB.
  Bytes two_gib = text("IPS32");
  // Offset 0x7FFFFFF0, size 1: a tiny patch whose result would need 2147483633 bytes.
  append(two_gib, {0x7F, 0xFF, 0xFF, 0xF0, 0x00, 0x01, 0x42});
  append(two_gib, text("EEOF"));
  ASSERT_EQ(two_gib.size(), 16u);
  // A run ending one byte past the limit, and one ending on it.
  auto ips_run_ending_at = [](uint64_t end) {
    Bytes p = text("IPS32");
    // The run is two bytes long. Ending on the limit it starts at 0x03FFFFFE and fills the last
    // two bytes allowed; one further and its second byte is over.
    const uint64_t at = end - 2;
    append(p, {uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at), 0, 0, 0, 2, 0x99});
    append(p, text("EEOF"));
    return p;
  };
  // A BPS patch declaring a 256 MiB target for an empty source.
  Bytes bps = text("BPS1");
  bps_number(bps, 0);
  // Written by hand, since bps_patch would need a real target of that size. There are no actions,
  // so the expected reason requires the declared size to be checked before the output is found
  // incomplete.
  bps_number(bps, 256ull << 20);
  bps_number(bps, 0);
  for (int i = 0; i < 8; ++i) bps.push_back(0);  // source and target checksums (an empty source: 0)
  const uint32_t own = zcrc(bps);
  for (int i = 0; i < 4; ++i) bps.push_back(uint8_t(own >> (8 * i)));
  Bytes cut_in_record = text("PATCH");
  append(cut_in_record, ips_record(0, {0x55, 0x66}));
  cut_in_record.pop_back();
  Bytes no_eof = text("PATCH");
  append(no_eof, ips_record(0, {0x55}));

  const struct {
    const char* what;
    Bytes patch;
    const char* reason;
  } rows[] = {
      {"IPS32 at 2 GiB", two_gib, kRomPatchTooLarge},
      {"IPS32 one byte past 64 MiB", ips_run_ending_at(kLimit + 1), kRomPatchTooLarge},
      {"IPS32 ending at 64 MiB", ips_run_ending_at(kLimit), "applied"},
      {"BPS of 256 MiB", bps, kRomPatchTooLarge},
      {"IPS cut inside a record", cut_in_record, kRomPatchTruncated},
      {"IPS without EOF", no_eof, kRomPatchTruncated},
  };
  // Compares the texts, not the pointers, so "applied" in the table matches the one refusal
  // returns.
  for (const auto& row : rows) EXPECT_STREQ(refusal({}, row.patch), row.reason) << row.what;
}
