// Disc fingerprints through the program's own disc-image table: whole files,
// cue sheets and CHD images against sha256sum, stock ranges against Python's
// hashlib over the file bytes the range maps to, and the cue sheet's source
// file rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/mod_disc_reader.h"
#include "mods/disc_fingerprint.h"
#include "tests/disc/chd_fixtures.h"
#include "tests/mods/manifest_test_util.h"
#include "tests/support/fixtures.h"

namespace {

using KestromV4::ModPatchTarget;
namespace fs = std::filesystem;

// SHA-256 of no bytes.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A file and the byte slices [first, last) whose concatenation is digested.
struct Slices {
  std::string path;
  std::vector<std::pair<int, int>> slices;
};

// hashlib's digests of each row's slices, from one run of Python.
std::vector<std::string> hashlib_digests(const std::vector<Slices>& rows) {
  // Each row becomes one shell argument of the form path|first-last,first-last, ending for example
  // in |2070-2072,2376-2378. Python splits at the last bar, so a bar inside the path stays part of
  // it, joins the slices in the order given and prints one digest per line.
  std::string command =
      "python3 -c \"import hashlib,sys\n"
      "for a in sys.argv[1:]:\n"
      " p,r=a.rsplit('|',1); d=open(p,'rb').read()\n"
      " print(hashlib.sha256(b''.join(d[int(x):int(y)] for x,y in (s.split('-') for s in r.split(',')))).hexdigest())\"";
  for (const Slices& row : rows) {
    std::string spec;
    for (const auto& [first, last] : row.slices)
      spec += (spec.empty() ? "" : ",") + std::to_string(first) + "-" + std::to_string(last);
    command += " '" + row.path + "|" + spec + "'";
  }
  std::vector<std::string> digests;
  std::istringstream out(chdfix::capture(command));
  for (std::string line; std::getline(out, line);) digests.push_back(line);
  EXPECT_EQ(rows.size(), digests.size());
  // The count check above does not stop the test, so the list is brought to the expected length
  // here. Callers can then index d[0] to d[4] even when Python printed fewer lines; the gaps are
  // empty strings.
  digests.resize(rows.size());
  return digests;
}

// A 12-sector Mode 2 data disc (a multiple of four, so its CHD holds no
// padding) as .bin and .cue, its CHD, and a 2048-byte-sector .iso.
class DiscFingerprint : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp of the suite, so the tests share one installed reader.
  static void SetUpTestSuite() { mod_disc_reader_install(); }

  // Each test gets its own images in its own folder. A fatal assertion here keeps the test body
  // from running on images that were not made.
  void SetUp() override {
    cdimg::Track data;
    data.mode = 2;
    data.frames = 12;
    // 12 sectors carry 12 * 2048 = 24576 user bytes but take 12 * 2352 = 28224 bytes in the .bin.
    // The range tests below rely on both sizes.
    data.user = cdimg::random_bytes(12 * cdimg::kUserBytes, 74);
    disc_ = chdfix::write_disc(dir_.path().string(), "game", {data});
    chd_ = dir_.file("game.chd");
    ASSERT_TRUE(chdfix::chdman_create(disc_.cue_path, chd_));
    iso_ = dir_.file("plain.iso");
    ASSERT_TRUE(kestrom_write_file(iso_, cdimg::random_bytes(8 * cdimg::kUserBytes, 75)));
  }

  TempDir dir_;
  chdfix::Disc disc_;
  std::string chd_;
  std::string iso_;
};

TEST_F(DiscFingerprint, AnEmptyPathSucceedsWithTheEmptyDigest) {
  // The stale text shows that the output is overwritten even when there is nothing to read. The
  // result is an empty string, not the SHA-256 of no bytes.
  std::string digest = "stale";
  std::string error;
  EXPECT_TRUE(KestromV4::sha256_file("", digest, &error));
  EXPECT_EQ("", digest);
  EXPECT_EQ("", error);
}

TEST_F(DiscFingerprint, ImagesAreFingerprintedByTheirSectorBytes) {
  // A file over two 1 MiB pieces, so the piece loop is crossed.
  const std::string big = dir_.file("big.dat");
  // 2097152 + 17 = 2097169 bytes: two full pieces and a short last one of 17 bytes, so a digest
  // that missed the remainder would differ.
  ASSERT_TRUE(kestrom_write_file(big, cdimg::random_bytes((2u << 20) + 17, 76)));
  // One digest serves three rows, because the sheet, the .bin and the CHD must all give the same
  // fingerprint for the same disc.
  const std::string bin_digest = mtest::sha256sum_of_file(disc_.bin_path);
  const struct {
    std::string path;
    std::string expected;
  } rows[] = {
      {disc_.cue_path, bin_digest},  // the sheet by its data file
      {disc_.bin_path, bin_digest},
      {chd_, bin_digest},  // every decoded raw sector, 2,352 bytes each
      {iso_, mtest::sha256sum_of_file(iso_)},
      {big, mtest::sha256sum_of_file(big)},
  };
  for (const auto& row : rows) {
    std::string digest;
    std::string error;
    EXPECT_TRUE(KestromV4::sha256_file(row.path, digest, &error)) << row.path << ": " << error;
    EXPECT_EQ(row.expected, digest) << row.path;
  }
}

