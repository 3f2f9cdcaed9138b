// The zstd codecs (cdzs, zstd), which Debian's chdman cannot write: the
// test's own CHD writer makes them. The same writer's deflate files are read
// back by chdman extractcd first, so its layout is the one chdman reads.
// Also hunks stored as copies of other hunks, including broken copy chains.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/chd_reader.h"
#include "disc/iso_reader.h"
#include "tests/disc/chd_fixtures.h"
#include "tests/support/fixtures.h"

namespace {

using chdfix::Codec;
using chdfix::Disc;

// Eight CD frames of 2448 bytes, each a 2352-byte raw sector plus 96 bytes: 8 * 2448 = 19584. The
// tests use it to slice the frame image, so it has to match the hunk size the writer puts in the
// file.
constexpr uint32_t kHunk = 19584;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One codec choice for the test writer, shared by both parameterized suites in this file.
struct WriterCase {
  // Becomes the suffix of the gtest name, so it has to be unique within its suite and made of
  // letters, digits or underscores.
  const char* name;
  Codec codec;
  // Exactly four characters: ChdZstd passes tag[0] to tag[3] to chd_make_tag, and the chdman test
  // searches for the text in the output of chdman info.
  const char* tag;
};

// gtest finds this by argument-dependent lookup; without it a failing case would print the struct
// as raw bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class ChdWriterCheckedByChdman : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ChdWriterCheckedByChdman, ExtractsToTheImage) {
  TempDir dir;
  const Disc disc = chdfix::write_disc(dir.path().string(), "disc", chdfix::mixed_layout(150));
  const std::string chd = dir.file("written.chd");
  chdfix::WriteOptions options;
  options.codec = GetParam().codec;
  ASSERT_TRUE(chdfix::write_chd(chd, chdfix::chd_frames(disc), chdfix::cht2_records(disc), options));
  const std::string out_bin = dir.file("out.bin");
  // The paths are put in single quotes for the shell, so they must not contain a single quote
  // themselves.
  ASSERT_EQ(chdfix::run("chdman extractcd -f -i '" + chd + "' -o '" + dir.file("out.cue") + "' -ob '" +
                        out_bin + "'"),
            0);
  std::vector<uint8_t> extracted;
  ASSERT_TRUE(kestrom_read_file(out_bin, &extracted));
  EXPECT_TRUE(extracted == disc.bin);
  // Equal data alone would not show which codec was recorded in the file, so the tag is looked up
  // too.
  EXPECT_NE(chdfix::capture("chdman info -i '" + chd + "'").find(GetParam().tag), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Writer, ChdWriterCheckedByChdman,
                         ::testing::Values(WriterCase{"CdDeflate", Codec::kCdZlib, "cdzl"},
                                           WriterCase{"Deflate", Codec::kZlib, "zlib"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ChdZstd : public ::testing::TestWithParam<WriterCase> {};

// Reads the same file at two levels: hunk by hunk against the CHD frames, then sector by sector
// through ISOReader against the disc.
TEST_P(ChdZstd, HunksAndSectorsEqualTheImage) {
  TempDir dir;
  const Disc disc = chdfix::write_disc(dir.path().string(), "disc", chdfix::mixed_layout(150));
  const std::string chd = dir.file("disc.chd");
  const std::vector<uint8_t> frames = chdfix::chd_frames(disc);
  chdfix::WriteOptions options;
  options.codec = GetParam().codec;
  ASSERT_TRUE(chdfix::write_chd(chd, frames, chdfix::cht2_records(disc), options));

  chd_file* file = nullptr;
  std::string why;
  ASSERT_EQ(chd_open(chd.c_str(), CHD_OPEN_READ, &file, &why), CHDERR_NONE) << why;
  const chd_header* header = chd_get_header(file);
  EXPECT_EQ(header->compression[0], chd_make_tag(GetParam().tag[0], GetParam().tag[1],
                                                 GetParam().tag[2], GetParam().tag[3]));
  std::vector<uint8_t> hunk(kHunk);
  for (uint32_t h = 0; h < header->totalhunks; ++h) {
    ASSERT_EQ(chd_read(file, h, hunk.data()), CHDERR_NONE) << chd_last_error(file);
    const size_t at = size_t(h) * kHunk;
    // The image need not fill the last hunk, so the compared length is cut to what remains of it;
    // bytes after that are not checked.
    ASSERT_EQ(std::memcmp(hunk.data(), frames.data() + at, std::min<size_t>(kHunk, frames.size() - at)), 0)
        << "hunk " << h;
  }
  // The CD codec can leave out sector ECC that the reader recomputes. A count of zero would mean
  // that this path was never taken, even though the bytes match.
  if (GetParam().codec == Codec::kCdZstd) {
    EXPECT_GT(chd_get_stats(file).frames_ecc_rebuilt, 0u);
  }
  chd_close(file);

  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  EXPECT_EQ(reader.GetSectorCount(), int32_t(disc.sectors()));
  // Track 2 starts after its 150 pregap sectors, which come straight after the frames of track 1
  // in LBA order.
  EXPECT_EQ(reader.TrackStartLBA(2), int32_t(disc.tracks[0].frames + 150));
  chdfix::expect_sectors(reader, disc, 0, disc.sectors());
  chdfix::expect_system_cnf(reader);
}

INSTANTIATE_TEST_SUITE_P(Writer, ChdZstd,
                         ::testing::Values(WriterCase{"CdZstd", Codec::kCdZstd, "cdzs"},
                                           WriterCase{"Zstd", Codec::kZstd, "zstd"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Hunks stored as copies.

class ChdCopies : public ::testing::Test {
 protected:
  // Runs before each test, so every test gets its own directory and disc and writes its own
  // copies.chd with the copies it needs.
  void SetUp() override {
    disc = chdfix::write_disc(dir.path().string(), "disc", {chdfix::data_track(2)});
    frames = chdfix::chd_frames(disc);
    chd = dir.file("copies.chd");
  }
  // The range is not clipped, so `h` must name a hunk that lies wholly inside `frames`. Hunk 1 is
  // bytes 19584 to 39167.
  std::vector<uint8_t> hunk_of_image(uint32_t h) const {
    return std::vector<uint8_t>(frames.begin() + long(h) * kHunk, frames.begin() + long(h + 1) * kHunk);
  }

  TempDir dir;
  Disc disc;
  std::vector<uint8_t> frames;
  std::string chd;
};

TEST_F(ChdCopies, CopyReadsItsSource) {
  chdfix::WriteOptions options;
  // Each pair is the hunk to replace and the hunk it copies. Reading 9 must go through 3 to 1, so
  // both 3 and 9 give the image's hunk 1 and not their own data.
  options.copies = {{3, 1}, {9, 3}};  // 9 copies a copy
  ASSERT_TRUE(chdfix::write_chd(chd, frames, chdfix::cht2_records(disc), options));
  chd_file* file = nullptr;
  ASSERT_EQ(chd_open(chd.c_str(), CHD_OPEN_READ, &file, nullptr), CHDERR_NONE);
  std::vector<uint8_t> hunk(kHunk);
  ASSERT_EQ(chd_read(file, 3, hunk.data()), CHDERR_NONE) << chd_last_error(file);
  EXPECT_TRUE(hunk == hunk_of_image(1));
  ASSERT_EQ(chd_read(file, 9, hunk.data()), CHDERR_NONE) << chd_last_error(file);
  EXPECT_TRUE(hunk == hunk_of_image(1));
  // Hunk 4 is no copy, which shows that the entries next to a copy keep their own data.
  ASSERT_EQ(chd_read(file, 4, hunk.data()), CHDERR_NONE) << chd_last_error(file);
  EXPECT_TRUE(hunk == hunk_of_image(4));
  chd_close(file);
}

TEST_F(ChdCopies, CopyLoopFailsToRead) {
  chdfix::WriteOptions options;
  // Each entry names a different, existing hunk, so the open accepts both. The loop 2, 7, 2 shows
  // up when the chain is followed during a read.
  options.copies = {{2, 7}, {7, 2}};
  ASSERT_TRUE(chdfix::write_chd(chd, frames, chdfix::cht2_records(disc), options));
  chd_file* file = nullptr;
  ASSERT_EQ(chd_open(chd.c_str(), CHD_OPEN_READ, &file, nullptr), CHDERR_NONE);
  std::vector<uint8_t> hunk(kHunk);
  EXPECT_EQ(chd_read(file, 2, hunk.data()), CHDERR_DECOMPRESSION_ERROR);
  EXPECT_EQ(chd_last_error(file), chd + ": hunk 2 copies itself in a loop");
  // The failed read must leave the handle usable for hunks outside the loop.
  EXPECT_EQ(chd_read(file, 3, hunk.data()), CHDERR_NONE);
  chd_close(file);
}

TEST_F(ChdCopies, CopyOfItselfOrPastTheEndIsRefused) {
  // The division drops a partly filled last hunk, but adding 3 below still gives a number past the
  // end.
  const uint32_t hunks = uint32_t(frames.size() / kHunk);
  // Unlike a longer loop, these two can be recognized from a single map entry, so the open itself
  // refuses them.
  for (const auto& copy : {std::pair<uint32_t, uint32_t>{5, 5}, {5, hunks + 3}}) {
    chdfix::WriteOptions options;
    options.copies = {copy};
    ASSERT_TRUE(chdfix::write_chd(chd, frames, chdfix::cht2_records(disc), options));
    chd_file* file = nullptr;
    std::string why;
    EXPECT_EQ(chd_open(chd.c_str(), CHD_OPEN_READ, &file, &why), CHDERR_INVALID_FILE);
    EXPECT_TRUE(contains(why, chd + ": hunk map: hunk 5 copies hunk " + std::to_string(copy.second) +
                                  ", which is not another hunk of the file"))
        << why;
  }
}

}  // namespace