TEST_F(DiscFingerprint, AFileThatCannotBeReadNamesItself) {
  const std::string missing = dir_.file("missing.bin");
  const std::string broken_chd = dir_.file("broken.chd");
  // This file exists and can be read, but its nine bytes are no CHD, so the failure comes from
  // decoding and carries a different message from the missing file and the folder.
  ASSERT_TRUE(kestrom_write_file(broken_chd, std::string("not a chd")));
  const struct {
    std::string path;
    std::string message;
  } rows[] = {
      {missing, "cannot fingerprint image: " + missing},
      {dir_.path().string(), "cannot fingerprint image: " + dir_.path().string()},
      {broken_chd, "cannot decode image fingerprint: " + broken_chd},
  };
  for (const auto& row : rows) {
    // A failed call must clear the earlier digest, so that a caller who ignores the result cannot
    // take it for this image's fingerprint.
    std::string digest = "stale";
    std::string error;
    EXPECT_FALSE(KestromV4::sha256_file(row.path, digest, &error)) << row.path;
    EXPECT_EQ(row.message, error);
    EXPECT_EQ("", digest);
  }
}

TEST_F(DiscFingerprint, StockRangesDigestTheBytesTheirTargetMapsTo) {
  const std::string bin = disc_.bin_path;
  // The digests come back in row order. For user offset 2046 the first two bytes are at 24 + 2046
  // = 2070 and 2071; offset 2048 starts the next sector, at 2352 + 24 = 2376. The long range adds
  // up as 1048 + 2048 + 1904 = 5000 bytes.
  const std::vector<std::string> d = hashlib_digests({
      // User byte o of a raw image is at (o / 2048) * 2352 + 24 + o % 2048.
      {bin, {{2070, 2072}, {2376, 2378}}},
      {bin, {{2046, 2050}}},
      // 5000 user bytes from 1000: pieces end at each user boundary.
      {bin, {{1024, 2072}, {2376, 4424}, {4728, 6632}}},
      {bin, {{12 * 2352 - 3, 12 * 2352}}},
      {iso_, {{2046, 2050}}},
  });
  const std::string& user_across = d[0];
  const std::string& raw_plain = d[1];
  const std::string& user_long = d[2];
  // The target decides how an offset is read: user offsets skip the bytes around each raw sector's
  // user data, raw offsets count every byte. An .iso holds user data alone, so its user offsets
  // are file offsets. The CHD rows reuse the .bin digests, as both hold the same sectors. A length
  // of 0 succeeds with the digest of no bytes.
  const struct {
    std::string name;
    std::string path;
    ModPatchTarget target;
    uint64_t offset;
    uint64_t length;
    std::string expected;
  } rows[] = {
      {"bin user across a sector", bin, ModPatchTarget::kDiscUser, 2046, 4, user_across},
      {"bin user over three sectors", bin, ModPatchTarget::kDiscUser, 1000, 5000, user_long},
      {"bin raw is plain", bin, ModPatchTarget::kDiscRaw, 2046, 4, raw_plain},
      {"cue reads its bin", disc_.cue_path, ModPatchTarget::kDiscUser, 2046, 4, user_across},
      {"iso user is plain", iso_, ModPatchTarget::kDiscUser, 2046, 4, d[4]},
      {"chd user", chd_, ModPatchTarget::kDiscUser, 2046, 4, user_across},
      {"chd user over three sectors", chd_, ModPatchTarget::kDiscUser, 1000, 5000, user_long},
      {"chd raw", chd_, ModPatchTarget::kDiscRaw, 2046, 4, raw_plain},
      {"bin last raw bytes", bin, ModPatchTarget::kDiscRaw, 12 * 2352 - 3, 3, d[3]},
      {"empty range", bin, ModPatchTarget::kDiscUser, 123, 0, kEmptyDigest},
  };
  for (const auto& row : rows) {
    std::string digest;
    std::string error;
    EXPECT_TRUE(KestromV4::sha256_disc_range(row.path, row.target, row.offset, row.length, digest, &error))
        << row.name << ": " << error;
    EXPECT_EQ(row.expected, digest) << row.name;
  }
}

TEST_F(DiscFingerprint, ARangeOutsideTheImageFails) {
  const std::string missing = dir_.file("missing.iso");
  const std::string broken_chd = dir_.file("broken.chd");
  ASSERT_TRUE(kestrom_write_file(broken_chd, std::string("not a chd")));
  // This is 2^64 - 11, so adding the length of 4 does not overflow, but scaling it by 2352 / 2048
  // to a raw position would. Read as a signed 64-bit offset it would be -11. Either way the range
  // must be refused.
  const uint64_t huge = ~uint64_t{0} - 10;
  // The near misses cross the end by little: user bytes 24574 to 24578 against 24576, and raw
  // bytes 28222 to 28225 against 28224. A range that starts inside the image and ends outside
  // fails as a whole. Plain images and CHDs word the error differently.
  const struct {
    std::string name;
    std::string path;
    ModPatchTarget target;
    uint64_t offset;
    uint64_t length;
    std::string message;
  } rows[] = {
      {"bin user past the end", disc_.bin_path, ModPatchTarget::kDiscUser, 12 * 2048 - 2, 4,
       "overlay expected range exceeds stock image"},
      {"bin raw past the end", disc_.bin_path, ModPatchTarget::kDiscRaw, 12 * 2352 - 2, 3,
       "overlay expected range exceeds stock image"},
      {"iso far past the end", iso_, ModPatchTarget::kDiscUser, huge, 4,
       "overlay expected range exceeds stock image"},
      {"bin user far past the end", disc_.bin_path, ModPatchTarget::kDiscUser, huge, 4,
       "overlay expected range exceeds stock image"},
      {"chd user past the end", chd_, ModPatchTarget::kDiscUser, 12 * 2048 - 2, 4,
       "overlay expected range exceeds stock CHD"},
      {"chd raw far past the end", chd_, ModPatchTarget::kDiscRaw, huge, 4,
       "overlay expected range exceeds stock CHD"},
      {"missing image", missing, ModPatchTarget::kDiscUser, 0, 4, "cannot open stock image range: " + missing},
      {"broken chd", broken_chd, ModPatchTarget::kDiscUser, 0, 4, "cannot open stock CHD range: " + broken_chd},
  };
  for (const auto& row : rows) {
    std::string digest = "stale";
    std::string error;
    EXPECT_FALSE(KestromV4::sha256_disc_range(row.path, row.target, row.offset, row.length, digest, &error))
        << row.name;
    EXPECT_EQ(row.message, error) << row.name;
    EXPECT_EQ("", digest) << row.name;
  }
}

TEST(CueSourceImage, TheFirstFileLineThatYieldsANameIsTheSource) {
  const TempDir dir;
  const fs::path sheet = dir.path() / "disc.cue";
  // A name ends at its closing quote or, unquoted, at a blank or the line end, with the CR left
  // out. A FILE line that yields no name does not end the search. None of the named files is
  // created, so the path is worked out from the text alone.
  const struct {
    std::string name;
    std::string text;
    std::string source;  // relative to the sheet's folder; empty: no source
  } rows[] = {
      {"lower-case keyword, quoted name with a blank", "file \"My Disc.bin\" binary\n", "My Disc.bin"},
      {"unquoted name after leading blanks", " \t FILE track01.bin BINARY\n", "track01.bin"},
      {"unquoted name at the end of a CR LF line", "REM x\r\nFILE track.bin\r\n", "track.bin"},
      {"missing closing quote skipped", "FILE \"broken.bin BINARY\n  TRACK 01 MODE2/2352\nFILE \"second.bin\" BINARY\n",
       "second.bin"},
      {"only the first file counts", "FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n", "a.bin"},
      {"name normalised against the folder", "FILE \"sub/../up/./x.bin\" BINARY\n", "up/x.bin"},
      {"no file line", "REM nothing\nTRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n", ""},
      {"keyword without a name", "FILE\nFILE   \n", ""},
  };
  for (const auto& row : rows) {
    // Every row overwrites the same sheet, so a failed write ends the test rather than checking
    // the previous row's text again.
    ASSERT_TRUE(kestrom_write_file(sheet.string(), row.text));
    std::string error;
    const fs::path source = KestromV4::raw_image_path(sheet, &error);
    if (row.source.empty()) {
      EXPECT_EQ(fs::path(), source) << row.name;
      EXPECT_EQ("disc CUE has no source file: " + sheet.string(), error) << row.name;
    } else {
      EXPECT_EQ(dir.path() / row.source, source) << row.name;
      EXPECT_EQ("", error) << row.name;
    }
  }
}

TEST(CueSourceImage, OnlyACueSheetIsRead) {
  const TempDir dir;
  std::string error;
  // A path that is not a sheet comes back unchanged and without an error, although no such file
  // exists: it is not opened here.
  EXPECT_EQ(fs::path("/no/such/disc.bin"), KestromV4::raw_image_path("/no/such/disc.bin", &error));
  EXPECT_EQ("", error);
  // The upper-case extension still counts as a cue sheet; otherwise the path would come back as it
  // is instead of failing to open.
  const fs::path missing = dir.path() / "missing.CUE";
  EXPECT_EQ(fs::path(), KestromV4::raw_image_path(missing, &error));
  EXPECT_EQ("cannot open disc CUE: " + missing.string(), error);
}

}  // namespace
